// packing.h -- the passes of a build over its walk: the mirror folders, the updater's archive,
// every other file's archive, and their lines of updates.lst.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder/build_state.h"
#include "builder/walk.h"
#include "runtime/progress.h"

namespace orvzip {
class TOrvZip;
}

namespace tarnwick {

class IBuildView;
class TStagedSet;

// Creates the mirror of every folder of the walk that is missing under the Upload folder.
void MirrorFolders(const TWalk& walk, TStagedSet& staged);

// How the files are packed: reusing archives that are already what packing would write (judged
// quickly or in full), and on
// how many workers within what memory budget (bytes of file data in flight).
struct TPackSettings {
    TReuseCheck Reuse = TReuseCheck::None;
    int LibdeflateLevel = 0;  // each worker's component deflates so (0: zlib, as the caller's)
    int Jobs = 1;
    std::int64_t MemoryBudget = 0;
    // Told of each file packed anew, in walk order, with why (TPackOutcome::Why).
    std::function<void(const TPackItem&, const std::string& why)> OnPacked;
    // What was packed before these files (the updater): counted in their progress, so that the
    // bar counts every file of the set, as the closing line does.
    TProgressStep Before;
};

// Packs the updater (or, with reuse, keeps its archive when it is already the one packing would
// write), stages its archive and appends its IAM line to lines; advances the progress bar by one.
void PackUpdater(const TBuildState& state, IBuildView& view, orvzip::TOrvZip& zip, const TPackItem& updater,
                 const TPackSettings& settings, TStagedSet& staged, std::vector<std::string>& lines);

// Packs the files of the walk in their order, staging each new archive and appending one F line
// per file (critical or not) to lines, advancing state.LineIndex and the progress bar. With
// several jobs, files are packed on workers, and the lines, the progress and the first error
// are still those of the walk order.
void PackFolder(TBuildState& state, IBuildView& view, orvzip::TOrvZip& zip, const std::vector<TPackItem>& files,
                bool critical, const TPackSettings& settings, TStagedSet& staged,
                std::vector<std::string>& lines);

}  // namespace tarnwick
