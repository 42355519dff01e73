// plan.cpp -- the dry run's walk and the pruning of stale archives.
#include "builder/plan.h"

#include <algorithm>
#include <map>

#include "builder/build_checks.h"
#include "builder/build_command.h"
#include "builder/build_paths.h"
#include "builder/crc.h"
#include "builder/reuse.h"
#include "builder/walk.h"
#include "runtime/folder_lock.h"
#include "builder/update_list.h"
#include "builder/update_list_reader.h"
#include "runtime/datetime.h"
#include "runtime/filesystem.h"
#include "runtime/stream.h"

namespace tarnwick {
namespace {

// Why the archive at zipPath is not the one packing the file would write.
std::string reasonToPack(const TPackItem& item, const std::set<std::string>& listed, bool repack)
{
    if (repack)
        return "repack";
    if (!item.ArchiveThere)
        return listed.count(item.Listed) ? "archive missing" : "new";
    const auto source = FindPath(item.Source);
    if (!source || source->IsFolder())
        RaiseAbout(item.Source, EInOutError(errcode::kFileNotFound));
    std::uint32_t crc = 0;
    try {
        crc = FileCrc32(item.Source);
    } catch (const std::exception& e) {
        RaiseAbout(item.Source, e);
    }
    const TPackedFacts facts{item.EntryName, static_cast<std::uint32_t>(source->Size),
                             DateTimeToDosDateTime(source->Time), source->Attr, crc};
    if (source->Size <= 0x7FFFFFFF && ArchiveIsCurrent(item.ZipPath, facts))
        return "unchanged";
    const TArchiveInspection inside = InspectArchive(item.ZipPath, false);
    if (!inside.Readable || inside.Entries != 1 || inside.Entry.EntryName != facts.EntryName)
        return "archive damaged";
    if (inside.Entry.Size != facts.Size || inside.Entry.Crc != facts.Crc)
        return "content";
    if (inside.Entry.DosDateTime != facts.DosDateTime)
        return "time";
    if (inside.Entry.Attributes != facts.Attributes)
        return "attributes";
    return "archive damaged";
}

}  // namespace

std::set<std::string> ListedArchives(const std::string& listPath)
{
    std::set<std::string> paths;
    const auto found = FindPath(listPath);
    if (!found || found->IsFolder())
        return paths;
    for (const TListedArchive& archive : ParseUpdateList(ReadWholeFile(listPath)).Archives)
        paths.insert(archive.Path);
    return paths;
}

TBuildPlan PlanBuild(IBuildView& view, const std::string& chosen, const std::string& upload,
                     const TBuildOptions& options)
{
    TBuildPlan plan;
    TBuildState state;
    TBuildReport report;
    state.CodePage = options.CodePage;
    state.UpdaterName = view.UpdaterNameText();
    state.Report = &report;
    const auto lock = LockUploadFolder(upload, false);
    const TWalk walk = CheckAndWalk(state, view, chosen, upload, view.ServerAddressText(), options, nullptr);
    plan.Excluded = report.ExcludedPaths;
    plan.UpdaterFound = state.UpdaterFound;
    if (!plan.UpdaterFound)
        return plan;

    const std::set<std::string> current = ListedArchives(IncludeTrailingSeparator(upload) + kUpdateListName);
    std::vector<const TPackItem*> items{&walk.Updater};
    for (const TPackItem& item : walk.Files)
        items.push_back(&item);

    std::set<std::string> next;
    for (const TPackItem* item : items) {
        view.KeepAlive(item->Source);
        TPlannedFile file;
        file.Path = PatternPath(item->Source, chosen);
        file.Listed = item->Listed;
        file.Size = item->Size;
        file.Reason = reasonToPack(*item, current, options.Repack);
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

std::vector<std::string> PruneCandidates(const std::string& upload, const std::string& chosen,
                                         const std::set<std::string>& keep, int codePage)
{
    std::vector<std::string> candidates;
    // Depth first, each folder after what it holds, so that a folder is taken once it is empty.
    const std::function<bool(const std::string&)> visit = [&](const std::string& folder) -> bool {
        bool empty = true;
        const std::string prefix = IncludeTrailingSeparator(folder);
        const auto entries = ListFolder(prefix);
        if (!entries)
            return false;
        for (const TSearchRec& entry : *entries) {
            const std::string path = prefix + entry.Name;
            if (entry.Link || !entry.Examined()) {
                empty = false;  // never followed, never deleted
                continue;
            }
            if (entry.IsFolder()) {
                const bool folderEmpty = visit(path);
                const std::string source = IncludeTrailingSeparator(chosen) + PathBelow(path, upload);
                if (folderEmpty && !DirectoryExists(source))
                    candidates.push_back(path);
                else
                    empty = false;
                continue;
            }
            const std::string below = PathBelow(path, upload);
            const bool archive = below.size() > 4 && SameNameIgnoringCase(below.substr(below.size() - 4), ".zip");
            if (archive) {
                const std::string source = below.substr(0, below.size() - 4);
                const auto listed = ToCodePage(ListPath(source), codePage);
                const std::string bareName = ExtractFileName(path.substr(0, path.size() - 4));
                const auto bareListed = ToCodePage(bareName, codePage);
                if (!(listed && keep.count(*listed))) {
                    const TArchiveInspection inside = InspectArchive(path, false);
                    if (inside.Readable && inside.Entries == 1 && bareListed && inside.Entry.EntryName == *bareListed) {
                        candidates.push_back(path);
                        continue;
                    }
                }
            }
            empty = false;
        }
        return empty;
    };
    visit(upload);
    return candidates;
}

void DeletePruned(const std::vector<std::string>& candidates, const std::function<void(const std::string&)>& onDeleted)
{
    for (const std::string& path : candidates) {
        const TEntryKind kind = EntryKindOf(path);
        if (kind != TEntryKind::File && kind != TEntryKind::Folder)
            continue;  // gone, or no longer what was found
        if (!(kind == TEntryKind::Folder ? RemoveDir(path) : DeleteFile(path)))
            throw EBuildError("\"" + Printable(path) + "\" cannot be deleted.");
        onDeleted(path);
    }
}

}  // namespace tarnwick
