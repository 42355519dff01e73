// walk.cpp -- the walk of the chosen folder and the rules it applies.
#include "builder/walk.h"

#include <limits>
#include <map>
#include <optional>

#include "builder/build_checks.h"
#include "runtime/names.h"
#include "runtime/printable.h"
#include "updatelist/list_paths.h"
#include "builder/build_view.h"
#include "builder/upload_scan.h"
#include "runtime/checked.h"
#include "runtime/filesystem.h"
#include "runtime/interruption.h"
#include "runtime/name_order.h"

namespace tarnwick {
namespace {

// Walks one chosen folder depth first, in name order. It collects mirror folders and pack items
// into walk_, and it gathers refusals instead of stopping at the first. The reference members
// point at the caller's objects, so a TWalker must not outlive the call that made it.
class TWalker {
public:
    TWalker(TBuildState& state, IBuildView& view, const std::string& root, const std::string& upload,
            const TUploadScan& uploadScan, bool followLinks, const std::string& followLinksHow)
        : state_(state), view_(view), root_(root), upload_(upload), uploadScan_(uploadScan), followLinks_(followLinks),
          followLinksHow_(followLinksHow)
    {
    }

    TWalk Run()
    {
        // A missing root gives an empty walk: no folders, no files, and state.UpdaterFound left
        // untouched.
        if (EntryKindOf(root_) == TEntryKind::None)
            return {};  // no folder, no updater
        const auto realRoot = RealPath(root_);
        const auto rootId = FileIdentity(root_);
        if (!realRoot || !rootId)
            raiseUnlisted(root_, errcode::kPathNotFound);
        realRoot_ = *realRoot;
        // This stays empty when the Upload folder has no identity (for example, it does not exist
        // yet). An empty value never equals a folder's identity in visit.
        uploadId_ = FileIdentity(upload_);
        // The root is recorded before descending. A link inside the tree that leads back to the
        // root is then refused as a folder met a second time.
        walked_[*rootId] = root_;
        folder(root_, true);
        // This runs only after the whole tree is walked, so every refusal is known before anything
        // is reported.
        raiseRefusals();
        return std::move(walk_);
    }

private:
    [[noreturn]] static void raiseUnlisted(const std::string& path, int error)
    {
        // An error code of 0 means the failure came with no code, so access denied is reported in
        // its place.
        RaiseAbout(path, EInOutError(error != 0 ? error : errcode::kAccessDenied));
    }

    void folder(const std::string& path, bool top)
    {
        const std::string prefix = IncludeTrailingSeparator(path);
        int error = 0;
        auto entries = ListFolder(prefix, &error);
        if (!entries)
            raiseUnlisted(path, error);
        // NTFS's order on every file system: the same tree gives the same list everywhere.
        SortInNameOrder(*entries, [](const TSearchRec& entry) -> const std::string& { return entry.Name; });
        // This is per folder. The first name in sort order to claim a case-folded spelling keeps
        // it, and every later name with the same folding is refused, naming the first.
        std::map<std::string, std::string> folded;  // names of this folder, folded, as listed
        for (const TSearchRec& entry : *entries) {
            const std::string full = prefix + entry.Name;
            view_.KeepAlive(full);
            // This is outside the try, so an interruption is not caught here and is not counted as
            // a refusal.
            ThrowIfInterrupted();
            try {
                // A refusal thrown for a subfolder's own mirror or identity skips its whole
                // subtree. Refusals inside the subtree are caught by the nested folder call
                // instead.
                visit(full, entry, top, folded);
            } catch (const EBuildError& refusal) {
                // Every refusal of the tree is told in one run; the entry is left and the walk
                // goes on, and the build stops at the end with nothing written.
                if (refusals_.size() < kMaxRefusalsShown)
                    refusals_.emplace_back(refusal.what());
                // Every refusal is counted, even though only the first kMaxRefusalsShown messages
                // are kept.
                ++refusalCount_;
            }
        }
    }

