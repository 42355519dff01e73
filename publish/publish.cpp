// publish.cpp -- the order of a publish: the plan, then its execution over the target's policy.
#include "publish/publish.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>

#include "runtime/names.h"
#include "runtime/printable.h"
#include "updatelist/list_paths.h"
#include "updatelist/temporary_names.h"
#include "runtime/parallel_run.h"
#include "publish/target_lock.h"
#include "publish/publish_place.h"
#include "publish/publish_plan.h"
#include "publish/target.h"
#include "updatelist/update_list.h"
#include "updatelist/update_list_reader.h"
#include "builder/build_state.h"
#include "builder/upload_lock.h"
#include "runtime/codepage.h"
#include "runtime/filesystem.h"
#include "runtime/folder_lock.h"
#include "runtime/interruption.h"
#include "runtime/step_pause.h"
#include "runtime/stream.h"
#include "runtime/sysinfo.h"

namespace tarnwick {
namespace {

std::string temporaryBeside(const std::string& remote, unsigned number)
{
    const std::string folder = TargetFolderOf(remote);
    return folder.empty() ? TemporaryName(number) : folder + "/" + TemporaryName(number);
}

// What arrived under a temporary name holds the local file's size; else the server did not
// store it whole (a full disk, a quota, a broken server) and it must not be switched in.
void checkArrived(const TPublishPlace& place, const std::optional<TTargetFile>& there, const std::string& temporary,
                  const std::string& remote, std::int64_t size, const char* consequence)
{
    if (!there || there->Size != size)
        throw ETargetError(TTargetFault::InOut, place.Where(remote),
                           "the server holds " + (there ? std::to_string(there->Size) + " bytes" : std::string("nothing")) +
                               " of the " + std::to_string(size) + " sent as " + TargetNameOf(temporary) + "; " +
                               consequence);
}

// What arrived as temporary (bound for remote), as the target read it back: it must be exactly
// expected (else otherBytes is the error).
void checkReadBack(const TPublishPlace& place, const std::optional<std::string>& there, const std::string& temporary,
                   const std::string& remote, const std::string& expected, const char* consequence,
                   const std::string& otherBytes)
{
    if (!there || there->size() != expected.size())
        checkArrived(place, there ? std::optional<TTargetFile>(TTargetFile{static_cast<std::int64_t>(there->size()), {}})
                                  : std::nullopt,
                     temporary, remote, static_cast<std::int64_t>(expected.size()), consequence);
    if (*there != expected)
        throw ETargetError(TTargetFault::InOut, place.Where(remote), otherBytes);
}

// text under the temporary name, bound for remote: sent and read back, it must be what was
// sent (small, and what a later run trusts), else otherBytes is the error. The rename is the
// caller's.
void sendTextAs(TPublishPlace& place, const std::string& temporary, const std::string& remote, const std::string& text,
                const std::string& otherBytes)
{
    const std::string local = CreateUniqueTempFile(GetTempFolder());
    if (local.empty())
        throw ETargetError(TTargetFault::InOut, place.Where(remote), "no temporary file can be made for it here");
    try {
        {
            TFileStream out(local, FileMode::Create);
            out.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
            out.Close();
        }
        checkReadBack(place, place.SendAndReadBack(local, temporary, kTargetListLimit), temporary, remote, text,
                      "nothing was switched", otherBytes);
    } catch (...) {
        DeleteFile(local);
        throw;
    }
    DeleteFile(local);
}

// The remote paths an interrupted publish recorded as being switched.
// The paths the record of a switch cut short names; nothing when the record is there but is not
// one (a server that stored something else): then it proves nothing about any archive.
std::optional<std::set<std::string>> readSwitchRecord(TPublishPlace& place)
{
    std::set<std::string> paths;
    if (const auto text = place.Read(kSwitchRecordName, kTargetListLimit)) {
        for (const char c : *text)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n')
                return std::nullopt;
        std::size_t start = 0;
        while (start < text->size()) {
            std::size_t end = text->find('\n', start);
            if (end == std::string::npos)
                end = text->size();
            if (end > start)
                paths.insert(text->substr(start, end - start));
            start = end + 1;
        }
    }
    return paths;
}

// The local list's archives with where they are here and where they go.
std::vector<TLocalArchive> localArchives(const std::string& upload, const TUpdateListContents& list, int codePage)
{
    std::vector<TLocalArchive> archives;
    for (const TListedArchive& line : list.Archives) {
        const auto native = FromCodePage(line.Path, codePage);
        if (!native)
            throw EBuildError("\"" + Printable(line.Path) + "\": code page " + std::to_string(codePage) +
                              " cannot read its name.");
        TLocalArchive archive{line, IncludeTrailingSeparator(upload) + NativeFromList(*native) + ".zip",
                              WithSlashes(*native) + ".zip", 0, std::nullopt};
        if (const auto here = FindPath(archive.Local))
            archive.Size = here->Size;
        archive.UnixTime = ModificationUnixTime(archive.Local);
        archives.push_back(std::move(archive));
    }
    return archives;
}

// The archives to send in groups that travel together (SFTP keeps a group's requests in flight
// on one session, and each group costs its round trips): as few groups as there are transfers
// at once, of about equal bytes, unless that makes a group of more than kBatchFiles archives or
// kBatchBytes; an archive larger than that goes alone. --timeout bounds the transfer of a group,
// a few MiB.
constexpr std::size_t kBatchFiles = 512;
constexpr std::int64_t kBatchBytes = 8 << 20;

std::vector<std::vector<std::size_t>> batchesOf(const std::vector<const TLocalArchive*>& files, int jobs)
{
    std::vector<std::vector<std::size_t>> batches;
    std::vector<std::size_t> rest;
    std::int64_t restBytes = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i]->Size > kBatchBytes) {
            batches.push_back({i});
        } else {
            rest.push_back(i);
            restBytes += files[i]->Size;
        }
    }
    if (rest.empty())
        return batches;
    const auto atLeast = [](std::int64_t all, std::int64_t each) { return static_cast<std::size_t>((all + each - 1) / each); };
    const std::size_t groups = std::min(rest.size(), std::max({static_cast<std::size_t>(std::max(1, jobs)),
                                                               atLeast(static_cast<std::int64_t>(rest.size()), kBatchFiles),
                                                               atLeast(restBytes, kBatchBytes)}));
    const std::size_t perGroup = atLeast(static_cast<std::int64_t>(rest.size()), static_cast<std::int64_t>(groups));
    // The largest first, each to the group with the fewest bytes that has room.
    std::stable_sort(rest.begin(), rest.end(), [&](std::size_t a, std::size_t b) { return files[a]->Size > files[b]->Size; });
    std::vector<std::vector<std::size_t>> shares(groups);
    std::vector<std::int64_t> bytes(groups, 0);
    for (std::size_t i : rest) {
        std::size_t best = groups;
        for (std::size_t g = 0; g < groups; ++g)
            if (shares[g].size() < perGroup && (best == groups || bytes[g] < bytes[best]))
                best = g;
        shares[best].push_back(i);
        bytes[best] += files[i]->Size;
    }
    // Each group in the set's order, as its files are named while they travel.
    for (std::vector<std::size_t>& share : shares) {
        std::sort(share.begin(), share.end());
        batches.push_back(std::move(share));
    }
    return batches;
}

}  // namespace

