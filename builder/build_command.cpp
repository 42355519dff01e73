// build_command.cpp -- the Build command (Btn_BuildClick).
#include "builder/build_command.h"

#include <set>
#include <utility>

#include "builder/build_checks.h"
#include "runtime/names.h"
#include "builder/build_paths.h"
#include "builder/pack_engine.h"
#include "builder/packing.h"
#include "builder/prune.h"
#include "builder/reuse.h"
#include "builder/staged_set.h"
#include "builder/upload_lock.h"
#include "builder/upload_scan.h"
#include "updatelist/update_list.h"
#include "updatelist/update_list_reader.h"
#include "builder/walk.h"
#include "runtime/checked.h"
#include "runtime/filesystem.h"
#include "runtime/folder_lock.h"
#include "runtime/sysinfo.h"
#include "zip/OrvZip.h"

namespace tarnwick {

// Report is cleared because it may point at a report local to RunBuildCommand, which must not be
// reached after that call returns. LineIndex starts again at 1.
void ResetBuildState(TBuildState& state)
{
    state.FileCount = 0;
    state.UpdaterFound = false;
    state.LineIndex = 1;
    state.Exclusions.reset();
    state.Report = nullptr;
}

TBuildResult RunBuildCommand(IBuildView& view, orvzip::TOrvZip& zip, TBuildState& state, const TBuildOptions& options,
                             TBuildReport* report)
{
    state.CodePage = options.CodePage;
    TBuildReport ownReport;
    state.Report = report ? report : &ownReport;
    *state.Report = TBuildReport{};
    try {
        const std::string serverAddress = view.ServerAddressText();
        state.UpdaterName = view.UpdaterNameText();
        view.SetFolderTreeEnabled(false);
        const std::string chosen = view.SelectedFolderPath();
        const std::string upload = options.Upload.empty() ? UploadFolderPath() : options.Upload;
        // A second build of the same Upload folder stops here, before it has looked at anything.
        std::unique_ptr<TFolderLock> lock = LockUploadFolder(upload, false);
        // Every refusal comes from here, before anything is written.
        const TUploadScan uploadScan = ScanUpload(upload);
        std::string listedServer;
        TWalk walk = CheckAndWalk(state, view, chosen, upload, uploadScan, serverAddress, options, &listedServer);
        if (!state.UpdaterFound) {
            // Nothing is packed and no list written; the mirror folders are made, as the walk
            // met them.
            if (!chosen.empty() && !lock)
                lock = LockUploadFolder(upload, true);
            if (lock) {
                TStagedSet mirrored(upload);
                MirrorFolders(walk, mirrored);
                mirrored.Commit();
            }
            state.Report->Files = state.FileCount;
            view.ShowMessage(state.UpdaterName + " was not found!");
            view.SetFolderTreeEnabled(true);
            ResetBuildState(state);
            return TBuildResult::brUpdaterNotFound;
        }

        if (!lock)
            lock = LockUploadFolder(upload, true);
        TStagedSet staged(upload);
        // Leftovers from an earlier build found by the scan are removed within the staged set
        // before new folders are mirrored into it.
        staged.RemoveLeftovers(uploadScan.Leftovers);
        MirrorFolders(walk, staged);
        // The mode's deflater for this build, on the caller's component and every worker's.
        state.Report->Compression = options.Compression;
        const int libdeflateLevel = LibdeflateLevelFor(options.Compression);
        // The destructor puts the component's previous level back on every exit, including an
        // exception, because it runs during unwinding before the catch below.
        struct TLevelKept {
            orvzip::TOrvZip& Zip;
            int Before;
            ~TLevelKept() { Zip.SetLibdeflateLevel(Before); }
        } levelKept{zip, zip.LibdeflateLevel()};
        zip.SetLibdeflateLevel(libdeflateLevel);
        // Listed archives are noted only for the quick reuse check. A full repack ignores them,
        // and a checksum check compares contents instead.
        if (!options.Repack && !options.Checksum)
            NoteListedArchives(walk, IncludeTrailingSeparator(upload) + kUpdateListName);
        TPackSettings packing;
        // Repack wins over Checksum: with both set, nothing is reused.
        packing.Reuse = options.Repack ? TReuseCheck::None : options.Checksum ? TReuseCheck::Checksum : TReuseCheck::Quick;
        packing.LibdeflateLevel = libdeflateLevel;
        // A Jobs of 0 or less means one job per processor. The result is always kept within
        // 1..kMaxJobs, so a count of 64 on a larger kMaxJobs stays 64.
        packing.Jobs = std::clamp(options.Jobs > 0 ? options.Jobs : ProcessorCount(), 1, kMaxJobs);
        packing.MemoryBudget = options.MaxMemory > 0 ? options.MaxMemory : DefaultMemoryBudget();
        // What was packed and why is told once it is switched in.
        std::vector<std::pair<std::string, std::string>> packed;
        std::set<std::string> listedBefore;
        if (options.OnPacked) {
            listedBefore = ListedArchives(IncludeTrailingSeparator(upload) + kUpdateListName);
            packing.OnPacked = [&](const TPackItem& item, const std::string& why) {
                // A "new" archive whose listed name the previous list already held is reported as
                // "archive missing": the list named it but it was not found to reuse.
                packed.emplace_back(item.Source, why == "new" && listedBefore.count(item.Listed) ? "archive missing" : why);
            };
        }
        std::vector<std::string> lines{SelfLine()};
        PackUpdater(state, view, zip, walk.Updater, packing, staged, lines);
        // The updater is counted as one file already done, of its full size, before the folder's
        // files are packed.
        packing.Before.Files = packing.Before.FilesDone = 1;
        packing.Before.Bytes = packing.Before.BytesDone = walk.Updater.Size;
        // The misc lines get the file count without the updater, which was packed above.
        for (std::string& line : MiscLines(listedServer, view.ModifyHostChecked(), CheckedSub(state.FileCount, 1)))
            lines.push_back(std::move(line));
        view.SetProgressMax(state.FileCount);
        PackFolder(state, view, zip, walk.Files, view.CriticalChecked(), packing, staged, lines);

        // The new list beside the old, then the switch: archives first, the list last.
        const std::string listPath = IncludeTrailingSeparator(upload) + kUpdateListName;
        TTemporaryFile newList = staged.NewTemporaryFile(listPath);
        try {
            WriteUpdateList(*newList.Stream, lines);
            newList.Stream->Close();
        } catch (const std::exception& e) {
            staged.Discard(newList);
            // RaiseAbout always throws, so a list that failed to write is never staged.
            RaiseAbout(listPath, e);
        }
        staged.Stage(newList.Path, listPath);
        // OnPacked runs only after Commit, so a failed build reports no archives that never went
        // into place.
        staged.Commit();
        for (const auto& [source, why] : packed)
            options.OnPacked(source, why);

        if (options.Prune) {
            // Every walked file's listed name and the updater's are kept. Prune deletes only what
            // PruneCandidates returns outside this set.
            std::set<std::string> keep;
            for (const TPackItem& item : walk.Files)
                keep.insert(item.Listed);
            keep.insert(walk.Updater.Listed);
            DeletePruned(PruneCandidates(upload, chosen, keep, state.CodePage),
                         options.OnPruned ? options.OnPruned : [](const std::string&) {});
        }
        view.SetFolderTreeEnabled(true);
        state.Report->Files = state.FileCount;
        view.ShowMessage("Done! " + std::to_string(state.FileCount) + " files have been packed.");
        view.SetProgressPosition(0);
    } catch (...) {
        try {
            // A failure while re-enabling the tree is swallowed so that the original error is the
            // one rethrown.
            view.SetFolderTreeEnabled(true);
        } catch (...) {
        }
        ResetBuildState(state);
        throw;
    }
    ResetBuildState(state);
    return TBuildResult::brDone;
}

}  // namespace tarnwick