    void visit(const std::string& full, const TSearchRec& entry, bool top, std::map<std::string, std::string>& folded)
    {
        // An entry that could not be examined has unknown folderness. It is skipped only when the
        // exclusions leave it out both as a file and as a folder.
        if (!entry.Examined()) {
            // Left out whatever it is, it needs no look; otherwise it cannot be judged.
            if (LeftOut(state_, full, root_, entry.Name, false) && LeftOut(state_, full, root_, entry.Name, true))
                return;
            if (entry.Link && (entry.ExamineError == errcode::kFileNotFound || entry.ExamineError == errcode::kPathNotFound))
                raiseMissingTarget(full);
            RaiseAbout(full, EInOutError(entry.ExamineError));
        }
        // Excluded entries skip every later check, so a left-out name may break Windows or
        // code-page rules.
        if (LeftOut(state_, full, root_, entry.Name, entry.IsFolder())) {
            excluded(full, entry);
            return;
        }
        CheckWindowsName(full, entry.Name);
        // This converts the name for the list and refuses a name the list's code page cannot hold.
        // A file at the top that is not the updater is listed by its path instead; see file.
        const std::string listedName = InListCodePage(full, entry.Name, state_.CodePage);
        const auto [same, fresh] = folded.emplace(FoldedName(entry.Name), entry.Name);
        if (!fresh)
            throw EBuildError("\"" + Printable(full) + "\" cannot be packed: Windows cannot hold it beside \"" +
                              Printable(same->second) + "\", whose name differs from it only in letter case.");
        // The length is checked against the Upload folder too, because the mirror and archive
        // paths are built there.
        CheckPathLength(full, root_, entry.IsFolder(), upload_);
        std::optional<TFileId> id;
        if (entry.IsFolder()) {
            // The identity is needed both to spot the Upload folder and to catch a folder reached
            // twice.
            if (!(id = FileIdentity(full)))
                RaiseAbout(full, EInOutError(errcode::kPathNotFound));
            // The Upload folder is skipped only after its name and length checks, without a mirror
            // or a count.
            if (id == uploadId_)
                return;  // the Upload folder being written, when the chosen folder holds it
        }
        std::string resolved;
        // For a folder link, only checkLink's refusals matter. The walk enters it by its own path,
        // and the resolved target is used only for files.
        if (entry.Link)
            resolved = checkLink(full);
        if (entry.IsFolder())
            subFolder(full, *id);
        else
            file(full, entry, listedName, top, resolved);
    }

    // Nothing when the walk refused nothing; the one refusal as it is; else all of them (the
    // first kMaxRefusalsShown) in one error.
    void raiseRefusals()
    {
        if (refusalCount_ == 0)
            return;
        if (refusalCount_ == 1)
            throw EBuildError(refusals_.front());
        // Example: 1500 refusals give this heading, the first 1000 messages each on its own line,
        // then "... and 500 more".
        std::string text = std::to_string(refusalCount_) + " entries of the chosen folder cannot be packed; nothing "
                                                            "was written:";
        for (const std::string& refusal : refusals_)
            text += "\n  " + refusal;
        if (refusalCount_ > refusals_.size())
            text += "\n  ... and " + std::to_string(refusalCount_ - refusals_.size()) + " more";
        throw EBuildError(text);
    }

    void excluded(const std::string& full, const TSearchRec& entry)
    {
        // Report may be null, in which case nothing is recorded. Folders get a trailing "/" so
        // they are told apart from files.
        if (state_.Report && ReportedAsExcluded(full, root_, entry.Name, entry.IsFolder())) {
            ++state_.Report->Excluded;
            state_.Report->ExcludedPaths.push_back(PatternPath(full, root_) + (entry.IsFolder() ? "/" : ""));
        }
    }

    [[noreturn]] static void raiseMissingTarget(const std::string& full)
    {
        throw EBuildError("\"" + Printable(full) + "\" is a link to a missing file; remove the link or put back "
                                                   "what it points at.",
                          full);
    }

    // Where the link leads, once it may be followed.
    std::string checkLink(const std::string& full)
    {
        // RealPath failing is taken as a missing target, the same refusal as a dangling link met
        // in visit.
        const auto real = RealPath(full);
        if (!real)
            raiseMissingTarget(full);
        // Both sides are real paths, so a link to another place inside the root passes. With
        // followLinks, any target that exists is accepted.
        if (!followLinks_ && !PathWithin(*real, realRoot_))
            throw EBuildError("\"" + Printable(full) + "\" is a link to \"" + Printable(*real) +
                                  "\", outside the chosen folder; the build packs only what lies inside it, unless "
                                  "links out of it are to be followed (" + followLinksHow_ + ").",
                              full);
        return *real;
    }

    void subFolder(const std::string& full, const TFileId& id)
    {
        const std::string mirror = upload_ + kPathDelim + PathBelow(full, root_);
        // Nothing or a real folder at the mirror path passes through the default case. A link, a
        // file or anything else is refused before the subtree is walked.
        switch (uploadScan_.KindOf(mirror)) {
        case TEntryKind::Link:
            throw EBuildError("\"" + Printable(mirror) + "\" is a link; the build writes only into real folders "
                              "under the Upload folder, never through a link.");
        case TEntryKind::File:
        case TEntryKind::Other:
            throw EBuildError("\"" + Printable(mirror) + "\" is a file where the build mirrors the folder \"" +
                              Printable(full) + "\".");
        default:
            break;
        }
        // The identity is recorded before recursing, so a loop of links back to an ancestor is
        // caught on its way down.
        const auto [first, fresh] = walked_.emplace(id, full);
        if (!fresh)
            throw EBuildError("\"" + Printable(full) + "\" leads to the folder already met as \"" +
                              Printable(first->second) + "\"; a folder reached a second way (a link to it, or a "
                              "loop of links) would be packed twice.");
        // This is pushed before recursing, which keeps each mirror folder after its parent in
        // Folders.
        walk_.Folders.push_back(mirror);
        folder(full, false);
    }

