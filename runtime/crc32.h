// crc32.h -- the one CRC-32 of the project: the standard reflected CRC-32 (polynomial
// 0xEDB88320, the ZIP and zlib CRC), folded sixteen bytes per step (slicing by 16).
//
// The byte loop costs one dependent table look-up per byte. Here sixteen bytes are looked up
// in sixteen tables at once, table k standing for a byte followed by k zero bytes, and the
// results are combined by XOR: the same function, with the look-ups no longer in one chain.
// The builder's UpdateCrc32 and the archive component's DataCrc32 are thin calls into it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnwick {

using CrcTable = std::array<std::uint32_t, 256>;

// The byte-at-a-time table: entry i is the register after byte i.
constexpr CrcTable MakeCrc32Table()
{
    CrcTable table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t v = i;
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 1) != 0 ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        table[i] = v;
    }
    return table;
}
inline constexpr CrcTable kCrc32Table = MakeCrc32Table();
static_assert(kCrc32Table[1] == 0x77073096u && kCrc32Table[255] == 0x2D02EF8Du);

// Folds length bytes into the register crc and returns the new register. The caller presets
// the register to all ones and inverts the result (or goes on folding).
std::uint32_t FoldCrc32(std::uint32_t crc, const void* bytes, std::size_t length);

// The CRC-32 of the bytes, preset and inverted.
inline std::uint32_t Crc32Of(const void* bytes, std::size_t length)
{
    return ~FoldCrc32(0xFFFFFFFFu, bytes, length);
}

}  // namespace tarnwick