std::optional<TVerifyProblem> LocalServerProblem(const std::string& upload)
{
    const TUpdateListContents list = ReadUpdateListFile(IncludeTrailingSeparator(upload) + kUpdateListName);
    if (!list.Server || !IsLoopbackHost(*list.Server))
        return std::nullopt;
    return TVerifyProblem{kUpdateListName, "the list sends players to the server " + *list.Server +
                                               ", which is their own machine, not this set's server: build again "
                                               "with --server ADDRESS (or server = ADDRESS under [build] in "
                                               "tarnwick.ini); --allow-local-server publishes it as it is"};
}

bool IsLoopbackHost(const std::string& host)
{
    std::string name;
    for (char c : host)
        name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    const std::string suffix = ".localhost";
    if (name == "localhost" || (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0))
        return true;
    if (name == "::1" || name == "0:0:0:0:0:0:0:1" || name == "::" || name == "0.0.0.0")
        return true;
    // 127.0.0.0/8 in dotted decimal.
    if (name.rfind("127.", 0) != 0)
        return false;
    int dots = 1;
    for (std::size_t i = 4; i < name.size(); ++i) {
        if (name[i] == '.')
            ++dots;
        else if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return dots == 3 && name.back() != '.' && name.find("..") == std::string::npos;
}

namespace {

using TOnFile = std::function<void(const std::string&, std::int64_t, std::int64_t, std::int64_t, std::int64_t)>;

// What one publish carries from step to step on its target.
struct TTargetRun {
    TTargetRun(TPublishPlace& place, unsigned counter) : Place(place), Counter(counter) {}

    TPublishPlace& Place;
    TPublishPlan Plan;
    std::set<std::string> SwitchedBefore;  // the switch record an interrupted publish left
    std::vector<std::string> Temporary;    // the name each archive to send travels under
    std::vector<std::vector<std::size_t>> Batches;
    unsigned Counter = 0;  // the next temporary name's number: this run's own, from a random start
    std::optional<std::string> ListThere;  // the target's list as it was read, when there was one
    // The record of the switch and the list, sent and checked under these names with the
    // archives; renamed first and last. None when there is nothing new to record, or nothing to
    // switch at all.
    std::optional<std::string> RecordTemporary;
    std::optional<std::string> ListTemporary;
};

// The archives the switch will have touched once it ends: those an interrupted switch may have
// and those this one sends.
std::set<std::string> switchedNow(const TTargetRun& run)
{
    std::set<std::string> paths = run.SwitchedBefore;
    for (const TLocalArchive* archive : run.Plan.ToSend)
        paths.insert(archive->Remote);
    return paths;
}

// What the target holds: its list (read with the same rules as the local one), its archives,
// the record of a switch cut short; and from them the plan.
void lookAtTarget(TTargetRun& run, const std::vector<TLocalArchive>& local, const TPublishOptions& options)
{
    TPublishPlace& place = run.Place;
    std::vector<TListedArchive> before;
    // A list that cannot be read as a list (a server that stored zeros, a file edited by hand)
    // proves nothing, not even that the archives beside it are what their size and time say:
    // every archive is sent, and prune finds nothing it named.
    bool proofLost = false;
    // The list and the switch record are read at once, and the target's own folder listed
    // beside them where the target reads listings ahead (each costs its round trips; the
    // updater's archive is always in that folder, so its listing is wanted either way).
    std::optional<std::optional<std::set<std::string>>> record;
    RunInParallel(3, options.Jobs, [&](std::size_t i) {
        if (i == 0)
            run.ListThere = place.Read(kUpdateListName, kTargetListLimit);
        else if (i == 1)
            record = readSwitchRecord(place);
        else
            place.ListAhead({""});
    });
    if (run.ListThere) {
        TUpdateListContents read = ParseUpdateList(*run.ListThere);
        proofLost = !read.Problems.empty();
        if (!proofLost)
            before = std::move(read.Archives);
    }
    // So does a record of a switch cut short that cannot be read: which archives it named is lost.
    if (!*record)
        proofLost = true;
    else
        run.SwitchedBefore = **record;
    // Looked at over the transfers' connections at once: each folder's listing costs its round
    // trips, which a distant server makes the larger part of an unchanged publish.
    // A folder's archives are looked at by one connection, so that its listing is read once.
    std::map<std::string, TTargetFile> there;
    std::mutex thereMutex;
    std::map<std::string, std::vector<std::size_t>> byFolder;
    for (std::size_t i = 0; i < local.size(); ++i)
        byFolder[TargetFolderOf(local[i].Remote)].push_back(i);
    const std::vector<std::pair<std::string, std::vector<std::size_t>>> lookups(byFolder.begin(), byFolder.end());
    const auto lookAtFolder = [&](std::size_t f) {
        for (std::size_t i : lookups[f].second)
            if (const auto file = place.Look(local[i].Remote)) {
                std::lock_guard guard(thereMutex);
                there.emplace(local[i].Remote, *file);
            }
    };
    // The folders' listings read ahead, together, a share on each connection (where the target
    // can: each costs its round trips, which a distant server makes the larger part of an
    // unchanged publish); a target that cannot reads each as it is looked in. Into a target
    // without a list (a new one, most likely) the target's own folder is looked in first (the
    // map's first): what its listing shows spares the folders it does not hold a listing of
    // their own.
    std::size_t first = 0;
    if (!proofLost && !run.ListThere && !lookups.empty() && lookups[0].first.empty())
        lookAtFolder(first++);
    if (!proofLost && lookups.size() > first) {
        const std::size_t shares =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(1, options.Jobs)), lookups.size() - first);
        RunInParallel(shares, options.Jobs, [&](std::size_t s) {
            std::vector<std::string> folders;
            for (std::size_t f = first + s; f < lookups.size(); f += shares)
                folders.push_back(lookups[f].first);
            place.ListAhead(folders);
        });
    }
    RunInParallel(proofLost ? 0 : lookups.size() - first, options.Jobs, [&](std::size_t f) { lookAtFolder(first + f); });
    run.Plan = PlanPublish(local, before, there, place.KeepsTimes(), options.Prune, options.CodePage, run.SwitchedBefore);
    // What prune will delete is looked at now, so that a path the target cannot reach safely (a
    // link on its way) stops the publish before anything is sent.
    for (const std::string& remote : run.Plan.ToDelete)
        place.Look(remote);
}

