// windows_names.cpp -- the names a Windows file system refuses, in words.
#include "builder/windows_names.h"

#include "runtime/filesystem.h"
#include "runtime/names.h"

namespace tarnwick {

std::string WindowsNameFault(const std::string& name)
{
    // Control characters are checked first, so a name holding both one and a '?' reports the
    // control character.
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20)
            return "Windows names cannot hold control characters or line breaks";
    }
    // This runs before the general character loop, so a '?' that the listing put in place of an
    // unmappable character gets the code-page message.
    if (kListingMarksUnmappableNames && name.find('?') != std::string::npos)
        return "the ANSI code page cannot hold a character of this name (Windows lists it as '?')";
    for (const char c : name) {
        switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return std::string("Windows names cannot hold the character '") + c + "'";
        default: break;
        }
    }
    // An empty name passes this and every other test, and gets an empty answer.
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

}  // namespace tarnwick
