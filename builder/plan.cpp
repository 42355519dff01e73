// plan.cpp -- the dry run's walk and the pruning of stale archives.
#include "builder/plan.h"

#include <algorithm>
#include <map>

#include "builder/build_paths.h"
#include "builder/crc.h"
#include "builder/exclusions.h"
#include "builder/packing.h"
#include "builder/reuse.h"
#include "builder/update_list.h"
#include "builder/update_list_reader.h"
#include "runtime/datetime.h"
#include "runtime/filesystem.h"
#include "runtime/stream.h"

namespace tarnwick {
namespace {

std::string readWholeFile(const std::string& path)
{
    TFileStream stream(path, FileMode::OpenRead);
    std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
    stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

// Why the archive at zipPath is not the one packing the file would write.
std::string reasonToPack(const TPackItem& item, const std::set<std::string>& listed, bool repack)
{
    if (repack)
        return "repack";
    const auto archive = FindPath(item.ZipPath);
    if (!archive || archive->IsFolder())
        return listed.count(item.Listed) ? "archive missing" : "new";
    const auto source = FindPath(item.Source);
    if (!source || source->IsFolder())
        return "archive missing";
    const TPackedFacts facts{item.EntryName, static_cast<std::uint32_t>(source->Size),
                             DateTimeToDosDateTime(source->Time), source->Attr, FileCrc32(item.Source)};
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

// Records what the walk leaves out, as the mirror pass does, without creating any folder.
void collectExcluded(const TBuildState& state, IBuildView& view, const std::string& folder, const std::string& root,
                     const std::string& upload, std::vector<std::string>& excluded)
{
    const std::string prefix = IncludeTrailingSeparator(folder);
    const auto entries = ListFolder(prefix);
    if (!entries)
        return;
    for (const TSearchRec& entry : *entries) {
        const std::string path = prefix + entry.Name;
        view.KeepAlive(path);
        const std::string relative = PatternPath(path, root);
        if (LeftOut(state, path, root, entry.Name, entry.IsFolder())) {
            if (entry.IsFolder() || relative.find('/') != std::string::npos || !SameNameIgnoringCase(entry.Name, kIgnoreFileName))
                excluded.push_back(relative + (entry.IsFolder() ? "/" : ""));
            continue;
        }
        if (entry.IsFolder() && !SameFile(path, upload))
            collectExcluded(state, view, path, root, upload, excluded);
    }
}

}  // namespace

std::set<std::string> ListedArchives(const std::string& listPath)
{
    std::set<std::string> paths;
    const auto found = FindPath(listPath);
    if (!found || found->IsFolder())
        return paths;
    for (const TListedArchive& archive : ParseUpdateList(readWholeFile(listPath)).Archives)
        paths.insert(archive.Path);
    return paths;
}

TBuildPlan PlanBuild(IBuildView& view, const std::string& chosen, const std::string& upload,
                     const TBuildOptions& options)
{
    TBuildPlan plan;
    TBuildState state;
    state.CodePage = options.CodePage;
    state.UpdaterName = view.UpdaterNameText();
    if (chosen.empty())
        return plan;
    state.Exclusions = LoadExclusions(chosen, state.UpdaterName, options.Exclude);
    InListCodePage("Server address " + view.ServerAddressText(), view.ServerAddressText(), state.CodePage);

    // The updater counts only at the top, under its exact name.
    if (const auto top = ListFolder(IncludeTrailingSeparator(chosen))) {
        for (const TSearchRec& entry : *top)
            if (!entry.IsFolder() && entry.Name == state.UpdaterName)
                plan.UpdaterFound = true;
    }
    collectExcluded(state, view, chosen, chosen, upload, plan.Excluded);
    if (!plan.UpdaterFound)
        return plan;

    const std::set<std::string> current = ListedArchives(IncludeTrailingSeparator(upload) + kUpdateListName);
    std::vector<TPackItem> items;
    const std::string updaterPath = IncludeTrailingSeparator(chosen) + state.UpdaterName;
    const std::string updaterListed = InListCodePage(updaterPath, state.UpdaterName, state.CodePage);
    const auto updater = FindPath(updaterPath);
    items.push_back({updaterPath, IncludeTrailingSeparator(upload) + state.UpdaterName + ".zip", updaterListed,
                     updaterListed, updater ? updater->Size : 0});
    WalkPackFiles(state, view, chosen, chosen, upload, [&](TPackItem&& item) { items.push_back(std::move(item)); });

    std::set<std::string> next;
    for (const TPackItem& item : items) {
        view.KeepAlive(item.Source);
        TPlannedFile file;
        file.Path = PatternPath(item.Source, chosen);
        file.Listed = item.Listed;
        file.Size = item.Size;
        file.Reason = reasonToPack(item, current, options.Repack);
        file.Pack = file.Reason != "unchanged";
        if (file.Pack)
            plan.BytesToPack += item.Size;
        next.insert(item.Listed);
        plan.Files.push_back(std::move(file));
    }
    plan.FileCount = static_cast<std::int32_t>(plan.Files.size());
    for (const std::string& path : current)
        if (!next.count(path))
            plan.Removed.push_back(path);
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
        const auto found = FindPath(path);
        if (!found)
            continue;
        if (!(found->IsFolder() ? RemoveDir(path) : DeleteFile(path)))
            throw EBuildError("\"" + Printable(path) + "\" cannot be deleted.");
        onDeleted(path);
    }
}

}  // namespace tarnwick