// Sums the progress of every target's transfers into one: each file as it arrives (onFile, with
// the files and bytes arrived of all), and the bytes as they leave with the largest file in
// flight (options.OnProgress).
class TProgressOfAll {
public:
    TProgressOfAll(const TOnFile& onFile, const TPublishOptions& options, std::int64_t files, std::int64_t bytes,
                   bool named)
        : onFile_(onFile), onProgress_(options.OnProgress), named_(named)
    {
        step_.Files = files;
        step_.Bytes = bytes;
    }

    // A group of files sets off to place: its largest is shown as the one in flight.
    void Started(const TPublishPlace& place, const std::string& path, std::int64_t size)
    {
        std::lock_guard guard(mutex_);
        inFlight_.emplace(size, shown(place, path));
    }
    void Arrived(const TPublishPlace& place, const std::string& path, std::int64_t size, bool largestOfGroup)
    {
        std::lock_guard guard(mutex_);
        ++step_.FilesDone;
        arrived_ += size;
        if (largestOfGroup)
            if (const auto it = inFlight_.find({size, shown(place, path)}); it != inFlight_.end())
                inFlight_.erase(it);
        if (onFile_)
            onFile_(shown(place, path), step_.FilesDone, step_.Files, arrived_, step_.Bytes);
        tell();
    }
    // Bytes of file data have left for a target (retries count again: the figure is kept
    // between what arrived and all).
    void Sent(std::int64_t bytes)
    {
        std::lock_guard guard(mutex_);
        sent_ += bytes;
        tell();
    }

private:
    std::string shown(const TPublishPlace& place, const std::string& path) const
    {
        return named_ ? place.Where(path) : path;
    }
    void tell()
    {
        if (!onProgress_)
            return;
        step_.BytesDone = std::clamp(sent_, arrived_, step_.Bytes);
        step_.Current = inFlight_.empty() ? std::string() : inFlight_.rbegin()->second;
        onProgress_("sending", step_);
    }

