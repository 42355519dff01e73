// publish_target.h -- what publishing asks of the place players download from. The targets
// themselves (a folder, FTP, SFTP) live in the network layer above. Paths are relative to the target's root with "/"
// between folders, in the names the target holds (the file system's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "builder/build_state.h"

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
    InOut,         // anything else
};

// The one error every target raises: its kind, where (a path or a URL) and what was said (the
// server's own text where there is one). The message reads "where: said".
class ETargetError : public EBuildError {
public:
    ETargetError(TTargetFault fault, const std::string& where, const std::string& said)
        : EBuildError(where + ": " + said), fault_(fault), where_(where), said_(said)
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

struct TTargetFile {
    std::int64_t Size = 0;
    std::optional<std::int64_t> UnixTime;  // the modification time in seconds, when the target tells it
};

class IPublishTarget {
public:
    virtual ~IPublishTarget() = default;

    // Where path is, for messages: a path or a URL.
    virtual std::string Where(const std::string& path) const = 0;
    // The file at path, at most maxBytes of it (more raises EBuildError); nothing when there is none.
    virtual std::optional<std::string> ReadFile(const std::string& path, std::int64_t maxBytes) = 0;
    // The regular file at path; nothing when there is none (or something else stands there).
    virtual std::optional<TTargetFile> Look(const std::string& path) = 0;
    // Creates the folder and those above it that are missing.
    virtual void MakeFolders(const std::string& folder) = 0;
    // Sends localFile to path as a new file, with localFile's modification time where it can.
    virtual void Send(const std::string& localFile, const std::string& path) = 0;
    // Replaces to by from in one step (where the target cannot, it deletes then renames).
    virtual void Rename(const std::string& from, const std::string& to) = 0;
    // Deletes the regular file at path (never through a link); a folder only when empty.
    virtual void Delete(const std::string& path) = 0;
    virtual bool RemoveEmptyFolder(const std::string& folder) = 0;
    // The temporary files interrupted publishes left, as paths: at least those in folders (""
    // is the root), which hold every folder the set and the target's list name.
    virtual std::vector<std::string> Leftovers(const std::vector<std::string>& folders) = 0;
    // Whether Look gives the modification times Send sets, so that they can tell an archive.
    virtual bool KeepsTimes() const = 0;
};

}  // namespace tarnwick
