// folder_handle.h -- a folder held open, and what is made, renamed and deleted inside it.
//
// A path is looked up again each time it is used, so a folder swapped for a link between a
// check and a write sends the write wherever the link points. A TFolderHandle names the folder
// it opened instead. On POSIX it is a descriptor and every operation is relative to it (openat,
// mkdirat, renameat, unlinkat), never following a link. On Windows it is a handle opened
// without FILE_SHARE_DELETE, so that nobody can rename, delete or replace the folder while it
// is held; the operations then go by path through it, and a link met where a folder was
// expected is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/stream.h"

namespace tarnwick {

class TFolderHandle {
public:
    // The folder at path; a link there is followed (it is the folder the caller chose). Raises
    // EInOutError when it cannot be opened.
    static TFolderHandle Open(const std::string& path);
    ~TFolderHandle();
    TFolderHandle(TFolderHandle&& other) noexcept;
    TFolderHandle& operator=(TFolderHandle&& other) noexcept;
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;

    // The folder name inside this one. A link there (or anything but a folder) raises
    // EInOutError; it is never followed.
    TFolderHandle OpenFolder(const std::string& name) const;
    // Makes the folder name; false when something stands there already. Raises EInOutError
    // for any other failure.
    bool MakeFolder(const std::string& name) const;
    // The new file name, made here for reading and writing; nothing when anything (a link
    // included) stands there already. Raises EInOutError for any other failure.
    std::unique_ptr<TFileStream> CreateNewFile(const std::string& name) const;
    // Renames the file from over the file to, both in this folder. Raises EInOutError.
    void RenameOver(const std::string& from, const std::string& to) const;
    bool DeleteFile(const std::string& name) const;   // false when it could not be deleted
    bool RemoveFolder(const std::string& name) const; // an empty folder; false when it stays

    // Whether a folder's path reaches it only while the handles above it are held too (Windows:
    // an open folder keeps its parents from being renamed). A descriptor needs none above it.
#ifdef _WIN32
    static constexpr bool kHoldParents = true;
#else
    static constexpr bool kHoldParents = false;
#endif

    // The path the folder was opened by, and name's path inside it (for messages and seams).
    const std::string& Path() const { return path_; }
    std::string PathOf(const std::string& name) const;

private:
    TFolderHandle(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    void close() noexcept;

    static constexpr std::intptr_t kNoHandle = -1;
    std::string path_;
    std::intptr_t handle_ = kNoHandle;
};

}  // namespace tarnwick
