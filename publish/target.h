// target.h -- what publishing asks of the place players download from. The targets
// themselves (a folder, FTP, SFTP) live in the network layer above. Paths are relative to the
// target's root with "/" between folders, in the names the target holds (the file system's).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/errors.h"
#include "runtime/interruption.h"

namespace tarnwick {

// Why a target failed, for the policy above it and for the words of the message.
enum class TTargetFault {
    NotFound,      // the path (or a folder on the way) is not there
    Denied,        // the server or the file system refused it
    LoginRefused,  // a wrong user name, password or key
    HostKey,       // the server's host key is unknown or has changed
    Certificate,   // the server's certificate does not verify
    Timeout,       // no answer within the time allowed
    Unreachable,   // no connection could be made
    TooLarge,      // more than the caller's bound
    Protocol,      // an answer that breaks the protocol
    Busy,          // another publish holds the target
    InOut,         // anything else
};

// The one error every target raises: its kind, where (a path or a URL) and what was said (the
// server's own text where there is one). The message reads "where: said".
class ETargetError : public Exception {
public:
    ETargetError(TTargetFault fault, const std::string& where, const std::string& said)
        : Exception(where + ": " + said), fault_(fault), where_(where), said_(said)
    {
    }
    TTargetFault Fault() const { return fault_; }
    const std::string& Where() const { return where_; }
    const std::string& Said() const { return said_; }

private:
    TTargetFault fault_;
    std::string where_;
    std::string said_;
};

// The folder of a target path ("" at the root) and its last part.
inline std::string TargetFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
inline std::string TargetNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What any server may hand back for one folder, the same for every protocol: past either
// bound the target raises ETargetError (TooLarge) naming the folder's URL, so that an endless
// or absurd reply never grows memory without end.
inline constexpr std::int64_t kMaxListingBytes = 64 << 20;  // a listing as sent
inline constexpr std::size_t kMaxFolderEntries = 1'000'000; // names in one folder
inline constexpr std::int64_t kMaxReplyBytes = 1 << 20;     // a server's replies to one command

struct TTargetFile {
    std::int64_t Size = 0;
    std::optional<std::int64_t> UnixTime;  // the modification time in seconds, when the target tells it
};

// How a rename over a final name went.
enum class TRenamed {
    Done,      // to is from now, in one step
    Exists,    // the target does not rename over a file, and one stands at to
    NotFound,  // from is not there
    Denied,    // refused for another reason
};

// The primitives a target offers. Each does one thing and tells what happened; the policy of a
// publish (the order, the fallbacks, the bounds, the words) lives above them, in TPublishPlace.
// Paths reach them checked: relative, "/" between folders, no empty part and no control
// character. Failures raise ETargetError.
class IPublishTarget {
public:
    virtual ~IPublishTarget() = default;

