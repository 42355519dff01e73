// name_order.cpp -- NTFS's upper case and the order of names.
#include "runtime/name_order.h"

namespace tarnwick {

// Declared here, defined beside each platform's way of reading names.
std::u16string NameAsUtf16(std::string_view name);

char16_t NtfsUpcase(char16_t c)
{
    // Lowers the unit by the fixed distance between a small letter and its capital in the range
    // being tested.
    const auto minus = [c](int by) { return static_cast<char16_t>(c - by); };
    // In the paired ranges, parity picks the small letter: odd units in 0x100..0x137 (0x101
    // becomes 0x100), even ones in 0x139..0x148.
    const bool odd = (c & 1) != 0;
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? minus(32) : c;
    // A Latin-1 small letter sits 32 above its capital, so 0xE9 becomes 0xC9; 0xF7 stays as it is.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return minus(32);
    if (c == 0xB5)
        return 0x39C;
    if (c == 0xFF)
        return 0x178;
    // Latin Extended-A: pairs of capital and small letter.
    if ((c >= 0x100 && c <= 0x137 && odd) || (c >= 0x14A && c <= 0x177 && odd))
        return minus(1);
    if ((c >= 0x139 && c <= 0x148 && !odd) || (c >= 0x17A && c <= 0x17E && !odd))
        return minus(1);
    if (c == 0x17F)
        return u'S';
    // Greek.
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB))
        return minus(32);
    if (c == 0x3C2)
        return 0x3A3;
    if (c == 0x3AC)
        return 0x386;
    // 0x3AD minus 37 gives 0x388.
    if (c >= 0x3AD && c <= 0x3AF)
        return minus(37);
    if (c == 0x3CC)
        return 0x38C;
    if (c == 0x3CD || c == 0x3CE)
        return minus(63);
    // Cyrillic.
    if (c >= 0x430 && c <= 0x44F)
        return minus(32);
    // 0x450 minus 80 gives 0x400.
    if (c >= 0x450 && c <= 0x45F)
        return minus(80);
    if ((c >= 0x460 && c <= 0x481 && odd) || (c >= 0x48A && c <= 0x4BF && odd) || (c >= 0x4D0 && c <= 0x52F && odd))
        return minus(1);
    if (c >= 0x4C1 && c <= 0x4CE && !odd)
        return minus(1);
    if (c == 0x4CF)
        return 0x4C0;
    // Armenian.
    if (c >= 0x561 && c <= 0x586)
        return minus(48);
    // Latin Extended Additional.
    if (((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) && odd)
        return minus(1);
    // Small Roman numerals, circled small letters, full-width small letters.
    if (c >= 0x2170 && c <= 0x217F)
        return minus(16);
    if (c >= 0x24D0 && c <= 0x24E9)
        return minus(26);
    if (c >= 0xFF41 && c <= 0xFF5A)
        return minus(32);
    return c;
}

// Upper-cases unit by unit, so both halves of a surrogate pair, and the 0xDC80..0xDCFF units of
// bytes that are not UTF-8, pass through unchanged.
std::u16string NameOrderKey(std::string_view name)
{
    std::u16string key = NameAsUtf16(name);
    for (char16_t& unit : key)
        unit = NtfsUpcase(unit);
    return key;
}

// Keys compare by UTF-16 code unit, not code point, so a surrogate half (0xD800..) sorts before
// full-width letters at 0xFF21. Names of one key fall back to bytes: "README" precedes "readme"
// since 'R' (0x52) is below 'r' (0x72).
bool NameOrderBefore(std::string_view a, std::string_view b)
{
    const std::u16string keyA = NameOrderKey(a);
    const std::u16string keyB = NameOrderKey(b);
    if (keyA != keyB)
        return keyA < keyB;
    return a < b;
}

}  // namespace tarnwick