    const TOnFile& onFile_;
    const std::function<void(const std::string&, const TProgressStep&)>& onProgress_;
    bool named_;
    std::mutex mutex_;
    TProgressStep step_;
    std::int64_t arrived_ = 0, sent_ = 0;
    std::multiset<std::pair<std::int64_t, std::string>> inFlight_;
};

// The archives under temporary names, several at once, then each checked; on any failure
// nothing is switched and the temporary files go.
void sendUnderTemporaryNames(TTargetRun& run, const std::string& listPath, const TPublishOptions& options,
                             TProgressOfAll& progress)
{
    TPublishPlace& place = run.Place;
    const TPublishPlan& plan = run.Plan;
    std::vector<std::string> folders;
    for (const TLocalArchive* archive : plan.ToSend) {
        run.Temporary.push_back(temporaryBeside(archive->Remote, run.Counter++));
        folders.push_back(TargetFolderOf(archive->Remote));
    }
    // The record of the switch, when it names anything new, and the list, unless the target
    // holds this very list and every archive it names (then nothing is switched at all).
    const std::set<std::string> switching = switchedNow(run);
    std::string record;
    for (const std::string& path : switching)
        record += path + "\n";
    const std::string list = ReadWholeFile(listPath, kTargetListLimit);
    if (switching != run.SwitchedBefore) {
        run.RecordTemporary = temporaryBeside(kSwitchRecordName, run.Counter++);
        run.Temporary.push_back(*run.RecordTemporary);
    }
    if (!switching.empty() || run.ListThere != list) {
        run.ListTemporary = temporaryBeside(kUpdateListName, run.Counter++);
        run.Temporary.push_back(*run.ListTemporary);
    }
    run.Batches = batchesOf(plan.ToSend, options.Jobs);
    try {
        // The record and the list travel while the folders are made (on the connections the two
        // leave free): only their renames wait for the archives, and each send costs its round
        // trips.
        RunInParallel(3, options.Jobs, [&](std::size_t task) {
            if (task == 0)
                place.MakeFolders(folders, std::max(1, options.Jobs - 2));
            else if (task == 1 && run.RecordTemporary)
                sendTextAs(place, *run.RecordTemporary, kSwitchRecordName, record,
                           "what the server holds as " + *run.RecordTemporary + " is not what was sent; nothing was switched");
            else if (task == 2 && run.ListTemporary)
                sendTextAs(place, *run.ListTemporary, kUpdateListName, list,
                           "the list read back from the server is not the one sent as " + *run.ListTemporary +
                               "; nothing was switched");
        });
        RunInParallel(run.Batches.size(), options.Jobs, [&](std::size_t b) {
            ThrowIfInterrupted();
            std::vector<std::pair<std::string, std::string>> files;
            std::size_t largest = run.Batches[b].front();
            for (std::size_t i : run.Batches[b]) {
                files.emplace_back(plan.ToSend[i]->Local, run.Temporary[i]);
                if (plan.ToSend[i]->Size > plan.ToSend[largest]->Size)
                    largest = i;
            }
            progress.Started(place, plan.ToSend[largest]->Remote, plan.ToSend[largest]->Size);
            place.SendMany(files);
            for (std::size_t i : run.Batches[b])
                progress.Arrived(place, plan.ToSend[i]->Remote, plan.ToSend[i]->Size, i == largest);
            PauseAtStep("sent");
        });
        // Every archive is checked before any is switched, a group's at once. Not while others
        // are still arriving: a target that reads a folder's listing once would read it early.
        RunInParallel(run.Batches.size(), options.Jobs, [&](std::size_t b) {
            std::vector<std::string> sentAs;
            for (std::size_t i : run.Batches[b])
                sentAs.push_back(run.Temporary[i]);
            const auto there = place.LookMany(sentAs);
            for (std::size_t k = 0; k < sentAs.size(); ++k) {
                const std::size_t i = run.Batches[b][k];
                checkArrived(place, there[k], run.Temporary[i], plan.ToSend[i]->Remote, plan.ToSend[i]->Size,
                             "nothing was switched");
            }
        });
        ThrowIfInterrupted();
    } catch (...) {
        // Nothing was switched: the players' set is the one it was; the temporary files go.
        const TInterruptionDeferred cleaning;
        place.DeleteQuietly(run.Temporary);
        try {
            throw;
        } catch (const EInterrupted&) {
            throw EInterrupted("interrupted before anything was switched: the players' set is the one it was, and "
                               "this publish's temporary files and its lock were removed");
        }
    }
}

