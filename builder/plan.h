// plan.h -- what a build would do, found without writing anything (the dry run), and the
// pruning of archives that an update list no longer names.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "builder/build_state.h"
#include "builder/build_view.h"

namespace tarnwick {

// One file of the chosen folder as a build would treat it.
struct TPlannedFile {
    std::string Path;    // below the chosen folder, "/" between folders
    std::string Listed;  // as the list would write it
    std::int64_t Size = 0;
    bool Pack = false;   // packed anew; otherwise its archive is reused
    // Why it would be packed: "new", "content", "time", "attributes", "archive missing",
    // "archive damaged", "repack"; "unchanged" when it would not.
    std::string Reason;
};

struct TBuildPlan {
    bool UpdaterFound = false;
    std::int32_t FileCount = 0;             // the closing count, the updater included
    std::vector<TPlannedFile> Files;        // the updater first, then the walk order
    std::vector<std::string> Excluded;      // left out by the patterns ("/" after a folder)
    std::vector<std::string> Removed;       // archives of the current list the new one would not hold
    std::vector<std::string> Pruned;        // with options.Prune: what a pruning build would delete
    std::int64_t BytesToPack = 0;
    TCompressionMode Compression = TCompressionMode::Standard;  // what packing would deflate with
};

// What a build of chosen with these settings would do, reading the sources, the archives and
// Upload's current list, and writing nothing: no folder, archive or list. It walks the chosen
// folder as the build does and raises what the build would raise, with the same messages; it
// holds the Upload folder as a build does, and stops as one does when a build holds it.
TBuildPlan PlanBuild(IBuildView& view, const std::string& chosen, const std::string& upload,
                     const TBuildOptions& options);

}  // namespace tarnwick
