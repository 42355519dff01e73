// byte_size.cpp -- parsing sizes with K, M and G suffixes.
#include "runtime/byte_size.h"

#include <cctype>
#include <limits>

namespace tarnwick {

// Digits first, then an optional unit in any case. No leading digit, an unknown unit or overflow
// gives 0, as for "K", "-1", " 1K" or "1 K". "2gib" reads 2 with unit "GIB" and shift 30, giving
// 2147483648.
std::int64_t ParseByteSize(const std::string& text)
{
    std::size_t at = 0;
    std::int64_t value = 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        const int digit = text[at] - '0';
        // Checks that value * 10 + digit stays within int64 before computing it, so an over-long
        // number gives 0 instead of wrapping.
        if (value > (kMax - digit) / 10)
            return 0;
        value = value * 10 + digit;
        ++at;
    }
    if (at == 0)
        return 0;
    std::string unit;
    for (; at < text.size(); ++at)
        unit += static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
    int shift = 0;
    if (unit.empty() || unit == "B")
        shift = 0;
    else if (unit == "K" || unit == "KB" || unit == "KIB")
        shift = 10;
    else if (unit == "M" || unit == "MB" || unit == "MIB")
        shift = 20;
    else if (unit == "G" || unit == "GB" || unit == "GIB")
        shift = 30;
    else
        return 0;
    // The shifted value must still fit. For example, "512K" passes and becomes 512 << 10 = 524288.
    if (value > (kMax >> shift))
        return 0;
    return value << shift;
}

}  // namespace tarnwick
