// inspection_parts.h -- what the inspection of an archive on disk and the check of one as its
// bytes arrive share: the inflate state kept between archives, the ZIP64 sizes of an extra
// field and the comparison of the two headers.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "zip/inspection.h"

namespace orvzip::detail {

// Archives up to this size are read with one read.
inline constexpr std::int64_t kWholeReadLimit = 256 * 1024;

// A raw inflate stream and its buffers, reset between archives: setting one up afresh (and
// clearing its buffers) costs more than inflating a small file.
struct TInflater {
    static constexpr std::uint32_t kChunk = 65536;
    z_stream Z{};
    bool Ready = false;
    std::unique_ptr<unsigned char[]> In{new unsigned char[kChunk]};
    std::unique_ptr<unsigned char[]> Out{new unsigned char[kChunk]};

    TInflater() { Ready = inflateInit2(&Z, -15) == Z_OK; }
    ~TInflater()
    {
        if (Ready)
            inflateEnd(&Z);
    }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;
};

// The sizes a ZIP64 extended-information field (tag 1) gives where the header's 32-bit field
// holds 0xFFFFFFFF (and a central header's local header offset, when offset is given); a header
// without the field, or a field too short, changes nothing.
void ApplyZip64Sizes(const std::string& extra, std::uint64_t& size, std::uint64_t& compressed,
                     std::uint64_t* offset = nullptr);

// Where the end of central directory record begins in bytes, which reach to the archive's end:
// the last place where one stands whose comment ends exactly there; -1 when there is none.
std::int64_t FindEndRecord(const char* bytes, std::size_t size);

// Where an archive's central directory begins and how many entries it holds, as its end record
// says, or through the ZIP64 end records when the end record leaves a field to them (0xFFFF,
// 0xFFFFFFFF) and the ZIP64 locator stands right before it. tail holds the archive's last bytes
// from tailStart (the archive's offset of tail[0]); the end record is at endAt in it. Problem
// says why the ZIP64 records cannot be read, when they cannot.
struct TDirectoryPlace {
    std::uint64_t Offset = 0;
    std::uint64_t Entries = 0;
    std::int64_t EndRecordsAt = 0;  // where the end records begin: the directory ends there
    bool Zip64 = false;
    std::string Problem;
};
TDirectoryPlace PlaceDirectory(const char* tail, std::size_t tailSize, std::int64_t tailStart, std::int64_t endAt);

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

namespace orvzip {

struct TInspectionScratch::Impl {
    detail::TInflater Inflater;
    std::unique_ptr<char[]> Whole{new char[detail::kWholeReadLimit]};  // an archive read with one read
};

}  // namespace orvzip
