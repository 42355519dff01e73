// inspection.h -- what an archive on disk holds, read the way a reader finds it (the end
// record, the central directory, the local header), and whether it is exactly the archive of
// one entry that the component writes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvzip {

// What an archive of one file records of it.
struct TEntryFacts {
    std::string EntryName;        // as stored
    std::uint32_t Size = 0;       // uncompressed
    std::uint32_t DosDateTime = 0;
    std::uint16_t Attributes = 0;
    std::uint32_t Crc = 0;
};

// The inflate state and the buffers that inspections work with, kept from one archive to the
// next by a caller that inspects many (setting inflate up afresh costs more than inflating a
// small file). Its owner releases it; without one, each call makes its own.
class TInspectionScratch {
public:
    TInspectionScratch();
    ~TInspectionScratch();
    TInspectionScratch(const TInspectionScratch&) = delete;
    TInspectionScratch& operator=(const TInspectionScratch&) = delete;

    struct Impl;
    Impl& Parts() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// True exactly when the file at zipPath is laid out as the component writes a new archive of
// this one entry (SingleEntryFrame around its data, deflated or, when empty, stored) with these
// facts, and its data inflates to exactly Size bytes with this CRC. Anything else, a missing
// or unreadable file included, is false. archiveSize, when given, gets its size when it is.
bool IsSingleEntryArchive(const std::string& zipPath, const TEntryFacts& facts, std::int64_t* archiveSize = nullptr,
                          TInspectionScratch* scratch = nullptr);

// What the directory of an archive of one entry records of it, found in the archive's last bytes
// alone (tail, of tailSize bytes, ending where the archive of size bytes ends): the entry's facts,
// as they stand in its central header. Nothing when those bytes do not hold such a directory: no
// end record at the very end (a comment behind it included), other than one entry, or a
// directory that does not lie in them.
std::optional<TEntryFacts> OnlyEntryFacts(const char* tail, std::int64_t tailSize, std::int64_t size);
// The most of an archive's last bytes OnlyEntryFacts needs for an entry name of up to 512 bytes.
inline constexpr std::int64_t kOnlyEntryTail = 22 + 46 + 512;

struct TArchiveInspection {
    bool Readable = false;  // a ZIP archive whose directory could be read
    int Entries = 0;
    TEntryFacts Entry;      // the first entry's name, size, time, attributes and CRC
    bool DataChecked = false;
    bool DataSound = false; // its data inflates (or is stored) to exactly its size and CRC
    bool Encrypted = false; // its entry says it is encrypted: its data was not read
    bool Zip64 = false;     // its directory is found through ZIP64 end records
    std::string Problem;    // why it is not readable, or its data not sound, in words
    // With the data checked: each field in which the local header disagrees with the central
    // directory (name, method, flags; CRC and sizes unless a data descriptor is announced).
    std::vector<std::string> LocalMismatches;
};
// Reads the directory; with checkData, also reads the only entry's data through.
TArchiveInspection InspectArchive(const std::string& zipPath, bool checkData, TInspectionScratch* scratch = nullptr);

// The same inspection, data checked, of an archive whose bytes arrive front to back (a download):
// the local header, then the data inflated as it comes, then the directory and the end record,
// which alone are kept (at most kStreamedTailLimit bytes). Nothing is written anywhere. The
// entry's local header must begin the archive, as in every archive of one file the component
// writes.
class TStreamedInspection {
public:
    static constexpr std::size_t kStreamedTailLimit = 1 << 20;

    // With scratch, its inflate state and buffers are used (one inspection at a time on each),
    // which saves setting them up for every archive of a set.
    explicit TStreamedInspection(TInspectionScratch* scratch = nullptr);
    ~TStreamedInspection();
    TStreamedInspection(const TStreamedInspection&) = delete;
    TStreamedInspection& operator=(const TStreamedInspection&) = delete;

    void Feed(const char* data, std::size_t size);
    // Once every byte was fed.
    TArchiveInspection Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvzip
