// publish_place.cpp -- publishing's policy over the target primitives.
#include "publish/publish_place.h"

#include <algorithm>
#include <map>

#include "runtime/printable.h"
#include "updatelist/temporary_names.h"
#include "runtime/parallel_run.h"

namespace tarnwick {

const std::string& TPublishPlace::checked(const std::string& path) const
{
    // A leading or trailing slash is refused outright; an empty path stays allowed and stands for
    // the target's own folder, since the part loop below needs a non-empty path.
    bool bad = !path.empty() && (path.front() == '/' || path.back() == '/');
    for (const char c : path)
        bad = bad || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    // Walks the parts between slashes. Because start may equal size, a trailing slash still yields
    // a final empty part. For example, "a/../b" checks "a", then "..", and stops there as bad.
    for (std::size_t start = 0; !bad && start <= path.size() && !path.empty();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        bad = part.empty() || part == "." || part == "..";
        start = end + 1;
    }
    if (bad)
        throw ETargetError(TTargetFault::Denied, target_.Where(""),
                           "\"" + Printable(path) + "\" cannot be published: a path with a control character or an "
                           "empty, \".\" or \"..\" part");
    return path;
}

std::optional<TTargetFile> TPublishPlace::Look(const std::string& path) { return target_.Stat(checked(path)); }

std::optional<std::string> TPublishPlace::Read(const std::string& path, std::int64_t maxBytes)
{
    return target_.ReadFile(checked(path), maxBytes);
}

std::vector<std::optional<TTargetFile>> TPublishPlace::LookMany(const std::vector<std::string>& paths)
{
    // Every path is checked before the batch goes out, so one bad path throws before any request
    // reaches the target.
    for (const std::string& path : paths)
        checked(path);
    return target_.StatMany(paths);
}

void TPublishPlace::ListAhead(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders)
        if (!folder.empty())
            checked(folder);
    target_.ListAhead(folders);
}

// The mutex is released around target_.MakeRoot. rootMade_ is set only after that call returns, so
// a MakeRoot that throws leaves the flag false and the next call tries again.
void TPublishPlace::makeRoot()
{
    {
        std::lock_guard guard(mutex_);
        if (rootMade_)
            return;
    }
    target_.MakeRoot();
    std::lock_guard guard(mutex_);
    rootMade_ = true;
}

void TPublishPlace::refuseNotFolder(const std::string& folder) const
{
    throw ETargetError(TTargetFault::Denied, target_.Where(folder), "not a folder; publishing writes only into real folders.");
}

void TPublishPlace::MakeFolders(const std::string& folder) { MakeFolders(std::vector<std::string>{folder}, 1); }

void TPublishPlace::MakeFolders(const std::vector<std::string>& folders, int connections)
{
    if (folders.empty())
        return;
    // What is missing, by depth: a folder's parent is always a level before it.
    std::map<std::size_t, std::set<std::string>> byDepth;
    for (const std::string& folder : folders) {
        checked(folder);
        std::lock_guard guard(mutex_);
        // Builds each ancestor prefix in turn. For "a/b/c", find from end+1 gives "a" at depth 0,
        // "a/b" at depth 1 and "a/b/c" at depth 2. Prefixes already in made_ are skipped, and an
        // empty folder adds nothing.
        for (std::size_t end = 0, depth = 0; !folder.empty() && end != std::string::npos; ++depth) {
            end = folder.find('/', end + 1);
            const std::string part = folder.substr(0, end);
            if (!made_.count(part))
                byDepth[depth].insert(part);
        }
    }
    // The root goes first so that every depth-0 folder has its parent.
    makeRoot();
    // Each top folder's tree goes to one connection whole, parents before children, in one
    // request to the target: a target that sends them together makes a deep tree in about one
    // round trip, and one that makes them one by one meets every parent first.
    std::map<std::string, std::vector<std::string>> byTop;
    // byDepth iterates in ascending depth, so each top folder's list holds parents before
    // children.
    for (const auto& [depth, parts] : byDepth)
        for (const std::string& part : parts)
            byTop[part.substr(0, part.find('/'))].push_back(part);
    // One share per tree, capped at connections (at least 1). With 5 trees and 3 connections there
    // are 3 shares; with nothing missing there are none and nothing is sent.
    std::vector<std::vector<std::string>> shares(
        std::min<std::size_t>(byTop.size(), static_cast<std::size_t>(std::max(1, connections))));
    // Trees are dealt greedily, in name order, to whichever share holds the fewest folders so far.
    for (auto& [top, tree] : byTop) {
        auto smallest = std::min_element(shares.begin(), shares.end(),
                                         [](const auto& a, const auto& b) { return a.size() < b.size(); });
        smallest->insert(smallest->end(), tree.begin(), tree.end());
    }
    RunInParallel(shares.size(), connections, [&](std::size_t share) {
        std::vector<std::string>& mine = shares[share];
        // By depth again: trees joined in one share keep every parent before its children.
        std::stable_sort(mine.begin(), mine.end(), [](const std::string& a, const std::string& b) {
            // Depth is the count of slashes. Stable sorting keeps each tree's own order among
            // folders of equal depth.
            return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
        });
        const std::vector<bool> made = target_.MakeFolderMany(mine);
        // A short outcome list counts as a failure. The first failure throws, naming that folder,
        // before this share's folders are recorded.
        for (std::size_t i = 0; i < mine.size(); ++i)
            if (i >= made.size() || !made[i])
                refuseNotFolder(mine[i]);
        std::lock_guard guard(mutex_);
        // Recorded so later calls, such as Send for each file of one folder, ask the target
        // nothing for them.
        made_.insert(mine.begin(), mine.end());
    });
}

