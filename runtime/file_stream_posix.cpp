// file_stream_posix.cpp -- TFileStream's file over a POSIX descriptor: open, positional I/O,
// size and close.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors.h"
#include "fault.h"
#include "posix_util.h"
#include "stream.h"

namespace tarnwick {
namespace {
int asFd(std::intptr_t handle) { return static_cast<int>(handle); }
}  // namespace

TFileStream::TFileStream(const std::string& path, FileMode mode) : path_(path)
{
    const bool creating = mode == FileMode::Create;
    if (int err = fault::Check(creating ? fault::Op::Create : fault::Op::Open, path)) {
        const int code = posix::ErrorCodeForPath(err, path);
        if (creating)
            throw EFCreateError(path, code);
        throw EFOpenError(path, code);
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; on a regular file it has no effect, so it
    // stays (clearing it would cost two more calls for every file of a build).
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (creating)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else
        flags |= mode == FileMode::OpenRead || mode == FileMode::OpenReadNoLink ? O_RDONLY : O_RDWR;
    // A file is never written through a link: the link's target may be anything (a file out of
    // the folder being written, a file of another user).
    if (mode != FileMode::OpenRead)
        flags |= O_NOFOLLOW;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            fd = -1;
            errno = EISDIR;
        }
    }
    if (fd < 0) {
        const int code = posix::ErrorCodeForPath(errno, path);
        if (creating)
            throw EFCreateError(path, code);
        throw EFOpenError(path, code);
    }
    handle_ = fd;
}

TFileId TFileStream::Identity() const
{
    struct stat st {};
    if (handle_ == kNoHandle || ::fstat(asFd(handle_), &st) != 0)
        return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void TFileStream::closeQuietly() { ::close(asFd(handle_)); }

void TFileStream::Close()
{
    if (handle_ != kNoHandle)
        posix::FlushAndClose(handle_, path_, [this] { flushWrites(); });
}

std::int64_t TFileStream::readAt(char* out, std::int64_t count, std::int64_t at)
{
    return posix::ReadAll(asFd(handle_), out, count, at, path_);
}

void TFileStream::writeAt(const char* in, std::int64_t count, std::int64_t at)
{
    posix::WriteAll(asFd(handle_), in, count, at, path_);
}

std::int64_t TFileStream::fileSize()
{
    struct stat st {};
    if (::fstat(asFd(handle_), &st) != 0)
        RaiseLastOSError();
    return st.st_size;
}

void TFileStream::resizeFile(std::int64_t oldSize, std::int64_t newSize)
{
    if (::ftruncate(asFd(handle_), newSize) != 0)
        RaiseLastOSError();
    // ftruncate does not reserve blocks: a grown file gets its space now, so that a full disk
    // shows here, with the former size restored, and not half-way through the writes that follow.
    if (newSize > oldSize) {
        const int rc = ::posix_fallocate(asFd(handle_), oldSize, newSize - oldSize);
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) {
            (void)::ftruncate(asFd(handle_), oldSize);
            RaiseOSError(rc);
        }
    }
}

}  // namespace tarnwick