// Every archive over its final name, then the list. Once begun this runs to its end (a second
// interruption still ends the program): switching takes a moment, and stopping halfway would
// leave a list that names archives of the other set. What is being switched is recorded first,
// for a run that is killed all the same.
void switchIn(TTargetRun& run, const TPublishOptions& options, TPublishReport& report)
{
    TPublishPlace& place = run.Place;
    const TPublishPlan& plan = run.Plan;
    std::optional<TInterruptionDeferred> switching;
    switching.emplace();
    if (run.RecordTemporary)
        place.Rename(*run.RecordTemporary, kSwitchRecordName);
    // The archives' renames in any order, over the transfers' connections at once: only the list
    // must come after them all.
    RunInParallel(run.Batches.size(), options.Jobs, [&](std::size_t b) {
        std::vector<std::pair<std::string, std::string>> renames;
        for (std::size_t i : run.Batches[b])
            renames.emplace_back(run.Temporary[i], plan.ToSend[i]->Remote);
        place.RenameMany(renames);
    });
    for (const TLocalArchive* archive : plan.ToSend)
        report.Uploaded.push_back(archive->Remote);
    report.BytesSent = plan.Bytes;
    // A target that holds this very list, every archive it names and no switch cut short has
    // nothing to switch: the list was not sent again.
    if (!run.ListTemporary)
        return;
    place.Rename(*run.ListTemporary, kUpdateListName);
    report.ListSent = true;
    // The list now tells the truth about every archive it names. The record there is the one
    // this publish wrote, or the one it read.
    if (!switchedNow(run).empty())
        place.DeleteOwn(kSwitchRecordName);
    switching.reset();
}

