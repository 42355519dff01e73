// reuse.h -- whether the archive already at a file's mirror path is the archive that packing
// the file now would write, so that a build can leave it untouched.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// What an archive of one file records of it.
struct TPackedFacts {
    std::string EntryName;        // the bare name, in the list's code page
    std::uint32_t Size = 0;       // uncompressed
    std::uint32_t DosDateTime = 0;
    std::uint16_t Attributes = 0;
    std::uint32_t Crc = 0;
};

// True exactly when the file at zipPath is laid out as the packing passes write it (local
// header, name, data, central header, name, end record: 98 + 2n + C bytes; flag 0, version 20,
// no extra field, comment or descriptor; method 8, or 0 for an empty file) with these facts,
// and its data inflates to exactly Size bytes with this CRC. Anything else, a missing or
// unreadable file included, is false: when in doubt, pack.
bool ArchiveIsCurrent(const std::string& zipPath, const TPackedFacts& facts);

}  // namespace tarnwick
