// folder_handle.cpp -- what both systems' folder handles share.
#include "runtime/folder_handle.h"

#include <utility>

#include "runtime/filesystem.h"

namespace tarnwick {

TFolderHandle::~TFolderHandle() { close(); }

// The source is left holding kNoHandle, so its destructor closes nothing.
TFolderHandle::TFolderHandle(TFolderHandle&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle))
{
}

TFolderHandle& TFolderHandle::operator=(TFolderHandle&& other) noexcept
{
    if (this != &other) {
        // The own handle is closed before taking the other's; the self check keeps a handle from
        // closing itself.
        close();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

std::string TFolderHandle::PathOf(const std::string& name) const
{
    // No second delimiter is added when the path already ends in one.
    if (!path_.empty() && path_.back() == kPathDelim)
        return path_ + name;
    return path_ + kPathDelim + name;
}

}  // namespace tarnwick