    void file(const std::string& full, const TSearchRec& entry, const std::string& listedName, bool top,
              const std::string& resolved)
    {
        const bool updater = entry.Name == state_.UpdaterName;
        // The namesake is dropped before the size check and the count, so it can neither be
        // refused nor counted.
        if (updater && !top)
            return;  // only the updater at the top is the updater; a namesake deeper down is left out
        // The limit is 2147483647 bytes. A file of exactly 2147483648 bytes is refused.
        if (entry.Size > std::numeric_limits<std::int32_t>::max())
            throw EBuildError("\"" + Printable(full) + "\" cannot be packed: it holds " + std::to_string(entry.Size) +
                              " bytes, and an update set holds files below 2 GiB (2147483648 bytes).");
        const std::string below = PathBelow(full, root_);
        // The updater is listed by its bare name; every other file is listed by ListPath of its
        // path below the root, in the list's code page. The archive goes to the mirror path with
        // ".zip" appended.
        TPackItem item{full, upload_ + kPathDelim + below + ".zip", listedName,
                       updater ? listedName : InListCodePage(full, ListPath(below), state_.CodePage),
                       entry.Size, true, entry.Time, entry.Attr, entry.Stamp};
        // This is empty unless the entry is a link, in which case it holds the real target to read
        // from.
        item.Open = resolved;
        // Only a regular file at the archive path keeps ArchiveThere as set above. Nothing, or a
        // link, counts as no archive. A folder or anything else is refused.
        switch (uploadScan_.KindOf(item.ZipPath)) {
        case TEntryKind::None:
        case TEntryKind::Link:
            item.ArchiveThere = false;
            break;
        case TEntryKind::File:
            break;
        default:
            throw EBuildError("\"" + Printable(item.ZipPath) + "\" is a folder where the build writes the archive of \"" +
                              Printable(full) + "\".");
        }
        // Counting happens only after every check on the file has passed. The top-level updater is
        // included.
        CheckedIncrement(state_.FileCount);
        if (updater) {
            state_.UpdaterFound = true;
            // The updater is kept apart from Files, so it is never packed among them.
            walk_.Updater = std::move(item);
        } else {
            walk_.Files.push_back(std::move(item));
        }
    }

    TBuildState& state_;
    IBuildView& view_;
    const std::string& root_;
    const std::string& upload_;
    const TUploadScan& uploadScan_;
    const bool followLinks_;
    const std::string& followLinksHow_;
    std::string realRoot_;
    std::optional<TFileId> uploadId_;
    std::map<TFileId, std::string> walked_;  // real folders entered, with the path first met
    // This caps only the stored messages; refusalCount_ still counts every refusal.
    static constexpr std::size_t kMaxRefusalsShown = 1000;
    std::vector<std::string> refusals_;
    std::size_t refusalCount_ = 0;
    TWalk walk_;
};

}  // namespace

TWalk WalkChosenFolder(TBuildState& state, IBuildView& view, const std::string& root, const std::string& upload,
                       const TUploadScan& uploadScan, bool followLinks, const std::string& followLinksHow)
{
    // The walker is a temporary, so its references to the caller's strings last exactly as long as
    // the walk does.
    return TWalker(state, view, root, upload, uploadScan, followLinks, followLinksHow).Run();
}

TWalk CheckAndWalk(TBuildState& state, IBuildView& view, const std::string& chosen, const std::string& upload,
                   const TUploadScan& uploadScan, const std::string& serverAddress, const TBuildOptions& options,
                   std::string* listedServer)
{
    CheckListText("updater name", state.UpdaterName);
    CheckListText("server address", serverAddress);
    // The address is converted like an entry name, with a label standing where a path would be. A
    // character the code page cannot hold is refused the same way.
    const std::string listed = InListCodePage("Server address " + serverAddress, serverAddress, state.CodePage);
    if (listedServer)
        *listedServer = listed;
    // Exclusions are loaded even when chosen is empty, so state.Exclusions is always set after a
    // call that returns.
    state.Exclusions = LoadExclusions(chosen, state.UpdaterName, options.Exclude);
    // An empty chosen folder gives an empty walk and leaves state.UpdaterFound untouched.
    if (chosen.empty())
        return {};
    // The chosen folder is checked against the Upload folder before the walk, so nothing is walked
    // when it fails.
    CheckOutsideUpload(chosen, upload);
    return WalkChosenFolder(state, view, chosen, upload, uploadScan, options.FollowLinks, options.FollowLinksHow);
}

}  // namespace tarnwick
