// folder_handle_posix.cpp -- a folder's descriptor, and every operation relative to it.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/errors.h"
#include "runtime/fault.h"
#include "runtime/folder_handle.h"

namespace tarnwick {
namespace {
int asFd(std::intptr_t handle) { return static_cast<int>(handle); }
}  // namespace

TFolderHandle TFolderHandle::Open(const std::string& path)
{
    // This open follows links and O_DIRECTORY refuses anything that is not a folder; a failure
    // raises the last OS error.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        RaiseLastOSError();
    return TFolderHandle(path, fd);
}

void TFolderHandle::close() noexcept
{
    if (handle_ != kNoHandle)
        ::close(asFd(handle_));
    // The handle is reset even when it was already empty, so closing twice does nothing.
    handle_ = kNoHandle;
}

TFolderHandle TFolderHandle::OpenFolder(const std::string& name) const
{
    // O_NOFOLLOW refuses a link (ELOOP), O_DIRECTORY anything else that is not a folder.
    const int fd = ::openat(asFd(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        RaiseOSError(errno == ELOOP ? ENOTDIR : errno);
    return TFolderHandle(PathOf(name), fd);
}

bool TFolderHandle::MakeFolder(const std::string& name) const
{
    // Mode 0777 is reduced by the process umask; EEXIST covers any entry already standing there.
    if (::mkdirat(asFd(handle_), name.c_str(), 0777) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    RaiseLastOSError();
}

std::unique_ptr<TFileStream> TFolderHandle::CreateNewFile(const std::string& name) const
{
    const std::string path = PathOf(name);
    if (const int err = fault::Check(fault::Op::Create, path))
        RaiseOSError(err);
    // O_EXCL with O_CREAT fails on anything that stands there, a link included.
    const int fd = ::openat(asFd(handle_), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return nullptr;
        RaiseLastOSError();
    }
    return std::make_unique<TFileStream>(path, TFileStream::TOpened{fd});
}

void TFolderHandle::RenameOver(const std::string& from, const std::string& to) const
{
    if (const int err = fault::Check(fault::Op::Rename, PathOf(to)))
        RaiseOSError(err);
    if (::renameat(asFd(handle_), from.c_str(), asFd(handle_), to.c_str()) != 0)
        RaiseLastOSError();
}

// Flag 0 unlinks only non-folders; a folder needs RemoveFolder.
bool TFolderHandle::DeleteFile(const std::string& name) const { return ::unlinkat(asFd(handle_), name.c_str(), 0) == 0; }

bool TFolderHandle::RemoveFolder(const std::string& name) const
{
    // AT_REMOVEDIR removes the name only when it is an empty folder.
    return ::unlinkat(asFd(handle_), name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace tarnwick
