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
// archiveSize, when given, gets the archive's size when it is current.
bool ArchiveIsCurrent(const std::string& zipPath, const TPackedFacts& facts, std::int64_t* archiveSize = nullptr);

// What any ZIP archive on disk holds, read the way a reader finds it (the end record, the
// central directory, the local header), for the checks that name what is wrong.
struct TArchiveInspection {
    bool Readable = false;  // a ZIP archive whose directory could be read
    int Entries = 0;
    TPackedFacts Entry;     // the first entry's name, size, time, attributes and CRC
    bool DataChecked = false;
    bool DataSound = false; // its data inflates (or is stored) to exactly its size and CRC
    std::string Problem;    // why it is not readable, or its data not sound, in words
};
// Reads the directory; with checkData, also reads the only entry's data through.
TArchiveInspection InspectArchive(const std::string& zipPath, bool checkData);

}  // namespace tarnwick
