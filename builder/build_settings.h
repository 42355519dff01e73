// build_settings.h -- the settings of a build that [build] in tarnwick.ini gives, read in one
// place for the command line and the window, each value checked as its option is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "builder/build_state.h"
#include "builder/settings_file.h"

namespace tarnwick {

// The checks of the values, for the command line and the file alike: empty when the value is
// good, else why not.
std::string UpdaterNameFault(const std::string& text);
std::string CodePageFault(const std::string& text);
std::string JobsFault(const std::string& text);
std::string MemorySizeFault(const std::string& text);
std::string CompressionFault(const std::string& text);

// What the file's [build] gives; what it does not give stays unset.
struct TBuildFileSettings {
    std::optional<std::string> Updater;
    std::optional<std::string> Server;
    std::optional<int> CodePage;
    std::optional<int> Jobs;
    std::optional<std::int64_t> MaxMemory;
    std::optional<TCompressionMode> Compression;
    std::optional<bool> FollowLinks;
    std::optional<bool> Checksum;
    std::optional<std::string> Upload;  // ~/ expanded; relative to the working folder
    std::vector<std::string> Exclude;
};

// Raises ESettingsError naming the file, the line and the key of a value that is not good.
TBuildFileSettings ReadBuildSettings(const TSettingsFile& file);

// The options as the file gives them, over what options holds (the file's exclusions before
// those options holds already).
void ApplyBuildSettings(const TBuildFileSettings& settings, TBuildOptions& options);

}  // namespace tarnwick
