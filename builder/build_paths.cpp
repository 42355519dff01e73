// build_paths.cpp -- path mapping and name checks of a build.
#include "builder/build_paths.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "runtime/compare.h"
#include "runtime/filesystem.h"

namespace tarnwick {

std::string IncludeTrailingSeparator(const std::string& folder)
{
    if (folder.empty() || folder.back() == kPathDelim)
        return folder;
    return folder + kPathDelim;
}

std::string ExtractFileName(const std::string& path)
{
    const auto sep = path.find_last_of(kPathDelim);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string UploadFolderPath() { return IncludeTrailingSeparator(GetCurrentDir()) + "Upload"; }

std::string PathBelow(const std::string& path, const std::string& root)
{
    const std::string prefix = IncludeTrailingSeparator(root);
    if (path.compare(0, prefix.size(), prefix) != 0)
        return path;
    return path.substr(prefix.size());
}

std::string MirrorPath(const std::string& path, const std::string& root)
{
    return UploadFolderPath() + kPathDelim + PathBelow(path, root);
}

std::string ListPath(const std::string& pathBelow)
{
    std::string out = pathBelow;
    for (char& c : out)
        if (c == kPathDelim)
            c = '\\';
    return out;
}

std::string WindowsNameFault(const std::string& name)
{
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20)
            return "Windows names cannot hold control characters or line breaks";
    }
    if (kListingMarksUnmappableNames && name.find('?') != std::string::npos)
        return "the ANSI code page cannot hold a character of this name (Windows lists it as '?')";
    for (const char c : name) {
        switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return std::string("Windows names cannot hold the character '") + c + "'";
        default: break;
        }
    }
    if (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        return "Windows names cannot end in a space or a dot";
    // CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 name devices, with any extension and in any case.
    const std::string stem = FoldedName(name.substr(0, name.find('.')));
    const bool numbered = stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
                          stem[3] >= '1' && stem[3] <= '9';
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || numbered)
        return "Windows reserves the name " + stem.substr(0, 3) + (numbered ? std::string(1, stem[3]) : "") +
               " for a device, with any extension";
    return {};
}

std::string Printable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string TemporaryName(unsigned number)
{
    char name[kTemporaryNameLength + 1];
    std::snprintf(name, sizeof name, "~tarnwick-%08x.tmp", number);
    return name;
}

bool IsTemporaryName(const std::string& name)
{
    constexpr std::string_view prefix = "~tarnwick-";
    constexpr std::string_view suffix = ".tmp";
    if (name.size() != kTemporaryNameLength || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    return std::all_of(name.begin() + prefix.size(), name.end() - suffix.size(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string NativeFromList(std::string listPath)
{
    for (char& c : listPath)
        if (c == '\\')
            c = kPathDelim;
    return listPath;
}

std::string WithSlashes(std::string listPath)
{
    for (char& c : listPath)
        if (c == '\\')
            c = '/';
    return listPath;
}

std::string FoldedName(std::string name) { return AsciiLowerCase(std::move(name)); }

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && FoldedName(a) == FoldedName(b);
}

}  // namespace tarnwick