    // Where path is, for messages: a path or a URL.
    virtual std::string Where(const std::string& path) const = 0;
    // The regular file at path (never followed through a link); nothing when there is none or
    // something else stands there.
    virtual std::optional<TTargetFile> Stat(const std::string& path) = 0;
    // The names of the regular files in folder ("" the target's own); nothing when there is no
    // such folder.
    virtual std::optional<std::vector<std::string>> ListFiles(const std::string& folder) = 0;
    // The file at path, when it is at most maxBytes long (a longer one raises TooLarge without
    // being read whole); nothing when there is none.
    virtual std::optional<std::string> ReadFile(const std::string& path, std::int64_t maxBytes) = 0;
    // The target's own folder, and those above it that are missing.
    virtual void MakeRoot() = 0;
    // The folder, whose parent is there; true when it is a folder afterwards, false when
    // something else stands there (a file, a link).
    virtual bool MakeFolder(const std::string& folder) = 0;
    // The folder, in one step that only one caller can win: true when this call made it, false
    // when something stood there already. Locks are made of it.
    virtual bool MakeNewFolder(const std::string& folder) = 0;
    // Sends localFile to path as a new file (created or emptied), with localFile's modification
    // time where the protocol can set it.
    virtual void Put(const std::string& localFile, const std::string& path) = 0;
    virtual TRenamed RenameOver(const std::string& from, const std::string& to) = 0;
    // Put, then the file at path read back as ReadFile reads it: what the target holds. A target
    // whose protocol can read a file through the handle it wrote (SFTP) does both in one go.
    virtual std::optional<std::string> PutAndReadBack(const std::string& localFile, const std::string& path,
                                                      std::int64_t maxBytes)
    {
        Put(localFile, path);
        return ReadFile(path, maxBytes);
    }
    // Several files, each as Put sends it ((local file, path) pairs), and several renames, each
    // as RenameOver does it, outcomes in order. A target whose protocol lets requests overlap
    // (SFTP) sends them together: over a distant link each request's round trip is what costs.
    virtual void PutMany(const std::vector<std::pair<std::string, std::string>>& files)
    {
        for (const auto& [localFile, path] : files) {
            ThrowIfInterrupted();  // a stop asked is taken between files
            Put(localFile, path);
        }
    }
    virtual std::vector<TRenamed> RenameOverMany(const std::vector<std::pair<std::string, std::string>>& renames)
    {
        std::vector<TRenamed> outcomes;
        for (const auto& [from, to] : renames)
            outcomes.push_back(RenameOver(from, to));
        return outcomes;
    }
    // Several folders made as MakeFolder makes each, parents before their children (a parent is
    // there, or earlier in folders), and several paths looked at as Stat looks at each, outcomes
    // in order; together where the protocol allows.
    virtual std::vector<bool> MakeFolderMany(const std::vector<std::string>& folders)
    {
        std::vector<bool> made;
        std::set<std::string> failed;  // a folder below one of these is not asked for: false
        for (const std::string& folder : folders) {
            made.push_back(!failed.count(TargetFolderOf(folder)) && MakeFolder(folder));
            if (!made.back())
                failed.insert(folder);
        }
        return made;
    }
    virtual std::vector<std::optional<TTargetFile>> StatMany(const std::vector<std::string>& paths)
    {
        std::vector<std::optional<TTargetFile>> files;
        for (const std::string& path : paths)
            files.push_back(Stat(path));
        return files;
    }
    // A hint: the folders whose listings are asked for next. A target whose protocol lets it read
    // several at once reads them now and keeps them (until something changes there); by default
    // nothing happens, and each is read when asked.
    virtual void ListAhead(const std::vector<std::string>& /*folders*/) {}
    // Deletes the regular file at path: false when there is none.
    virtual bool Remove(const std::string& path) = 0;
    // Deletes the regular file at path that this publish itself wrote or read there a moment
    // ago, under its lock (its lock's holder, the record of its switch): nothing else can stand
    // there, so a target that looks before it deletes may skip the look. False when it is gone.
    virtual bool RemoveOwn(const std::string& path) { return Remove(path); }
    // Several deleted as Remove deletes each, outcomes in order; together where the protocol
    // allows (a cut-short publish's temporary files over a distant link).
    virtual std::vector<bool> RemoveMany(const std::vector<std::string>& paths)
    {
        std::vector<bool> removed;
        for (const std::string& path : paths)
            removed.push_back(Remove(path));
        return removed;
    }
    // Deletes the folder when it is empty (never through a link): false otherwise.
    virtual bool RemoveFolder(const std::string& folder) = 0;
    // Whether Stat gives the modification times Put sets, to the second.
    virtual bool KeepsTimes() const = 0;

    // Told of the bytes of file data as they leave for the target (for progress, which then
    // follows a large file too), from whichever thread sends them.
    void SetOnBytesSent(std::function<void(std::int64_t)> onBytesSent) { onBytesSent_ = std::move(onBytesSent); }

protected:
    // For the primitives that send a file's data: bytes of it have left.
    void CountSent(std::int64_t bytes) const
    {
        if (onBytesSent_ && bytes > 0)
            onBytesSent_(bytes);
    }

private:
    std::function<void(std::int64_t)> onBytesSent_;
};

}  // namespace tarnwick
