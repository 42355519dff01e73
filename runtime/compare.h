// compare.h -- case-insensitive comparison of 8-bit strings in the user's locale, and the one
// ASCII case fold (A-Z to a-z, every other byte as it is) of the project.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Negative, zero or positive, as a locale-aware comparison after case folding.
int AnsiCompareText(std::string_view a, std::string_view b);
inline bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string AsciiLowerCase(std::string text)
{
    for (char& c : text)
        c = AsciiLower(c);
    return text;
}

}  // namespace tarnwick
