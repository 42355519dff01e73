// packing.cpp -- the packing passes and the archive of one file.
#include "builder/packing.h"

#include <exception>
#include <functional>
#include <vector>
#include <limits>

#include "builder/build_paths.h"
#include "builder/crc.h"
#include "builder/pack_engine.h"
#include "builder/update_list.h"
#include "runtime/checked.h"
#include "runtime/filesystem.h"
#include "zip/OrvZip.h"

namespace tarnwick {
namespace {

void advanceProgress(IBuildView& view) { view.SetProgressPosition(CheckedAdd(view.ProgressPosition(), 1)); }

// The source is read once for its CRC, then again to pack it, or its archive to check it.
void CountPacked(TBuildReport* report, std::int64_t sourceSize, const TPackOutcome& outcome)
{
    if (!report)
        return;
    const std::int64_t archive = outcome.ArchiveSize > 0 ? outcome.ArchiveSize : 0;
    report->BytesRead += sourceSize + (outcome.Reused ? archive : sourceSize);
    if (outcome.Reused) {
        ++report->Reused;
    } else {
        ++report->Packed;
        report->BytesWritten += archive;
    }
}

}  // namespace

void MakeArchive(orvzip::TOrvZip& zip, const std::string& zipPath, const std::string& sourcePath,
                 const std::string& entryName)
{
    try {
        zip.CreateArchiveFile(zipPath);
        zip.OpenArchiveFile(zipPath);
        const auto* added = entryName.empty() ? zip.AddFileEntry(sourcePath)
                                              : zip.Entries().AddFileEntryAs(sourcePath, entryName);
        if (added == nullptr)
            throw EInOutError(errcode::kFileNotFound);  // gone since its CRC was taken
        zip.CloseArchive();
    } catch (...) {
        // No archive stays open after a failed build.
        try {
            zip.CloseArchive();
        } catch (...) {
        }
        throw;
    }
}

std::int32_t ProbeFileSize(const std::string& path)
{
    const auto entry = FindPath(path);
    if (!entry || entry->IsFolder())
        return -1;
    // Every size from 2 GiB on is refused, not only those whose low 32 bits read as negative.
    if (entry->Size > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    return static_cast<std::int32_t>(entry->Size);
}

void PackUpdater(const TBuildState& state, IBuildView& view, orvzip::TOrvZip& zip, const std::string& updaterPath,
                 const std::string& uploadFolder, const std::string& listName, bool reuse)
{
    view.KeepAlive(updaterPath);
    const std::string name = ExtractFileName(updaterPath);
    const std::string listed = InListCodePage(updaterPath, name, state.CodePage);
    const auto found = state.Report ? FindPath(updaterPath) : std::nullopt;
    const TPackItem item{updaterPath, IncludeTrailingSeparator(uploadFolder) + name + ".zip", listed, listed,
                         found ? found->Size : 0};
    const TPackOutcome outcome = PackItem(zip, item, reuse);
    CountPacked(state.Report, item.Size, outcome);
    AppendToUpdateList(IncludeTrailingSeparator(uploadFolder) + listName,
                       {IamLine(listed, outcome.Crc, outcome.ArchiveSize)});
    advanceProgress(view);
}

void WalkPackFiles(const TBuildState& state, IBuildView& view, const std::string& folder, const std::string& root,
               const std::string& target, const std::function<void(TPackItem&&)>& onFile)
{
    const std::string prefix = IncludeTrailingSeparator(folder);
    // The mirror pass's listing of the folder, when it kept one; the folder's own otherwise.
    std::optional<std::vector<TSearchRec>> listed;
    const std::vector<TSearchRec>* entries = nullptr;
    if (state.Listings) {
        const auto kept = state.Listings->find(prefix);
        if (kept != state.Listings->end())
            entries = &kept->second;
    }
    if (!entries) {
        listed = ListFolder(prefix);
        if (!listed)
            return;
        entries = &*listed;
    }
    for (const TSearchRec& entry : *entries) {
        const std::string source = prefix + entry.Name;
        view.KeepAlive(source);
        if (LeftOut(state, source, root, entry.Name, entry.IsFolder()))
            continue;
        if (entry.IsFolder()) {
            if (SameFile(source, target))
                continue;  // the Upload folder being written
            CheckWindowsName(source, entry.Name);  // met here only if it came after the mirror pass
            WalkPackFiles(state, view, source, root, target, onFile);
            continue;
        }
        if (entry.Name == state.UpdaterName)
            continue;
        CheckWindowsName(source, entry.Name);
        // target is the Upload folder: the mirror path without asking for the working directory.
        const std::string below = PathBelow(source, root);
        onFile(TPackItem{source, IncludeTrailingSeparator(target) + below + ".zip",
                         InListCodePage(source, entry.Name, state.CodePage),
                         InListCodePage(source, ListPath(below), state.CodePage), entry.Size, true, entry.Time,
                         entry.Attr});
    }
}

void PackFolder(TBuildState& state, IBuildView& view, orvzip::TOrvZip& zip, const std::string& folder,
                const std::string& root, const std::string& target, const std::string& flag,
                const TPackSettings& settings)
{
    const std::string listPath = IncludeTrailingSeparator(target) + kUpdateListName;
    const auto commit = [&](const TPackItem& item, const TPackOutcome& outcome) {
        AppendToUpdateList(listPath,
                           {FileLine(state.LineIndex, item.Listed, outcome.Crc, outcome.ArchiveSize, flag)});
        CountPacked(state.Report, item.Size, outcome);
        advanceProgress(view);
        CheckedIncrement(state.LineIndex);
    };
    if (settings.Jobs <= 1) {
        WalkPackFiles(state, view, folder, root, target,
                  [&](TPackItem&& item) { commit(item, PackItem(zip, item, settings.Reuse)); });
        return;
    }
    // The lines of the files done next, appended as one group: once written, the progress
    // and the numbering advance for each, as one at a time.
    const auto commitGroup = [&](const std::vector<std::pair<const TPackItem*, TPackOutcome>>& done) {
        std::vector<std::string> lines;
        std::int32_t index = state.LineIndex;
        for (const auto& [item, outcome] : done) {
            lines.push_back(FileLine(index, item->Listed, outcome.Crc, outcome.ArchiveSize, flag));
            if (index == std::numeric_limits<std::int32_t>::max())
                break;  // its number ends the build below, once its line is written
            ++index;
        }
        AppendToUpdateList(listPath, lines);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            CountPacked(state.Report, done[i].first->Size, done[i].second);
            advanceProgress(view);
            CheckedIncrement(state.LineIndex);
        }
    };
    // The walk first (names and sizes only), then the packing; a walk that fails part-way still
    // packs and lists the files before the failure, which comes first in walk order.
    std::vector<TPackItem> items;
    std::exception_ptr walkError;
    try {
        WalkPackFiles(state, view, folder, root, target, [&](TPackItem&& item) { items.push_back(std::move(item)); });
    } catch (...) {
        walkError = std::current_exception();
    }
    TParallelPacker packer(settings.Jobs, settings.MemoryBudget, settings.Reuse, view, commitGroup);
    packer.PackAll(std::move(items));
    if (walkError)
        std::rethrow_exception(walkError);
}

}  // namespace tarnwick
