// pack_engine.h -- packing the files of a build one at a time or on several workers, with the
// list written in walk order either way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/datetime.h"

namespace orvzip {
class TOrvZip;
}

namespace tarnwick {

class IBuildView;

// One file of the pack walk: where it is, where its archive goes, and its names as the list
// and the archive write them.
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
};

struct TPackOutcome {
    std::uint32_t Crc = 0;
    std::int32_t ArchiveSize = 0;
    bool Reused = false;
};

// The archive of one file: the CRC of the source (which the list needs anyway), then, with
// reuse, the archive left untouched when it is the one packing would write, else made anew;
// then its size. Raises as the packing passes do.
TPackOutcome PackItem(orvzip::TOrvZip& zip, const TPackItem& item, bool reuse);

// Workers that pack the files of a walk. PackAll is called from the walk's thread, which alone
// talks to the view and commits the outcomes, in walk order. The workers take the files largest
// first; a file is handed out when its data (about twice its size: the source and the
// compressed output) fits in the budget beside the files in flight, a file larger than the
// budget only when nothing else is in flight; jobs workers pack at once.
class TParallelPacker {
public:
    // Takes the files that are done next in walk order, as one group (one append to the list).
    using Commit = std::function<void(const std::vector<std::pair<const TPackItem*, TPackOutcome>>&)>;

    TParallelPacker(int jobs, std::int64_t memoryBudget, bool reuse, IBuildView& view, Commit commit);
    ~TParallelPacker();  // waits for the files in flight; commits nothing more
    TParallelPacker(const TParallelPacker&) = delete;
    TParallelPacker& operator=(const TParallelPacker&) = delete;

    // Packs the files (given in walk order) and commits them in that order; raises the first
    // error in walk order, with the files before it committed and none after it.
    void PackAll(std::vector<TPackItem> items);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The memory a build lets file data take by default: a quarter of physical memory.
std::int64_t DefaultMemoryBudget();

}  // namespace tarnwick
