// packing.cpp -- the packing passes.
#include "builder/packing.h"

#include <limits>

#include "builder/build_view.h"
#include "builder/pack_engine.h"
#include "builder/staged_set.h"
#include "updatelist/update_list.h"
#include "runtime/checked.h"
#include "runtime/parallel_run.h"

namespace tarnwick {
namespace {

// Moves the bar one step for each file or updater whose outcome has been taken in.
void advanceProgress(IBuildView& view) { view.SetProgressPosition(CheckedAdd(view.ProgressPosition(), 1)); }

// The source is read once for its CRC, then again to pack it, or its archive to check it.
void countPacked(TBuildReport* report, std::int64_t sourceSize, const TPackOutcome& outcome)
{
    // A null report means nothing is counted; staging and the lines go on just the same.
    if (!report)
        return;
    const std::int64_t archive = outcome.ArchiveSize > 0 ? outcome.ArchiveSize : 0;
    // A 1000-byte source reused beside a 400-byte archive counts 1000 + 400 = 1400 bytes read;
    // packed anew it counts 1000 + 1000 = 2000 read and 400 written.
    report->BytesRead += sourceSize + (outcome.Reused ? archive : sourceSize);
    if (outcome.Reused) {
        ++report->Reused;
    } else {
        ++report->Packed;
        report->BytesWritten += archive;
    }
}

void stage(TStagedSet& staged, const TPackItem& item, const TPackOutcome& outcome, const TPackSettings& settings)
{
    // A reused archive stays in place: nothing is staged and OnPacked is not told, so the callback
    // hears only of files packed anew.
    if (outcome.Reused)
        return;
    // The temporary archive PackItem wrote is staged to take ZipPath's place.
    staged.Stage(outcome.Temporary, item.ZipPath);
    if (settings.OnPacked)
        settings.OnPacked(item, outcome.Why);
}

}  // namespace

void MirrorFolders(const TWalk& walk, TStagedSet& staged)
{
    for (const std::string& folder : walk.Folders)
        staged.MakeFolder(folder);
}

void PackUpdater(const TBuildState& state, IBuildView& view, orvzip::TOrvZip& zip, const TPackItem& updater,
                 const TPackSettings& settings, TStagedSet& staged, std::vector<std::string>& lines)
{
    view.KeepAlive(updater.Source);
    const TPackOutcome outcome = PackItem(zip, updater, settings.Reuse, staged);
    stage(staged, updater, outcome, settings);
    countPacked(state.Report, updater.Size, outcome);
    // The IAM line takes the outcome's CRC and archive size, whether the archive was reused or
    // packed anew.
    lines.push_back(IamLine(updater.Listed, outcome.Crc, outcome.ArchiveSize));
    advanceProgress(view);
}

void PackFolder(TBuildState& state, IBuildView& view, orvzip::TOrvZip& zip, const std::vector<TPackItem>& files,
                bool critical, const TPackSettings& settings, TStagedSet& staged,
                std::vector<std::string>& lines)
{
    // Both paths commit through this, one file at a time in walk order, so each F line gets the
    // LineIndex current when it is appended.
    const auto commit = [&](const TPackItem& item, const TPackOutcome& outcome) {
        stage(staged, item, outcome, settings);
        lines.push_back(FileLine(state.LineIndex, item.Listed, outcome.Crc, outcome.ArchiveSize, critical));
        countPacked(state.Report, item.Size, outcome);
        advanceProgress(view);
        CheckedIncrement(state.LineIndex);
    };
    // The quick check of every file first, on all workers, each file a few system calls: only
    // what it does not find current goes to the packing (and its order) at all.
    std::vector<TPackItem> items(files);
    // Only the quick check is run ahead; files it marks Current come back from PackItem or PackAll
    // without being read.
    if (settings.Reuse == TReuseCheck::Quick)
        RunInParallel(items.size(), settings.Jobs, [&](std::size_t i) {
            items[i].Quick = QuickCheckItem(items[i]) ? TPackItem::TQuick::Current : TPackItem::TQuick::NotCurrent;
        });
    // With one job the caller's own component packs in this thread and no workers start.
    if (settings.Jobs <= 1) {
        TProgressStep progress = settings.Before;
        progress.Files += static_cast<std::int64_t>(files.size());
        for (const TPackItem& item : items)
            progress.Bytes += item.Size;
        for (const TPackItem& item : items) {
            view.KeepAlive(item.Source);
            progress.Current = item.Source;
            view.PackingProgress(progress);
            // An error from PackItem leaves the loop with every earlier file committed and none
            // after, as on the parallel path.
            commit(item, PackItem(zip, item, settings.Reuse, staged));
            ++progress.FilesDone;
            progress.BytesDone += item.Size;
        }
        // The last report names no file, so the bar shows the pass finished.
        progress.Current.clear();
        view.PackingProgress(progress);
        return;
    }
    // The packer calls this on the walk's thread, in walk order, so lines and LineIndex need no
    // lock.
    TParallelPacker packer(settings.Jobs, settings.MemoryBudget, settings.Reuse, settings.LibdeflateLevel, staged, view,
                           [&](const std::vector<std::pair<const TPackItem*, TPackOutcome>>& done) {
                               for (const auto& [item, outcome] : done)
                                   commit(*item, outcome);
                           });
    packer.PackAll(std::move(items), settings.Before);
}

}  // namespace tarnwick
