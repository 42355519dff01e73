// window_settings.cpp -- tarnwick.ini read for the window.
#include "app/gui/shared/window_settings.h"

#include "builder/settings_file.h"

namespace tarnwick::gui {

TWindowSettings ReadWindowSettings()
{
    TWindowSettings settings;
    try {
        settings.Build = ReadBuildSettings(TSettingsFile::Find({}));
        settings.Updater = settings.Build.Updater;
        settings.Server = settings.Build.Server;
    } catch (const ESettingsError& e) {
        settings = {};
        settings.Error = e.what();
    }
    return settings;
}

TBuildOptions WindowBuildOptions(const TWindowSettings& settings)
{
    TBuildOptions options;
    ApplyBuildSettings(settings.Build, options);
    // The window writes where it always has, Upload/ in the working folder: upload = is the
    // command line's (which checks it against the chosen folder).
    options.Upload.clear();
    options.FollowLinksHow = "follow-links = yes under [build] in tarnwick.ini beside the Upload folder, or choose a "
                             "folder that holds what the link points at";
    return options;
}

}  // namespace tarnwick::gui