void TPublishPlace::Send(const std::string& localFile, const std::string& path)
{
    // A path at the root gives folder "", which makes only the root.
    MakeFolders(TargetFolderOf(checked(path)));
    target_.Put(localFile, path);
}

std::optional<std::string> TPublishPlace::SendAndReadBack(const std::string& localFile, const std::string& path,
                                                          std::int64_t maxBytes)
{
    MakeFolders(TargetFolderOf(checked(path)));
    return target_.PutAndReadBack(localFile, path, maxBytes);
}

void TPublishPlace::SendMany(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::vector<std::pair<std::string, std::string>> checkedFiles;
    for (const auto& [localFile, path] : files) {
        // Each path is checked and its folders made, one file at a time, before any data goes in
        // the single PutMany.
        MakeFolders(TargetFolderOf(checked(path)));
        checkedFiles.emplace_back(localFile, path);
    }
    target_.PutMany(checkedFiles);
}

void TPublishPlace::RenameMany(const std::vector<std::pair<std::string, std::string>>& renames)
{
    for (const auto& [from, to] : renames) {
        checked(from);
        checked(to);
    }
    // A missing outcome or any outcome other than Done is redone through Rename. Rename either
    // succeeds with its fallback or throws with its message.
    const std::vector<TRenamed> outcomes = target_.RenameOverMany(renames);
    for (std::size_t i = 0; i < renames.size(); ++i)
        if (i >= outcomes.size() || outcomes[i] != TRenamed::Done)
            Rename(renames[i].first, renames[i].second);
}

void TPublishPlace::Rename(const std::string& from, const std::string& to)
{
    TRenamed outcome = target_.RenameOver(checked(from), checked(to));
    // The fallback runs only when a regular file stands at to. If Stat finds nothing there, Exists
    // falls through to the refusal below.
    if (outcome == TRenamed::Exists && target_.Stat(to)) {
        // A target that cannot rename over a file: the old one goes first. Between the two steps
        // the name is missing for a moment; it is never a temporary file's.
        target_.Remove(to);
        outcome = target_.RenameOver(from, to);
    }
    switch (outcome) {
    case TRenamed::Done:
        return;
    case TRenamed::NotFound:
        throw ETargetError(TTargetFault::NotFound, target_.Where(to),
                           "the file sent as " + TargetNameOf(from) + " is not there to be renamed");
    case TRenamed::Exists:
    case TRenamed::Denied:
        break;
    }
    // Reached for Denied, and for Exists when no file was found at to or the second rename still
    // met one.
    throw ETargetError(TTargetFault::Denied, target_.Where(to), "the server refused to rename " + TargetNameOf(from) + " over it");
}

void TPublishPlace::Delete(const std::string& path) { target_.Remove(checked(path)); }

void TPublishPlace::DeleteOwn(const std::string& path) { target_.RemoveOwn(checked(path)); }

void TPublishPlace::DeleteQuietly(const std::vector<std::string>& paths)
{
    // Any throw, a bad path included, falls back to deleting one at a time. There a bad path
    // throws inside Delete and is passed over. False outcomes from RemoveMany do not trigger the
    // fallback.
    try {
        for (const std::string& path : paths)
            checked(path);
        target_.RemoveMany(paths);
        return;
    } catch (...) {
    }
    for (const std::string& path : paths) {
        try {
            Delete(path);
        } catch (...) {
        }
    }
}

bool TPublishPlace::RemoveEmptyFolder(const std::string& folder)
{
    const bool removed = target_.RemoveFolder(checked(folder));
    if (removed) {
        std::lock_guard guard(mutex_);
        // Forgotten, so a later MakeFolders asks the target to make it again.
        made_.erase(folder);
    }
    return removed;
}

std::vector<std::string> TPublishPlace::Leftovers(const std::vector<std::string>& folders)
{
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        // "" is passed unchecked as the target's own folder. A folder with no listing adds
        // nothing, and found names are joined to their folder with "/".
        const auto names = target_.ListFiles(folder.empty() ? folder : checked(folder));
        if (!names)
            continue;
        for (const std::string& name : *names)
            if (IsTemporaryName(name))
                found.push_back(folder.empty() ? name : folder + "/" + name);
    }
    return found;
}

}  // namespace tarnwick
