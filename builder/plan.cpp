// plan.cpp -- the dry run's walk and the pruning of stale archives.
#include "builder/plan.h"

#include <algorithm>
#include <map>

#include "builder/build_checks.h"
#include "builder/prune.h"
#include "builder/upload_lock.h"
#include "builder/upload_scan.h"
#include "runtime/names.h"
#include "builder/crc.h"
#include "builder/reuse.h"
#include "builder/walk.h"
#include "runtime/folder_lock.h"
#include "updatelist/update_list.h"
#include "updatelist/update_list_reader.h"
#include "runtime/datetime.h"
#include "runtime/filesystem.h"
#include "runtime/stream.h"

namespace tarnwick {
namespace {

// Why the archive at zipPath is not the one packing the file would write.
std::string reasonToPack(const TPackItem& item, const std::set<std::string>& listed, const TBuildOptions& options,
                         TInspectionScratch& scratch)
{
    if (options.Repack)
        return "repack";
    if (!item.ArchiveThere)
        return listed.count(item.Listed) ? "archive missing" : "new";
    const auto source = FindPath(item.Source);
    if (!source || source->IsFolder())
        RaiseAbout(item.Source, EInOutError(errcode::kFileNotFound));
    if (!options.Checksum && item.InList && source->Size <= 0x7FFFFFFF &&
        QuickCheckCurrent(item.ZipPath,
                          {item.EntryName, static_cast<std::uint32_t>(source->Size), DateTimeToDosDateTime(source->Time),
                           source->Attr, item.ListedCrc},
                          source->Stamp, item.ListedSize))
        return "unchanged";
    std::uint32_t crc = 0;
    try {
        crc = FileCrc32(item.Source);
    } catch (const std::exception& e) {
        RaiseAbout(item.Source, e);
    }
    const TPackedFacts facts{item.EntryName, static_cast<std::uint32_t>(source->Size),
                             DateTimeToDosDateTime(source->Time), source->Attr, crc};
    if (source->Size <= 0x7FFFFFFF && ArchiveIsCurrent(item.ZipPath, facts, nullptr, &scratch))
        return "unchanged";
    return WhyNotCurrent(item.ZipPath, facts);
}

}  // namespace

TBuildPlan PlanBuild(IBuildView& view, const std::string& chosen, const std::string& upload,
                     const TBuildOptions& options)
{
    TBuildPlan plan;
    plan.Compression = options.Compression;
    TBuildState state;
    TBuildReport report;
    state.CodePage = options.CodePage;
    state.UpdaterName = view.UpdaterNameText();
    state.Report = &report;
    const auto lock = LockUploadFolder(upload, false);
    TWalk walk =
        CheckAndWalk(state, view, chosen, upload, ScanUpload(upload), view.ServerAddressText(), options, nullptr);
    plan.Excluded = report.ExcludedPaths;
    plan.UpdaterFound = state.UpdaterFound;
    if (!plan.UpdaterFound)
        return plan;

    const std::set<std::string> current = ListedArchives(IncludeTrailingSeparator(upload) + kUpdateListName);
    if (!options.Repack && !options.Checksum)
        NoteListedArchives(walk, IncludeTrailingSeparator(upload) + kUpdateListName);
    std::vector<const TPackItem*> items{&walk.Updater};
    for (const TPackItem& item : walk.Files)
        items.push_back(&item);

    std::set<std::string> next;
    TInspectionScratch scratch;
    for (const TPackItem* item : items) {
        view.KeepAlive(item->Source);
        TPlannedFile file;
        file.Path = PatternPath(item->Source, chosen);
        file.Listed = item->Listed;
        file.Size = item->Size;
        file.Reason = reasonToPack(*item, current, options, scratch);
        file.Pack = file.Reason != "unchanged";
        if (file.Pack)
            plan.BytesToPack += item->Size;
        next.insert(item->Listed);
        plan.Files.push_back(std::move(file));
    }
    plan.FileCount = static_cast<std::int32_t>(plan.Files.size());
    for (const std::string& path : current)
        if (!next.count(path))
            plan.Removed.push_back(path);
    if (options.Prune)
        plan.Pruned = PruneCandidates(upload, chosen, next, options.CodePage);
    return plan;
}

}  // namespace tarnwick