// With prune, what the previous list named and the new one does not; then the folders that
// left empty, deepest first (one that holds anything stays).
void prune(TTargetRun& run, TPublishReport& report)
{
    std::set<std::string> emptied;
    for (const std::string& remote : run.Plan.ToDelete) {
        if (InterruptionRequested())
            throw EInterrupted("interrupted after the new set was switched in; --prune did not finish (the next "
                               "publish with --prune completes it)");
        run.Place.Delete(remote);
        report.Deleted.push_back(remote);
        for (std::string folder = TargetFolderOf(remote); !folder.empty(); folder = TargetFolderOf(folder))
            emptied.insert(folder);
    }
    for (auto it = emptied.rbegin(); it != emptied.rend(); ++it)
        if (run.Place.RemoveEmptyFolder(*it))
            report.Deleted.push_back(*it + "/");
}

}  // namespace

namespace {

// Each target's step, run on all targets at once; a target whose step fails keeps its error
// and the others go on to the end of theirs. Whether all succeeded.
template <typename Step>
bool onEveryTarget(std::vector<TTargetPublish>& targets, const std::vector<std::size_t>& which, Step&& step)
{
    RunInParallel(which.size(), static_cast<int>(which.size()), [&](std::size_t k) {
        try {
            step(which[k]);
        } catch (...) {
            targets[which[k]].Error = std::current_exception();
        }
    });
    for (std::size_t i : which)
        if (targets[i].Error)
            return false;
    return true;
}

bool interruptedAnywhere(const std::vector<TTargetPublish>& targets)
{
    for (const TTargetPublish& target : targets) {
        if (!target.Error)
            continue;
        try {
            std::rethrow_exception(target.Error);
        } catch (const EInterrupted&) {
            return true;
        } catch (...) {
        }
    }
    return false;
}

}  // namespace

