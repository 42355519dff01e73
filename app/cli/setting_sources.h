// setting_sources.h -- where each setting in effect came from (the command line, a line of
// tarnwick.ini, the default), said under -v so that a surprising value can be traced.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "builder/settings_file.h"

namespace tarnwick::cli {

class TSettingSources {
public:
    TSettingSources(const CLI::App& app, const TSettingsFile& file, std::string section)
        : app_(app), file_(file), section_(std::move(section))
    {
    }

    // The setting's value and its source: option given on the command line wins, then key in
    // the file's section, else the default.
    // the file's index-th line of key for a key given several times.
    void Note(const std::string& key, const std::string& option, const std::string& value, std::size_t index = 0);
    // A setting that has no key in the file.
    void NoteOption(const std::string& option, const std::string& value);
    // One line each, in the order noted: "updater = Fernpatch.exe (default)".
    void SayAll() const;

    // "FILE:LINE" of a setting.
    std::string Where(const TSetting& setting) const;

private:
    const CLI::App& app_;
    const TSettingsFile& file_;
    std::string section_;
    std::vector<std::string> lines_;
};

}  // namespace tarnwick::cli
