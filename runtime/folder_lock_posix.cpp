// folder_lock_posix.cpp -- flock() on the folder's own descriptor: each open of the folder is a
// lock holder of its own, also within one process, and the kernel drops it with the descriptor.
#include "folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "errors.h"

namespace tarnwick {
namespace {

class TPosixFolderLock : public TFolderLock {
public:
    explicit TPosixFolderLock(int fd) : fd_(fd) {}
    ~TPosixFolderLock() override { ::close(fd_); }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<TFolderLock> TryLockFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        RaiseLastOSError();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return nullptr;
        RaiseOSError(err);
    }
    return std::make_unique<TPosixFolderLock>(fd);
}

}  // namespace tarnwick
