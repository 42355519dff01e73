// folder_lock.h -- an exclusive lock on a folder, held by this process for as long as the lock
// object lives and released by the operating system when the process ends in any way.
#pragma once

#include <memory>
#include <string>

namespace tarnwick {

class TFolderLock {
public:
    virtual ~TFolderLock() = default;
};

// Takes the lock on the existing folder, or gives nothing when another holder (another
// process, or another lock object of this one) has it. No file is made for it. Raises
// EInOutError when the folder cannot be opened.
std::unique_ptr<TFolderLock> TryLockFolder(const std::string& folder);

}  // namespace tarnwick
