// layout.h -- the records the component writes for a new entry, in one place: the writer lays
// an entry out with them, and the inspection compares an archive on disk against them.
#pragma once

#include <cstdint>
#include <string>

#include "zip/records.h"

namespace orvzip {

// What a new entry's records hold.
struct TNewEntry {
    std::string Name;                 // as stored
    std::uint16_t Method = 8;         // 8 deflated, 0 stored
    std::uint32_t DosDateTime = 0;
    std::uint32_t Crc = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t Attributes = 0;     // the external attributes' low 16 bits
    std::uint32_t LocalHeaderOffset = 0;
};

// Data of this many bytes is stored rather than deflated (an empty file: there is nothing to
// compress), otherwise deflated.
std::uint16_t MethodForSize(std::uint32_t uncompressedSize);

// The local header and the central header of a new entry: version 20 (MS-DOS host), no flags,
// no extra field, comment or data descriptor.
TLocalFile NewLocalRecord(const TNewEntry& entry);
TCentralDirectoryFile NewCentralRecord(const TNewEntry& entry);

// The bytes around the data of an archive that holds this entry alone, as the component writes
// a new archive and adds one file to it: the local header and name ahead of the data, the
// central header, name and end record behind it (98 + 2 × name bytes in all).
struct TSingleEntryFrame {
    std::string Head;
    std::string Tail;
};
TSingleEntryFrame SingleEntryFrame(const TNewEntry& entry);

}  // namespace orvzip
