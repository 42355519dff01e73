// upload_lock.cpp -- the Upload folder's lock, with the build's own message.
#include "builder/upload_lock.h"

#include <chrono>
#include <thread>

#include "builder/build_checks.h"
#include "runtime/printable.h"
#include "runtime/filesystem.h"
#include "runtime/folder_lock.h"

namespace tarnwick {
namespace {

constexpr std::chrono::milliseconds kLockGrace{250};

}  // namespace

std::unique_ptr<TFolderLock> LockUploadFolder(const std::string& upload, bool create)
{
    if (create)
        ForceDirectories(upload);  // it may exist already
    if (!DirectoryExists(upload))
        return nullptr;
    std::unique_ptr<TFolderLock> lock;
    try {
        // A program this process starts holds a copy of every descriptor until it runs, a lock's
        // among them: a lock given back a moment ago (a build, then a publish of its set) may be
        // held by such a copy for a few milliseconds. Another build holds it far longer.
        const auto giveUp = std::chrono::steady_clock::now() + kLockGrace;
        while (!(lock = TryLockFolder(upload)) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } catch (const std::exception& e) {
        RaiseAbout(upload, e);
    }
    if (!lock)
        throw EBuildError("Another build is using the Upload folder \"" + Printable(upload) +
                          "\"; nothing was changed. Try again when it has finished.");
    return lock;
}

}  // namespace tarnwick
