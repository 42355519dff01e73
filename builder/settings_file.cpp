// settings_file.cpp -- reading tarnwick.ini.
#include "builder/settings_file.h"

#include <algorithm>
#include <set>

#include "runtime/printable.h"
#include "runtime/filesystem.h"
#include "runtime/stream.h"
#include "runtime/sysinfo.h"

namespace tarnwick {
namespace {

// Larger than any settings file; a file past it is not one.
constexpr std::int64_t kMaxSettingsBytes = 1 << 20;

struct TKeyRule {
    const char* Name;
    bool Repeatable;
};

const std::map<std::string, std::vector<TKeyRule>>& knownKeys()
{
    static const std::map<std::string, std::vector<TKeyRule>> keys = {
        {"build",
         {{"updater", false}, {"server", false}, {"codepage", false}, {"exclude", true}, {"jobs", false},
          {"max-memory", false}, {"compression", false}, {"follow-links", false}, {"upload", false}, {"checksum", false}}},
        {"publish",
         {{"target", true}, {"identity", false}, {"known-hosts", false}, {"ca-file", false}, {"endpoint-url", false},
          {"region", false}, {"jobs", false}}},
    };
    return keys;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool namesAPassword(const std::string& key)
{
    return key.find("password") != std::string::npos || key == "pass" || key == "passwd" || key == "secret";
}

// Whether a target holds a login with a password: scheme://user:password@host/..., and the forms
// a target is mistyped in (scp's user:password@host:/path, ftp:/user:pw@host/, ftp//user:pw@host/):
// a ":" before the last "@" that is neither a scheme's nor a drive's (followed by "/" or "\\").
bool targetHoldsPassword(const std::string& target)
{
    const auto at = target.rfind('@');
    if (at == std::string::npos)
        return false;
    if (const auto scheme = target.find("://"); scheme != std::string::npos) {
        // In a URL, a ":" in the authority that no port follows starts a password, which may
        // hold "/" itself and so run past the authority to the "@".
        const auto authorityEnd = std::min(target.find('/', scheme + 3), target.size());
        const auto colon = target.find(':', scheme + 3);
        if (colon > at)
            return false;
        if (colon < authorityEnd && target.find('@', scheme + 3) < authorityEnd)
            return true;
        return colon < authorityEnd && target.find_first_not_of("0123456789", colon + 1) < authorityEnd;
    }
    for (std::size_t colon = target.find(':'); colon < at; colon = target.find(':', colon + 1))
        if (target[colon + 1] != '/' && target[colon + 1] != '\\')
            return true;
    return false;
}

// The value of a setting, from what follows its "=": a "#" or ";" after a blank starts a comment,
// which is left out; a value in double quotes runs to its closing quote and may hold anything
// (a "#" after a blank included), a comment after it still left out. Gives why not, or nothing.
std::string settingValue(const std::string& written, std::string& value)
{
    const std::string text = trimmed(written);
    if (!text.empty() && text.front() == '"') {
        const auto close = text.find('"', 1);
        if (close == std::string::npos)
            return "a value that starts with \" ends with one";
        const std::string after = trimmed(text.substr(close + 1));
        if (!after.empty() && after.front() != '#' && after.front() != ';')
            return "after a value in quotes only a comment may follow (# or ;), not \"" + Printable(after) + "\"";
        value = text.substr(1, close - 1);
        return {};
    }
    std::size_t end = text.size();
    for (std::size_t i = 1; i < text.size(); ++i)
        if ((text[i] == '#' || text[i] == ';') && (text[i - 1] == ' ' || text[i - 1] == '\t')) {
            end = i;
            break;
        }
    if (!text.empty() && (text.front() == '#' || text.front() == ';'))
        end = 0;  // only a comment: the value is empty
    value = trimmed(text.substr(0, end));
    return {};
}

}  // namespace

TSettingsFile TSettingsFile::Read(const std::string& path)
{
    std::string text;
    try {
        text = ReadWholeFile(path, kMaxSettingsBytes);
    } catch (const std::exception& e) {
        throw ESettingsError(Printable(path) + ": the settings file cannot be read (" + e.what() + ")");
    }
    TSettingsFile file;
    file.path_ = path;
    const auto fail = [&](int line, const std::string& what) {
        throw ESettingsError(Printable(path) + ":" + std::to_string(line) + ": " + what);
    };
    std::string section;
    int number = 0;
    std::size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;  // a byte-order mark that Windows editors write
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const std::string line = trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() + 1 : end + 1;
        ++number;
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                fail(number, "a section is written [build] or [publish]");
            section = lowered(trimmed(line.substr(1, line.size() - 2)));
            if (!knownKeys().count(section))
                fail(number, "unknown section [" + Printable(section) + "]; the sections are [build] and [publish]");
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            fail(number, "not a setting: \"" + Printable(line) + "\" (settings are written key = value)");
        const std::string key = lowered(trimmed(line.substr(0, equals)));
        std::string value;
        if (const std::string why = settingValue(line.substr(equals + 1), value); !why.empty())
            fail(number, why);
        if (namesAPassword(key))
            fail(number, "a password never belongs in " + std::string(kSettingsFileName) +
                             " (the file is shared, copied and committed); give it in TARNWICK_PASSWORD or the "
                             "netrc file (" + Printable(key) + ")");
        if (section.empty())
            fail(number, "\"" + Printable(key) + "\" stands before any section; put it under [build] or [publish]");
        const TKeyRule* rule = nullptr;
        std::string names;
        for (const TKeyRule& known : knownKeys().at(section)) {
            names += names.empty() ? known.Name : std::string(", ") + known.Name;
            if (key == known.Name)
                rule = &known;
        }
        if (!rule)
            fail(number, "unknown key \"" + Printable(key) + "\" in [" + section + "]; the keys there are " + names);
        if (section == "publish" && key == "target" && targetHoldsPassword(value))
            fail(number, "the target holds a password; a password never belongs in " + std::string(kSettingsFileName) +
                             ": give it in TARNWICK_PASSWORD or the netrc file");
        auto& values = file.sections_[section][key];
        if (!rule->Repeatable && !values.empty())
            fail(number, Printable(key) + " is given twice in [" + section + "] (first on line " +
                             std::to_string(values.front().Line) + ")");
        values.push_back({value, number});
    }
    return file;
}

TSettingsFile TSettingsFile::Find(const std::string& configOption)
{
    if (!configOption.empty()) {
        // The empty file of each system: no settings at all, not even the working folder's.
        if (configOption == "/dev/null" || configOption == "NUL")
            return {};
        if (!FileExists(configOption))
            throw ESettingsError("--config: " + Printable(configOption) + " is not a file");
        return Read(configOption);
    }
    if (FileExists(kSettingsFileName))
        return Read(kSettingsFileName);
    return {};
}

const TSetting* TSettingsFile::Get(const std::string& section, const std::string& key) const
{
    const auto inSection = sections_.find(section);
    if (inSection == sections_.end())
        return nullptr;
    const auto found = inSection->second.find(key);
    return found == inSection->second.end() || found->second.empty() ? nullptr : &found->second.back();
}

std::vector<std::string> TSettingsFile::All(const std::string& section, const std::string& key) const
{
    std::vector<std::string> values;
    for (const TSetting& setting : AllSettings(section, key))
        values.push_back(setting.Value);
    return values;
}

std::vector<TSetting> TSettingsFile::AllSettings(const std::string& section, const std::string& key) const
{
    const auto inSection = sections_.find(section);
    if (inSection == sections_.end())
        return {};
    const auto found = inSection->second.find(key);
    return found == inSection->second.end() ? std::vector<TSetting>() : found->second;
}

std::string TSettingsFile::Where(const TSetting& setting) const
{
    return Printable(path_) + ":" + std::to_string(setting.Line) + ": ";
}

void TSettingsFile::RaiseAbout(const TSetting& setting, const std::string& what) const
{
    throw ESettingsError(Where(setting) + what);
}

std::optional<bool> YesOrNo(const std::string& value)
{
    const std::string word = lowered(value);
    if (word == "yes" || word == "true" || word == "on" || word == "1")
        return true;
    if (word == "no" || word == "false" || word == "off" || word == "0")
        return false;
    return std::nullopt;
}

std::string ExpandHome(const std::string& path)
{
    const bool tilde = path.size() >= 2 && path[0] == '~' && (path[1] == '/' || path[1] == kPathDelim);
    const std::string home = tilde ? HomeFolder() : std::string();
    return home.empty() ? path : home + path.substr(1);
}

}  // namespace tarnwick
