// pack_engine.h -- packing the files of a build one at a time or on several workers, with the
// list written in walk order either way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builder/pack_item.h"
#include "runtime/progress.h"

namespace tarnwick {

class IBuildView;
class TStagedSet;

// Workers that pack the files of a walk. PackAll is called from the walk's thread, which alone
// talks to the view and commits the outcomes, in walk order. The workers take the files largest
// first; a file is handed out when its data (about twice its size: the source and the
// compressed output) fits in the budget beside the files in flight, a file larger than the
// budget only when nothing else is in flight; jobs workers pack at once.
class TParallelPacker {
public:
    // Takes the files that are done next in walk order, as one group (one append to the list).
    using Commit = std::function<void(const std::vector<std::pair<const TPackItem*, TPackOutcome>>&)>;

    // Raises EBuildError when the workers cannot be started.
    TParallelPacker(int jobs, std::int64_t memoryBudget, TReuseCheck reuse, int libdeflateLevel, TStagedSet& staged,
                    IBuildView& view, Commit commit);
    ~TParallelPacker();  // waits for the files in flight; commits nothing more
    TParallelPacker(const TParallelPacker&) = delete;
    TParallelPacker& operator=(const TParallelPacker&) = delete;

    // Packs the files (given in walk order) and commits them in that order; raises the first
    // error in walk order, with the files before it committed and none after it.
    // before: what was packed ahead of these (counted in the progress).
    void PackAll(std::vector<TPackItem> items, const TProgressStep& before = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The memory a build lets file data take by default: a quarter of physical memory.
std::int64_t DefaultMemoryBudget();

}  // namespace tarnwick
