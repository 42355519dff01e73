// pack_item.h -- the archive of one file: taken from the walk, written under a temporary name,
// its CRC the CRC of exactly the bytes packed.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/datetime.h"

namespace orvzip {
class TOrvZip;
}

namespace tarnwick {

class TStagedSet;

// One file of the walk: where it is, where its archive goes, and its names as the list and the
// archive write them.
struct TPackItem {
    std::string Source;
    std::string ZipPath;
    std::string EntryName;  // bare name, in the list's code page
    std::string Listed;     // path below the chosen folder as the list writes it
    std::int64_t Size = 0;  // as the listing gave it
    // The listing's time and attributes, when the walk met the file: the reuse check needs no
    // second look-up then.
    bool Listing = false;
    TDateTime Time;
    std::uint16_t Attr = 0;
    std::int64_t Stamp = 0;  // the exact last-write time (TSearchRec::Stamp)
    // Whether a regular file stands at ZipPath, which the reuse check may then read; a link
    // there is never reused but replaced.
    bool ArchiveThere = true;
    // Where the file is read: for a link the walk followed, the path it resolved; empty for a
    // file the walk met itself (Source). It is opened without following a link there.
    std::string Open;
    // What the set's current list says of this file's archive, for the quick check: its size
    // and CRC, when a line names it.
    bool InList = false;
    std::int32_t ListedSize = 0;
    std::uint32_t ListedCrc = 0;
    // What the quick check found, when it ran before packing began (on all files at once).
    enum class TQuick { NotAsked, Current, NotCurrent } Quick = TQuick::NotAsked;
};

// How a build decides that an archive already in the set is current.
enum class TReuseCheck {
    None,      // pack every file (--repack)
    Quick,     // by the times and the directories, reading no file data (the default)
    Checksum,  // by the file's CRC and the archive's data inflated (--checksum)
};

struct TPackOutcome {
    std::uint32_t Crc = 0;
    std::int32_t ArchiveSize = 0;
    bool Reused = false;
    std::string Temporary;  // the new archive, to be switched in; empty when reused
    std::string Why;        // why it was packed anew ("new", "content", "repack"...); empty when reused
};

// Reads of a file that keeps changing before the build gives up on it.
inline constexpr int kPackAttempts = 4;

// The archive of one file: the CRC of the source (which the list needs anyway), then, with
// reuse, the archive left untouched when it is the one packing would write, else a new one
// made under a temporary name of staged. The file's size and time must be the same after it
// was read as before, and the CRC the component took while packing the same as the list's;
// otherwise the file changed meanwhile and is read again, up to kPackAttempts times. Raises
// EBuildError naming the file for every failure.
// Every archive it writes gets the file's own modification time (the one it read), which is what
// the quick check looks for next time.
TPackOutcome PackItem(orvzip::TOrvZip& zip, const TPackItem& item, TReuseCheck reuse, TStagedSet& staged);

// The quick check of one file of the walk against its archive, the file looked up once more:
// whether its archive is current. Raises nothing (a file gone is left to PackItem to report).
bool QuickCheckItem(const TPackItem& item);
// Its outcome when it is: the archive left as it is, the list's CRC and size.
inline TPackOutcome QuickReused(const TPackItem& item) { return {item.ListedCrc, item.ListedSize, true, {}, {}}; }

// The size of the file at path, -1 when there is none or it is a folder. Raises ERangeError
// ("Erreur de vérification d'étendue") from 2 GiB on, since the list holds signed 32-bit sizes.
std::int32_t ProbeFileSize(const std::string& path);

}  // namespace tarnwick
