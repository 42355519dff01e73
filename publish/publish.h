// publish.h -- a built set onto the place players download from, in an order that never shows
// them a mixed set: the local set checked first; then every archive the target lacks or holds
// differently sent under a temporary name in its final folder; when all have arrived, each
// renamed over its final name; the list last, sent and renamed the same way. An archive the
// target already holds is not sent again.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "runtime/progress.h"
#include "verify/set_verify.h"
#include "runtime/codepage.h"

namespace tarnwick {

class IPublishTarget;

struct TPublishOptions {
    int CodePage = DefaultListCodePage();
    int Jobs = 4;         // transfers at once
    bool Prune = false;   // then delete what the target's previous list named and the new one does not
    bool DryRun = false;  // send, switch and delete nothing; report what would be done
    bool BreakLock = false;  // remove the lock a killed publish left on the target first
    // Told how far the publish is by bytes, often and from any thread: Step "checking" while
    // the archives to send are checked in full here, "sending" while they travel (the bytes of
    // file data as they leave for all targets, the largest file in flight).
    std::function<void(const std::string& step, const TProgressStep&)> OnProgress;
};

// Whether host names this machine itself: localhost, 127.0.0.0/8, ::1, 0.0.0.0.
bool IsLoopbackHost(const std::string& host);
// The problem of a set whose list sends players to this machine (a loopback server, what a
// build given no server writes), for a publish to a target elsewhere; nothing when it does not.
// Raises the stream's errors when the list cannot be read.
std::optional<TVerifyProblem> LocalServerProblem(const std::string& upload);

struct TPublishReport {
    TVerifyResult LocalCheck;              // problems here: nothing was sent
    std::vector<std::string> Uploaded;     // paths below the target, "/" between folders
    std::vector<std::string> Unchanged;
    std::vector<std::string> Deleted;
    std::vector<std::string> LeftoversRemoved;
    std::int64_t BytesSent = 0;            // with DryRun: the bytes that would be sent
    bool ListSent = false;
};

// Publishes the set in the folder upload onto target, holding upload for the whole run as a
// build does. onFile is told of each file sent (its path, the files and bytes done of all).
// Raises EBuildError naming the file and where it goes for a failure while publishing: the
// players' set on the target is then the one it was, but for archives already switched in.
// A stop the user asks for (runtime/interruption.h) is noticed between files and during
// transfers: it raises EInterrupted saying what was switched, once the temporary files and the
// lock are removed. Switching, once begun, runs to the list.
TPublishReport Publish(const std::string& upload, IPublishTarget& target, const TPublishOptions& options,
                       const std::function<void(const std::string&, std::int64_t filesDone, std::int64_t files,
                                                std::int64_t bytesDone, std::int64_t bytes)>& onFile = {});

// One target's part in a publish onto several.
struct TTargetPublish {
    TPublishReport Report;     // what was sent, left and deleted there (LocalCheck aside)
    bool Switched = false;     // its list is the new one
    std::exception_ptr Error;  // why it failed; nothing when it did not
};

struct TPublishTogetherReport {
    TVerifyResult LocalCheck;  // problems here: nothing was sent anywhere
    std::vector<TTargetPublish> Targets;  // in the order given
    bool Succeeded() const;    // no target failed
};

// Publishes the set onto several targets as one: every target's lock taken (one that is busy
// stops all), each target planned, the archives sent to all at once and checked on all, and
// only then each target's archives switched in with its list last, one target after the
// other; prune last, on each. A failure before the switches leaves every target's set as it
// was; one during them stops the switches there (the targets before it hold the new set,
// those after it the old one, and the next run completes them). A target's failure is kept in
// its entry; a stop the user asks for raises EInterrupted as Publish does. onFile is told of
// every file sent anywhere (its path, the target's URL or folder before it when there are
// several), counting the files and bytes to all targets.
TPublishTogetherReport PublishTogether(
    const std::string& upload, const std::vector<IPublishTarget*>& targets, const TPublishOptions& options,
    const std::function<void(const std::string&, std::int64_t filesDone, std::int64_t files, std::int64_t bytesDone,
                             std::int64_t bytes)>& onFile = {});

// The longest list read from a target.
inline constexpr std::int64_t kTargetListLimit = 64 << 20;

// At the target's root while a publish switches archives in, until its list is in place: the
// archives it switches, one remote path a line. A publish interrupted there leaves it, and the
// next one takes none of those archives as unchanged on its list's word.
inline constexpr const char* kSwitchRecordName = "~tarnwick-switching.txt";

}  // namespace tarnwick