TPublishTogetherReport PublishTogether(const std::string& upload, const std::vector<IPublishTarget*>& targetsGiven,
                                       const TPublishOptions& options, const TOnFile& onFile)
{
    TPublishTogetherReport together;
    // A build changing the set while it is published would send a mixed one.
    const auto lock = LockUploadFolder(upload, false);

    // (1) The local set: its list as tarnwick-verify reads it, every archive it names there with
    // its listed size. The archives to send are checked in full once the plans name them.
    together.LocalCheck = VerifyLocalSetShallow(upload, options.CodePage);
    if (!together.LocalCheck.Problems.empty())
        return together;
    const std::string listPath = IncludeTrailingSeparator(upload) + kUpdateListName;
    const TUpdateListContents localList = ReadUpdateListFile(listPath);
    const std::vector<TLocalArchive> local = localArchives(upload, localList, options.CodePage);

    std::vector<TTargetPublish>& targets = together.Targets;
    std::vector<std::unique_ptr<TPublishPlace>> places;
    std::vector<TTargetRun> runs;
    std::vector<std::size_t> all;
    for (IPublishTarget* target : targetsGiven) {
        all.push_back(targets.size());
        targets.emplace_back();
        places.push_back(std::make_unique<TPublishPlace>(*target));
        runs.emplace_back(*places.back(), std::random_device{}());
    }

    // One publish per target: every target's lock is held from before its list is read until
    // the end, so that two runs never sweep or switch each other's files; a target that is busy
    // stops the whole publish before anything is changed anywhere. A dry run takes none.
    std::vector<std::optional<TTargetLock>> locks(targets.size());
    if (!options.DryRun) {
        for (std::size_t i : all) {
            try {
                locks[i].emplace(*targetsGiven[i], *places[i], options.BreakLock);
            } catch (...) {
                targets[i].Error = std::current_exception();
                break;
            }
        }
        if (!together.Succeeded())
            return together;
    }

    // (2) What each target holds, and its plan.
    if (!onEveryTarget(targets, all, [&](std::size_t i) {
            lookAtTarget(runs[i], local, options);
            targets[i].Report.Unchanged = runs[i].Plan.Unchanged;
        })) {
        if (interruptedAnywhere(targets))
            throw EInterrupted();
        return together;
    }
    // What will be sent anywhere, inflated and checked on every core: a damaged archive stops
    // the publish before anything is sent. Those the targets hold already were checked for
    // presence and size.
    std::set<const TLocalArchive*> toSend;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    for (const TTargetRun& run : runs) {
        toSend.insert(run.Plan.ToSend.begin(), run.Plan.ToSend.end());
        files += static_cast<std::int64_t>(run.Plan.ToSend.size());
        bytes += run.Plan.Bytes;
    }
    std::vector<const TListedArchive*> sending;
    for (const TLocalArchive* archive : toSend)
        sending.push_back(&archive->Line);
    TOnProgress checking;
    if (options.OnProgress)
        checking = [&](const TProgressStep& step) { options.OnProgress("checking", step); };
    VerifyArchivesInFull(upload, sending, options.CodePage, std::max(1, ProcessorCount()), together.LocalCheck, checking);
    if (!together.LocalCheck.Problems.empty())
        return together;
    if (options.DryRun) {
        for (std::size_t i : all) {
            for (const TLocalArchive* archive : runs[i].Plan.ToSend)
                targets[i].Report.Uploaded.push_back(archive->Remote);
            targets[i].Report.BytesSent = runs[i].Plan.Bytes;
            targets[i].Report.ListSent = true;
            targets[i].Report.Deleted = runs[i].Plan.ToDelete;
        }
        return together;
    }

    // Temporary files of an interrupted publish go first; (3) then the archives under
    // temporary names, to every target at once. A failure anywhere switches nothing anywhere:
    // every target's temporary files go.
    TProgressOfAll progress(onFile, options, files, bytes, targets.size() > 1);
    struct TMetersTakenOff {
        const std::vector<IPublishTarget*>& Targets;
        ~TMetersTakenOff()
        {
            for (IPublishTarget* target : Targets)
                target->SetOnBytesSent({});
        }
    } metersTakenOff{targetsGiven};
    for (IPublishTarget* target : targetsGiven)
        target->SetOnBytesSent([&progress](std::int64_t bytes) { progress.Sent(bytes); });
    const bool sent = onEveryTarget(targets, all, [&](std::size_t i) {
        for (const std::string& leftover : places[i]->Leftovers(runs[i].Plan.Folders)) {
            places[i]->Delete(leftover);
            targets[i].Report.LeftoversRemoved.push_back(leftover);
        }
        sendUnderTemporaryNames(runs[i], listPath, options, progress);
    });
    if (!sent) {
        const TInterruptionDeferred cleaning;
        for (std::size_t i : all)
            if (!targets[i].Error)
                places[i]->DeleteQuietly(runs[i].Temporary);
        if (interruptedAnywhere(targets))
            throw EInterrupted("interrupted before anything was switched: the players' set is the one it was" +
                               std::string(targets.size() > 1 ? " on every target" : "") +
                               ", and this publish's temporary files and its lock" + (targets.size() > 1 ? "s" : "") +
                               " were removed");
        return together;
    }

    // (4) Every target's archives switched in with its list last, one target after the other;
    // once begun this goes on to the last list. A target that fails there stops the switches:
    // those after it keep their set and lose their temporary files, which the next run sends
    // again.
    {
        const TInterruptionDeferred switching;
        for (std::size_t i : all) {
            try {
                switchIn(runs[i], options, targets[i].Report);
                targets[i].Switched = true;
            } catch (...) {
                targets[i].Error = std::current_exception();
                for (std::size_t j = i + 1; j < targets.size(); ++j)
                    places[j]->DeleteQuietly(runs[j].Temporary);
                return together;
            }
        }
    }
    // (5) Prune, on each target.
    for (std::size_t i : all) {
        try {
            prune(runs[i], targets[i].Report);
        } catch (const EInterrupted&) {
            throw;
        } catch (...) {
            targets[i].Error = std::current_exception();
        }
    }
    // A stop asked while switching waited for the lists: the publish is complete, and says it
    // was stopped all the same.
    if (InterruptionRequested())
        throw EInterrupted("interrupted while switching: the switch went on to its end, and the new list is in place");
    return together;
}

bool TPublishTogetherReport::Succeeded() const
{
    for (const TTargetPublish& target : Targets)
        if (target.Error)
            return false;
    return true;
}

TPublishReport Publish(const std::string& upload, IPublishTarget& target, const TPublishOptions& options,
                       const TOnFile& onFile)
{
    TPublishTogetherReport together = PublishTogether(upload, {&target}, options, onFile);
    if (together.Targets.empty() || !together.LocalCheck.Problems.empty()) {
        TPublishReport report;
        report.LocalCheck = std::move(together.LocalCheck);
        return report;
    }
    if (together.Targets[0].Error)
        std::rethrow_exception(together.Targets[0].Error);
    TPublishReport report = std::move(together.Targets[0].Report);
    report.LocalCheck = std::move(together.LocalCheck);
    return report;
}

}  // namespace tarnwick
