// window_settings.h -- what tarnwick.ini in the working folder gives the window, read as the
// command line reads it: the updater and the server fill the two fields at start, and every
// other [build] setting (exclude, codepage, compression, jobs, max-memory, follow-links) applies
// to its builds. The window's own words for following links name the file, not an option.
#pragma once

#include <optional>
#include <string>

#include "builder/build_settings.h"
#include "builder/build_state.h"

namespace tarnwick::gui {

struct TWindowSettings {
    std::optional<std::string> Updater;
    std::optional<std::string> Server;
    TBuildFileSettings Build;
    // The file's error ("tarnwick.ini:3: ..."), shown when a build is asked for; empty when the
    // file is sound or absent.
    std::string Error;
};

TWindowSettings ReadWindowSettings();

// The options of the window's builds.
TBuildOptions WindowBuildOptions(const TWindowSettings& settings);

}  // namespace tarnwick::gui
