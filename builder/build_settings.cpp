// build_settings.cpp -- [build] of tarnwick.ini, checked.
#include "builder/build_settings.h"

#include "builder/build_checks.h"
#include "runtime/byte_size.h"
#include "runtime/codepage.h"

namespace tarnwick {

std::string UpdaterNameFault(const std::string& text)
{
    return text.empty() ? std::string("the updater's name cannot be empty") : std::string();
}

// std::stoi throws on text with no number or out of int range; both fall through to the fault.
// used == size refuses trailing text, so "1252x" (4 of 5 characters used) is a fault.
std::string CodePageFault(const std::string& text)
{
    try {
        std::size_t used = 0;
        if (CodePageSupported(std::stoi(text, &used)) && used == text.size())
            return {};
    } catch (const std::exception&) {
    }
    return "code page " + text + " is not one this system can convert to";
}

std::string JobsFault(const std::string& text)
{
    try {
        std::size_t used = 0;
        // "8 " uses 1 of 2 characters and is refused. "0" and values above kMaxJobs are refused by
        // the range test.
        const long n = std::stol(text, &used);
        if (used == text.size() && n >= 1 && n <= kMaxJobs)
            return {};
    } catch (const std::exception&) {
    }
    return "a whole number from 1 to " + std::to_string(kMaxJobs) + " is needed, not " + text;
}

std::string MemorySizeFault(const std::string& text)
{
    // Any result not above zero counts as not a size, so "0" is refused along with text
    // ParseByteSize cannot read.
    return ParseByteSize(text) > 0 ? std::string() : "not a size: " + text + " (such as 512M or 2G)";
}

std::string CompressionFault(const std::string& text)
{
    return CompressionModeNamed(text) ? std::string() : "one of standard, fast, smallest; not " + text;
}

TBuildFileSettings ReadBuildSettings(const TSettingsFile& file)
{
    TBuildFileSettings settings;
    // The value of key, when the file gives one, once check finds it good.
    const auto value = [&](const char* key, const auto& check) -> std::optional<std::string> {
        const TSetting* setting = file.Get("build", key);
        if (!setting)
            return std::nullopt;
        if (const std::string why = check(setting->Value); !why.empty())
            file.RaiseAbout(*setting, std::string(key) + ": " + why);
        return setting->Value;
    };
    settings.Updater = value("updater", UpdaterNameFault);
    settings.Server = value("server", ServerAddressFault);
    if (const auto text = value("codepage", CodePageFault))
        settings.CodePage = std::stoi(*text);
    if (const auto text = value("jobs", JobsFault))
        settings.Jobs = std::stoi(*text);
    if (const auto text = value("max-memory", MemorySizeFault))
        settings.MaxMemory = ParseByteSize(*text);
    if (const auto text = value("compression", CompressionFault))
        settings.Compression = CompressionModeNamed(*text);
    // The check asks only whether YesOrNo accepts the word. The stored value is whatever YesOrNo
    // yields for it.
    const auto yesOrNo = [](const std::string& v) { return YesOrNo(v) ? std::string() : "yes or no, not " + v; };
    if (const auto text = value("follow-links", yesOrNo))
        settings.FollowLinks = YesOrNo(*text);
    if (const auto text = value("checksum", yesOrNo))
        settings.Checksum = YesOrNo(*text);
    const auto folder = [](const std::string& v) { return v.empty() ? std::string("a folder is needed") : std::string(); };
    if (const auto text = value("upload", folder))
        settings.Upload = ExpandHome(*text);
    // Every exclude line under [build] is kept, in the file's order.
    settings.Exclude = file.All("build", "exclude");
    return settings;
}

void ApplyBuildSettings(const TBuildFileSettings& settings, TBuildOptions& options)
{
    // Only settings the file gave override options. Updater and Server are not copied here.
    if (settings.CodePage)
        options.CodePage = *settings.CodePage;
    if (settings.Jobs)
        options.Jobs = *settings.Jobs;
    if (settings.MaxMemory)
        options.MaxMemory = *settings.MaxMemory;
    if (settings.Compression)
        options.Compression = *settings.Compression;
    if (settings.FollowLinks)
        options.FollowLinks = *settings.FollowLinks;
    if (settings.Upload)
        options.Upload = *settings.Upload;
    if (settings.Checksum)
        options.Checksum = *settings.Checksum;
    std::vector<std::string> patterns = settings.Exclude;
    // The file's patterns come first and the options' own patterns follow them, so a DecidingRule
    // that weighs order sees the file's patterns as the earlier ones.
    patterns.insert(patterns.end(), options.Exclude.begin(), options.Exclude.end());
    options.Exclude = std::move(patterns);
}

}  // namespace tarnwick
