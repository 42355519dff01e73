// textfile_posix.cpp -- TTextFile over a POSIX descriptor, buffering until Close.
#include "textfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors.h"
#include "fault.h"
#include "posix_util.h"

namespace tarnwick {

TTextFile::~TTextFile()
{
    // The destructor closes without flushing, so lines still pending are dropped, and it ignores
    // any close error.
    if (handle_ != kNoHandle)
        ::close(static_cast<int>(handle_));
}

void TTextFile::open(const std::string& path, bool create)
{
    // Reopening closes the current file first, which writes out its pending lines and may throw.
    if (handle_ != kNoHandle)
        Close();
    // Without O_CREAT, Append fails on a missing file. Rewrite's O_TRUNC empties an existing file.
    const int flags = create ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY | O_APPEND;
    if (int err = fault::Check(create ? fault::Op::Create : fault::Op::Open, path))
        throw EInOutError(posix::ErrorCodeForPath(err, path));
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        throw EInOutError(posix::ErrorCodeForPath(errno, path));
    struct stat st {};
    // Anything that is not a regular file, such as a FIFO, directory or device, is refused with
    // access denied after its descriptor is closed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EInOutError(errcode::kAccessDenied);
    }
    // O_NONBLOCK, which kept a FIFO from blocking the open, has no effect on a regular file.
    handle_ = fd;
    path_ = path;
    // Pending bytes are cleared so that nothing buffered for an earlier file reaches this one.
    pending_.clear();
}

void TTextFile::writeOut(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A write interrupted by a signal is retried. A short write moves done forward, and
            // the loop sends the rest.
            if (errno == EINTR)
                continue;
            RaiseLastOSError();
        }
        done += static_cast<std::size_t>(n);
    }
}

void TTextFile::Close()
{
    if (handle_ != kNoHandle)
        posix::FlushAndClose(handle_, path_, [this] { flush(); });
}

}  // namespace tarnwick
