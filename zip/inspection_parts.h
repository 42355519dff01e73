// inspection_parts.h -- what the inspection of an archive on disk and the check of one as its
// bytes arrive share: the ZIP64 sizes of an extra field and the comparison of the two headers.
#pragma once

#include <cstdint>
#include <string>

#include "zip/inspection.h"

namespace orvzip::detail {

// The sizes a ZIP64 extended-information field (tag 1) gives where the header's 32-bit field
// holds 0xFFFFFFFF; a header without the field, or a field too short, changes nothing.
void ApplyZip64Sizes(const std::string& extra, std::uint64_t& size, std::uint64_t& compressed);

// Where the end of central directory record begins in bytes, which reach to the archive's end:
// the last place where one stands whose comment ends exactly there; -1 when there is none.
std::int64_t FindEndRecord(const char* bytes, std::size_t size);

struct THeaderFacts {
    std::string Name;
    std::uint16_t Method = 0;
    std::uint16_t Flags = 0;
    std::uint32_t Crc = 0;
    std::uint64_t Compressed = 0;
    std::uint64_t Size = 0;
};
// Each field in which the local header disagrees with the central directory, into
// result.LocalMismatches (CRC and sizes only when no data descriptor is announced).
void CompareHeaders(const THeaderFacts& local, const THeaderFacts& central, TArchiveInspection& result);

}  // namespace orvzip::detail
