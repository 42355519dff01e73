// publish_plan.h -- what a publish will do, decided from what is known before anything is sent:
// the local set, the target's list and what the target holds at each archive's place. A pure
// function, so that every case of "send or leave" is a line of a table in its test.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "publish/target.h"
#include "updatelist/update_list_reader.h"

namespace tarnwick {

// One archive of the local set.
struct TLocalArchive {
    TListedArchive Line;                    // its line of the local list
    std::string Local;                      // its file here (native path)
    std::string Remote;                     // below the target, "/" between folders
    std::int64_t Size = 0;                  // of the file here
    std::optional<std::int64_t> UnixTime;   // of the file here
};

struct TPublishPlan {
    std::vector<const TLocalArchive*> ToSend;  // in the list's order
    std::vector<std::string> Unchanged;        // remote paths
    std::vector<std::string> ToDelete;         // with prune: archives the target's list names and the new one does not
    std::vector<std::string> Folders;          // every folder the set and the target's list name, "" first
    std::int64_t Bytes = 0;                    // of the archives to send
};

// An archive is left unsent only when the target holds a regular file at its place of the same
// size, with the same modification time where the target keeps times, and the target's list
// gives the same CRC and size as the local one: where it names the file, and always where the
// target keeps no times. thereByRemote holds
// what the target has at each local archive's remote path (none: nothing there). Paths of the
// target's list that the code page cannot read are left alone. switchedSinceList holds the
// remote paths an interrupted publish was switching after the target's list was written: which
// of them it switched nobody knows, so each is sent again.
TPublishPlan PlanPublish(const std::vector<TLocalArchive>& local, const std::vector<TListedArchive>& targetList,
                         const std::map<std::string, TTargetFile>& thereByRemote, bool keepsTimes, bool prune,
                         int codePage, const std::set<std::string>& switchedSinceList = {});

// The remote path of a list's path ("\" between folders, the list's code page) with ".zip":
// nothing when the code page cannot read it.
std::optional<std::string> RemoteArchivePath(const std::string& listPath, int codePage);

}  // namespace tarnwick
