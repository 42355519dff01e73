// publish_place.h -- the policy of publishing over a target's primitives, written once for every
// target: paths checked before they reach a server, folders made from the root down, a rename
// over a file where the target cannot do it in one step, the bounds and the words of messages.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "publish/target.h"

namespace tarnwick {

class TPublishPlace {
public:
    explicit TPublishPlace(IPublishTarget& target) : target_(target) {}

    std::string Where(const std::string& path) const { return target_.Where(path); }
    bool KeepsTimes() const { return target_.KeepsTimes(); }

    // The regular file at path; nothing when there is none.
    std::optional<TTargetFile> Look(const std::string& path);
    // The file at path, at most maxBytes of it (more raises ETargetError); nothing when none.
    std::optional<std::string> Read(const std::string& path, std::int64_t maxBytes);
    // Several at once, as the target looks at them together.
    std::vector<std::optional<TTargetFile>> LookMany(const std::vector<std::string>& paths);
    // The folders' listings read ahead where the target can (IPublishTarget::ListAhead).
    void ListAhead(const std::vector<std::string>& folders);
    // The folder and those above it, the target's own first; a file or a link where a folder
    // goes is refused, naming it.
    void MakeFolders(const std::string& folder);
    // The folders and those above them a level at a time, each level's spread over up to
    // connections at once and made together on each: over a distant link a level costs about
    // one round trip, not one per folder.
    void MakeFolders(const std::vector<std::string>& folders, int connections);
    // localFile to path as a new file, its folders made first.
    void Send(const std::string& localFile, const std::string& path);
    // localFile to path as Send sends it, then what the target holds there read back (at most
    // maxBytes; nothing when none).
    std::optional<std::string> SendAndReadBack(const std::string& localFile, const std::string& path,
                                               std::int64_t maxBytes);
    // Several files as Send sends each ((local file, path) pairs), together where the target can.
    void SendMany(const std::vector<std::pair<std::string, std::string>>& files);
    // from over to, in one step where the target can; else the old file goes first.
    void Rename(const std::string& from, const std::string& to);
    // Several renames as Rename does each, together where the target can; one that did not go
    // through at once is done again on its own, with Rename's fallbacks and words.
    void RenameMany(const std::vector<std::pair<std::string, std::string>>& renames);
    // The regular file at path, when there is one.
    void Delete(const std::string& path);
    // The file at path that this publish wrote or read there itself (IPublishTarget::RemoveOwn).
    void DeleteOwn(const std::string& path);
    // Each of them as Delete deletes it, together where the target can; should that fail, one
    // at a time, each failure passed over: what a publish that stops leaves behind it.
    void DeleteQuietly(const std::vector<std::string>& paths);
    bool RemoveEmptyFolder(const std::string& folder);
    // The temporary files interrupted publishes left in folders ("" the target's own).
    std::vector<std::string> Leftovers(const std::vector<std::string>& folders);

private:
    // The path as the primitives take it; ETargetError when it cannot go to any target (a
    // line break would end an FTP command, an empty or dot part would leave the folder).
    const std::string& checked(const std::string& path) const;
    void makeRoot();
    void refuseNotFolder(const std::string& folder) const;

    IPublishTarget& target_;
    std::mutex mutex_;
    bool rootMade_ = false;
    std::set<std::string> made_;  // folders known to be there
};

}  // namespace tarnwick
