// setting_sources.cpp -- the -v lines that say where the settings came from.
#include "app/cli/setting_sources.h"

#include "app/cli/messages.h"
#include "runtime/printable.h"

namespace tarnwick::cli {

// Builds the "FILE:LINE" form from the settings file's printable path and the setting's line
// number, for example "tarnwick.ini:12".
std::string TSettingSources::Where(const TSetting& setting) const
{
    return Printable(file_.Path()) + ":" + std::to_string(setting.Line);
}

// Picks the source in precedence order. The command line comes first when the option was counted
// there. Next is the index-th occurrence of key in this section. Otherwise it is "default". An
// empty option skips the command-line test, and an index past the file's occurrences falls through
// to the default.
void TSettingSources::Note(const std::string& key, const std::string& option, const std::string& value,
                           std::size_t index)
{
    std::string from = "default";
    if (!option.empty() && app_.count(option) > 0)
        from = "command line";
    else if (const std::vector<TSetting> given = file_.AllSettings(section_, key); index < given.size())
        from = Where(given[index]);
    lines_.push_back(key + " = " + Printable(value) + " (" + from + ")");
}

void TSettingSources::NoteOption(const std::string& option, const std::string& value)
{
    // Only the command line or the default can apply here, since there is no file key to consult.
    lines_.push_back(option + " " + Printable(value) + " (" + (app_.count(option) > 0 ? "command line" : "default") + ")");
}

void TSettingSources::SayAll() const
{
    for (const std::string& line : lines_)
        Detail("setting " + line);
}

}  // namespace tarnwick::cli
