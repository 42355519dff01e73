// prune.cpp -- stale archives under the Upload folder.
#include "builder/prune.h"

#include "runtime/names.h"
#include "runtime/printable.h"
#include "updatelist/list_paths.h"
#include "builder/build_state.h"
#include "builder/reuse.h"
#include "runtime/codepage.h"
#include "runtime/filesystem.h"
#include "runtime/name_order.h"

namespace tarnwick {

std::vector<std::string> PruneCandidates(const std::string& upload, const std::string& chosen,
                                         const std::set<std::string>& keep, int codePage)
{
    std::vector<std::string> candidates;
    // Depth first, each folder after what it holds, so that a folder is taken once it is empty.
    const std::function<bool(const std::string&)> visit = [&](const std::string& folder) -> bool {
        bool empty = true;
        const std::string prefix = IncludeTrailingSeparator(folder);
        auto entries = ListFolder(prefix);
        if (!entries)
            return false;
        SortInNameOrder(*entries, [](const TSearchRec& entry) -> const std::string& { return entry.Name; });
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
