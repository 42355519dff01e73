// crc32.cpp -- the register folded sixteen bytes per step, then byte by byte.
#include "runtime/crc32.h"

namespace tarnwick {
namespace {

using CrcSlices = std::array<CrcTable, 16>;

// Entry i of table k is the register after byte i followed by k zero bytes; table 0 is the
// byte table itself.
constexpr CrcSlices deriveSlices(const CrcTable& base)
{
    CrcSlices slices{};
    slices[0] = base;
    for (std::size_t k = 1; k < slices.size(); ++k)
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t v = slices[k - 1][i];
            slices[k][i] = (v >> 8) ^ base[v & 0xFF];
        }
    return slices;
}
constexpr CrcSlices kSlices = deriveSlices(kCrc32Table);

// Little-endian from bytes: the same on every host, and one load where unaligned loads are cheap.
inline std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::uint32_t FoldCrc32(std::uint32_t crc, const void* bytes, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    const auto& t = kSlices;
    std::size_t left = length;
    while (left >= 16) {
        const std::uint32_t a = le32(p) ^ crc;
        const std::uint32_t b = le32(p + 4);
        const std::uint32_t c = le32(p + 8);
        const std::uint32_t d = le32(p + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        p += 16;
        left -= 16;
    }
    for (; left > 0; --left, ++p)
        crc = (crc >> 8) ^ kCrc32Table[(crc ^ *p) & 0xFF];
    return crc;
}

}  // namespace tarnwick
