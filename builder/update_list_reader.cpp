// update_list_reader.cpp -- updates.lst read back line by line.
#include "builder/update_list_reader.h"

#include "runtime/stream.h"

#include "runtime/filesystem.h"

#include <limits>
#include <optional>

namespace tarnwick {
namespace {

// A decimal number as the list writes it: digits only, no leading zero, within limit.
std::optional<std::uint64_t> decimal(const std::string& text, std::uint64_t limit)
{
    // At most ten digits keep the value below 10^10, so the loop cannot overflow 64 bits before
    // the limit check. "0" alone passes, while "07", "+7" and "" do not.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= limit ? std::optional(value) : std::nullopt;
}

std::optional<std::uint32_t> crcField(const std::string& text)
{
    // Any 32-bit value is a valid CRC.
    const auto value = decimal(text, std::numeric_limits<std::uint32_t>::max());
    return value ? std::optional(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

std::optional<std::int32_t> sizeField(const std::string& text)
{
    // "-1" is the only negative size accepted. "-2" and "-01" fail, because decimal takes no sign.
    if (text == "-1")
        return -1;
    const auto value = decimal(text, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
    return value ? std::optional(static_cast<std::int32_t>(*value)) : std::nullopt;
}

// "path|crc|size" with the path taken up to the last two bars (a Windows name holds no bar).
bool archiveFields(const std::string& text, TListedArchive& archive)
{
    // Bars are searched from the end, so a path holding a bar still parses: "a|b|12|34" gives path
    // "a|b", crc 12 and size 34.
    const std::size_t sizeBar = text.rfind('|');
    // A bar at position 0 would leave nothing before it, which also keeps sizeBar - 1 below from
    // wrapping.
    if (sizeBar == std::string::npos || sizeBar == 0)
        return false;
    const std::size_t crcBar = text.rfind('|', sizeBar - 1);
    if (crcBar == std::string::npos || crcBar == 0)
        return false;
    const auto crc = crcField(text.substr(crcBar + 1, sizeBar - crcBar - 1));
    const auto size = sizeField(text.substr(sizeBar + 1));
    if (!crc || !size)
        return false;
    archive.Path = text.substr(0, crcBar);
    archive.Crc = *crc;
    archive.Size = *size;
    return true;
}

}  // namespace

TUpdateListContents ParseUpdateList(const std::string& bytes)
{
    TUpdateListContents contents;
    const auto problem = [&](int line, std::string text) { contents.Problems.push_back({line, std::move(text)}); };

    std::vector<std::string> lines;
    std::vector<bool> broken;  // lines with a CR inside: out of form, no archive taken from them
    // Lines are split at LF and numbered from 1. Bytes ending in LF add no empty last line, and
    // empty bytes give no lines at all.
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        const int number = static_cast<int>(lines.size()) + 1;
        if (end == std::string::npos) {
            problem(number, "the last line does not end with CR LF");
            end = bytes.size();
        }
        std::string line = bytes.substr(start, end - start);
        // Only a line followed by LF must end in CR. On an unterminated last line, a trailing CR
        // stays in the text and is reported below as a CR inside.
        if (end < bytes.size()) {
            if (line.empty() || line.back() != '\r')
                problem(number, "the line ends with LF alone, not CR LF");
            else
                line.pop_back();
        }
        // A broken line is still checked for form, so its problems are reported, but no archive is
        // taken from it.
        const bool crInside = line.find('\r') != std::string::npos;
        if (crInside)
            problem(number, "a CR stands inside the line");
        lines.push_back(std::move(line));
        broken.push_back(crInside);
        start = end + 1;
    }
    if (lines.empty()) {
        problem(0, "the list is empty");
        return contents;
    }

    const auto expectExactly = [&](std::size_t index, const std::string& text) {
        if (index >= lines.size())
            problem(0, "the list ends before its line \"" + text + "\"");
        else if (lines[index] != text)
            problem(static_cast<int>(index) + 1, "\"" + text + "\" expected");
    };
    expectExactly(0, "[self]");
    if (lines.size() > 1) {
        TListedArchive updater;
        updater.LineNumber = 2;
        updater.Updater = true;
        // rfind with position 0 is a prefix test.
        if (lines[1].rfind("IAM=", 0) == 0 && archiveFields(lines[1].substr(4), updater) && !updater.Path.empty()) {
            if (!broken[1])
                contents.Archives.push_back(updater);
        } else {
            problem(2, "an IAM line (IAM=name|crc|size) expected");
        }
    } else {
        problem(0, "the list ends before its IAM line");
    }
    expectExactly(2, "[misc]");
    // Only the prefix is checked; the server's value itself is not.
    if (lines.size() > 3 && lines[3].rfind("Server=", 0) != 0)
        problem(4, "a Server= line expected");
    if (lines.size() > 4 && lines[4] != "ModifyHost=0" && lines[4] != "ModifyHost=1")
        problem(5, "ModifyHost=0 or ModifyHost=1 expected");
    expectExactly(5, "[files]");
    std::optional<std::uint64_t> fcount;
    if (lines.size() > 6) {
        if (lines[6].rfind("fcount=", 0) == 0)
            fcount = decimal(lines[6].substr(7), static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
        if (!fcount)
            problem(7, "an fcount= line with a count expected");
    } else {
        problem(0, "the list ends before its fcount line");
    }

    std::uint64_t expectedNumber = 1;
    std::uint64_t fileLines = 0;
    // Every line after the fcount line must be an F line; a line out of form is reported and
    // skipped.
    for (std::size_t i = 7; i < lines.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const std::string& line = lines[i];
        const std::size_t equals = line.find('=');
        // The index is the text between 'F' and the first '=', so "F=" or "F01=" gives no index.
        const auto index = line.size() > 1 && line[0] == 'F' && equals != std::string::npos
                               ? decimal(line.substr(1, equals - 1), static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                               : std::nullopt;
        const std::size_t flagBar = line.rfind('|');
        TListedArchive archive;
        archive.LineNumber = number;
        // Requiring the flag's bar to lie after '=' rejects a line whose only bar sits in front of
        // the '='.
        const bool flagOk = flagBar != std::string::npos && (line.substr(flagBar) == "|c" || line.substr(flagBar) == "|n");
        if (!index || !flagOk || flagBar <= equals ||
            !archiveFields(line.substr(equals + 1, flagBar - equals - 1), archive) || archive.Path.empty()) {
            problem(number, "an F line (Fn=path|crc|size|c or n) expected");
            continue;
        }
        // A broken line still counts toward fcount's comparison, though its archive and number are
        // skipped.
        ++fileLines;
        if (broken[i])
            continue;
        if (*index != expectedNumber)
            problem(number, "F" + std::to_string(*index) + " where F" + std::to_string(expectedNumber) + " was expected");
        // Numbering restarts from the index found, so F1, F3, F4 gives one problem, at F3, not
        // two.
        expectedNumber = *index + 1;
        contents.Archives.push_back(archive);
    }
    if (fcount && *fcount != fileLines)
        problem(7, "fcount=" + std::to_string(*fcount) + " but the list has " + std::to_string(fileLines) + " F lines");
    return contents;
}

std::set<std::string> ListedArchives(const std::string& listPath)
{
    std::set<std::string> paths;
    const auto found = FindPath(listPath);
    // A missing list or a folder yields an empty set. The list's problems are ignored here, and
    // only well-formed lines (the IAM one included) contribute paths.
    if (!found || found->IsFolder())
        return paths;
    for (const TListedArchive& archive : ParseUpdateList(ReadWholeFile(listPath)).Archives)
        paths.insert(archive.Path);
    return paths;
}

}  // namespace tarnwick
