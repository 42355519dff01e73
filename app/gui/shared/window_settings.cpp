// window_settings.cpp -- tarnwick.ini read for the window.
#include "app/gui/shared/window_settings.h"

#include "builder/settings_file.h"

namespace tarnwick::gui {

TWindowSettings ReadWindowSettings()
{
    TWindowSettings settings;
    try {
        const TSettingsFile file = TSettingsFile::Find({});
        if (const TSetting* updater = file.Get("build", "updater")) {
            if (updater->Value.empty())
                file.RaiseAbout(*updater, "updater: the updater's name cannot be empty");
            settings.Updater = updater->Value;
        }
        if (const TSetting* server = file.Get("build", "server"))
            settings.Server = server->Value;
        if (const TSetting* follow = file.Get("build", "follow-links")) {
            const auto yes = YesOrNo(follow->Value);
            if (!yes)
                file.RaiseAbout(*follow, "follow-links: yes or no, not " + follow->Value);
            settings.FollowLinks = *yes;
        }
    } catch (const ESettingsError& e) {
        settings = {};
        settings.Error = e.what();
    }
    return settings;
}

TBuildOptions WindowBuildOptions(const TWindowSettings& settings)
{
    TBuildOptions options;
    options.FollowLinks = settings.FollowLinks;
    options.FollowLinksHow = "follow-links = yes under [build] in tarnwick.ini beside the Upload folder, or choose a "
                             "folder that holds what the link points at";
    return options;
}

}  // namespace tarnwick::gui
