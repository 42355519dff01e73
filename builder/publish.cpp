// publish.cpp -- the order of a publish.
#include "builder/publish.h"

#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "builder/build_checks.h"
#include "builder/build_paths.h"
#include "builder/publish_target.h"
#include "builder/staged_set.h"
#include "builder/update_list.h"
#include "builder/update_list_reader.h"
#include "builder/upload_lock.h"
#include "runtime/codepage.h"
#include "runtime/compare.h"
#include "runtime/filesystem.h"
#include "runtime/folder_lock.h"

namespace tarnwick {
namespace {

// One archive of the local list: where it is here and where it goes.
struct TArchiveToSend {
    std::string Local;   // native path
    std::string Remote;  // below the target, "/" between folders
    std::int64_t Size = 0;
    std::string Temporary;
};

// The list's path in the file system's names, "/" between folders; nothing when the code page
// cannot read it.
std::optional<std::string> remotePath(const std::string& listed, int codePage)
{
    const auto native = FromCodePage(listed, codePage);
    if (!native)
        return std::nullopt;
    return WithSlashes(*native);
}

std::string temporaryBeside(const std::string& remote, unsigned number)
{
    const std::string folder = TargetFolderOf(remote);
    return folder.empty() ? TemporaryName(number) : folder + "/" + TemporaryName(number);
}

}  // namespace

TPublishReport Publish(const std::string& upload, IPublishTarget& target, const TPublishOptions& options,
                       const std::function<void(const std::string&, std::int64_t, std::int64_t, std::int64_t,
                                                std::int64_t)>& onFile)
{
    TPublishReport report;
    // A build changing the set while it is published would send a mixed one.
    const auto lock = LockUploadFolder(upload, false);

    // (1) The local set, as tarnwick-verify checks it on disk.
    report.LocalCheck = VerifyLocalSet(upload, options.CodePage);
    if (!report.LocalCheck.Problems.empty())
        return report;
    const std::string listPath = IncludeTrailingSeparator(upload) + kUpdateListName;
    const TUpdateListContents local = ReadUpdateListFile(listPath);

    // (2) What the target holds: its list (read with the same rules) and its archives.
    std::map<std::string, TListedArchive> before;  // folded list path -> the target's line
    if (const auto text = target.ReadFile(kUpdateListName, kTargetListLimit))
        for (TListedArchive& line : ParseUpdateList(*text).Archives)
            before.emplace(AsciiLowerCase(line.Path), std::move(line));

    std::vector<TArchiveToSend> toSend;
    std::set<std::string> now;
    for (const TListedArchive& line : local.Archives) {
        now.insert(AsciiLowerCase(line.Path));
        const auto native = FromCodePage(line.Path, options.CodePage);
        if (!native)
            throw EBuildError("\"" + Printable(line.Path) + "\": code page " + std::to_string(options.CodePage) +
                              " cannot read its name.");
        TArchiveToSend archive{IncludeTrailingSeparator(upload) + NativeFromList(*native) + ".zip",
                               WithSlashes(*native) + ".zip", 0, {}};
        const auto here = FindPath(archive.Local);
        archive.Size = here ? here->Size : 0;
        const auto there = target.Look(archive.Remote);
        const auto listed = before.find(AsciiLowerCase(line.Path));
        const bool same = there && here && there->Size == here->Size &&
                          (!target.KeepsTimes() || (there->UnixTime && there->UnixTime == ModificationUnixTime(archive.Local))) &&
                          (listed == before.end() ||
                           (listed->second.Crc == line.Crc && listed->second.Size == line.Size));
        if (same)
            report.Unchanged.push_back(archive.Remote);
        else
            toSend.push_back(std::move(archive));
    }
    std::int64_t bytes = 0;
    for (const TArchiveToSend& archive : toSend)
        bytes += archive.Size;
    if (options.DryRun) {
        for (const TArchiveToSend& archive : toSend)
            report.Uploaded.push_back(archive.Remote);
        report.BytesSent = bytes;
        report.ListSent = true;
        if (options.Prune)
            for (const auto& [folded, line] : before)
                if (!now.count(folded))
                    if (const auto remote = remotePath(line.Path, options.CodePage))
                        report.Deleted.push_back(*remote + ".zip");
        return report;
    }

    // Temporary files of an interrupted publish go first.
    std::set<std::string> listedFolders{""};
    for (const TArchiveToSend& archive : toSend)
        listedFolders.insert(TargetFolderOf(archive.Remote));
    for (const std::string& remote : report.Unchanged)
        listedFolders.insert(TargetFolderOf(remote));
    for (const auto& [folded, line] : before)
        if (const auto remote = remotePath(line.Path, options.CodePage))
            listedFolders.insert(TargetFolderOf(*remote));
    for (const std::string& leftover : target.Leftovers({listedFolders.begin(), listedFolders.end()})) {
        target.Delete(leftover);
        report.LeftoversRemoved.push_back(leftover);
    }

    // (3) The archives under temporary names, several at once.
    unsigned counter = 0;
    for (TArchiveToSend& archive : toSend)
        archive.Temporary = temporaryBeside(archive.Remote, counter++);
    std::set<std::string> folders;
    for (const TArchiveToSend& archive : toSend)
        if (const std::string folder = TargetFolderOf(archive.Remote); !folder.empty() && folders.insert(folder).second)
            target.MakeFolders(folder);
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::exception_ptr failure;
    std::int64_t filesDone = 0;
    std::int64_t bytesDone = 0;
    const auto work = [&] {
        for (;;) {
            const std::size_t i = next++;
            if (i >= toSend.size())
                return;
            {
                std::lock_guard guard(mutex);
                if (failure)
                    return;
            }
            try {
                target.Send(toSend[i].Local, toSend[i].Temporary);
                std::lock_guard guard(mutex);
                ++filesDone;
                bytesDone += toSend[i].Size;
                if (onFile)
                    onFile(toSend[i].Remote, filesDone, static_cast<std::int64_t>(toSend.size()), bytesDone, bytes);
            } catch (...) {
                std::lock_guard guard(mutex);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    {
        std::vector<std::thread> workers;
        const int jobs = std::max(1, std::min<int>(options.Jobs, static_cast<int>(toSend.size())));
        for (int i = 0; i < jobs; ++i)
            workers.emplace_back(work);
        for (std::thread& worker : workers)
            worker.join();
    }
    if (failure) {
        // Nothing was switched: the players' set is the one it was; the temporary files go.
        for (const TArchiveToSend& archive : toSend) {
            try {
                target.Delete(archive.Temporary);
            } catch (...) {
            }
        }
        std::rethrow_exception(failure);
    }

    // (4) Every archive over its final name, (5) then the list.
    for (const TArchiveToSend& archive : toSend) {
        target.Rename(archive.Temporary, archive.Remote);
        report.Uploaded.push_back(archive.Remote);
    }
    report.BytesSent = bytes;
    const std::string listTemporary = temporaryBeside(kUpdateListName, counter++);
    target.Send(listPath, listTemporary);
    target.Rename(listTemporary, kUpdateListName);
    report.ListSent = true;

    if (options.Prune) {
        std::set<std::string> emptied;
        for (const auto& [folded, line] : before) {
            if (now.count(folded))
                continue;
            const auto remote = remotePath(line.Path, options.CodePage);
            if (!remote)
                continue;
            target.Delete(*remote + ".zip");
            report.Deleted.push_back(*remote + ".zip");
            for (std::string folder = TargetFolderOf(*remote); !folder.empty(); folder = TargetFolderOf(folder))
                emptied.insert(folder);
        }
        // Deepest first: a folder left empty goes, one that holds anything stays.
        for (auto it = emptied.rbegin(); it != emptied.rend(); ++it)
            if (target.RemoveEmptyFolder(*it))
                report.Deleted.push_back(*it + "/");
    }
    return report;
}

}  // namespace tarnwick
