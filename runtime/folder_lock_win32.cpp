// folder_lock_win32.cpp -- a named mutex per folder, named after the folder's volume serial
// and file index so that every spelling of its path meets the same one. The system releases
// a mutex whose owner ends (the next holder sees it abandoned, which is fine here). A mutex is
// reentrant for its owning thread, so the names held by this process are also kept in a set.
#include "win32_util.h"

#include <mutex>
#include <set>
#include <cstdio>

#include "errors.h"
#include "filesystem.h"
#include "folder_lock.h"

namespace tarnwick {
namespace {

std::mutex heldMutex;
std::set<std::string>& heldNames()
{
    static std::set<std::string> names;
    return names;
}

class TWin32FolderLock : public TFolderLock {
public:
    TWin32FolderLock(HANDLE mutex, std::string name) : mutex_(mutex), name_(std::move(name)) {}
    ~TWin32FolderLock() override
    {
        ::ReleaseMutex(mutex_);
        ::CloseHandle(mutex_);
        std::lock_guard guard(heldMutex);
        heldNames().erase(name_);
    }

private:
    HANDLE mutex_;
    std::string name_;
};

}  // namespace

std::unique_ptr<TFolderLock> TryLockFolder(const std::string& folder)
{
    const auto id = FileIdentity(folder);
    if (!id || !DirectoryExists(folder))
        throw EInOutError(errcode::kPathNotFound);
    char name[96];
    std::snprintf(name, sizeof name, "Local\\TarnwickUpload-%016llx-%016llx", static_cast<unsigned long long>(id->Volume),
                  static_cast<unsigned long long>(id->Index));
    std::lock_guard guard(heldMutex);
    if (heldNames().count(name) != 0)
        return nullptr;
    const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr)
        win32::RaiseLastWin32Error();
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        return nullptr;
    }
    heldNames().insert(name);
    return std::make_unique<TWin32FolderLock>(mutex, name);
}

}  // namespace tarnwick
