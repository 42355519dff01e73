// upload_lock.cpp -- the Upload folder's lock, with the build's own message.
#include "builder/upload_lock.h"

#include "builder/build_checks.h"
#include "builder/build_paths.h"
#include "runtime/filesystem.h"
#include "runtime/folder_lock.h"

namespace tarnwick {

std::unique_ptr<TFolderLock> LockUploadFolder(const std::string& upload, bool create)
{
    if (create)
        CreateDir(upload);  // it may exist already
    if (!DirectoryExists(upload))
        return nullptr;
    std::unique_ptr<TFolderLock> lock;
    try {
        lock = TryLockFolder(upload);
    } catch (const std::exception& e) {
        RaiseAbout(upload, e);
    }
    if (!lock)
        throw EBuildError("Another build is using the Upload folder \"" + Printable(upload) +
                          "\"; nothing was changed. Try again when it has finished.");
    return lock;
}

}  // namespace tarnwick
