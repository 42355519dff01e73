// temporary_names.cpp -- "~tarnwick-XXXXXXXX.tmp".
#include "updatelist/temporary_names.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace tarnwick {

// The buffer holds exactly the 22 bytes of a name plus its NUL; "%08x" pads to eight lowercase hex
// digits, so number 255 gives "~tarnwick-000000ff.tmp".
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
    // Only the lowercase hex digits that TemporaryName writes pass, so "~tarnwick-000000FF.tmp" is
    // not one.
    return std::all_of(name.begin() + prefix.size(), name.end() - suffix.size(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace tarnwick
