// target_lock.h -- one publish per target at a time: a folder at the target's root that one
// publish alone can make (creating a folder is atomic on every protocol), holding a file that
// says who took it, when, and which process it is.
#pragma once

#include <optional>
#include <string>

#include "publish/publish_place.h"
#include "publish/target.h"

namespace tarnwick {

inline constexpr const char* kTargetLockFolder = "~tarnwick-lock";

class TTargetLock {
public:
    // Takes the lock, the target's own folder made first. A lock whose holder has provably
    // ended (a process of this machine, boot and PID namespace that is gone) is taken over;
    // with breakLock any lock left behind is. Either is done under a claim that only one
    // runner wins, and never to a lock taken in the meantime. Raises ETargetError (Busy)
    // naming the holder when another publish holds it: nothing has been changed then.
    TTargetLock(IPublishTarget& target, TPublishPlace& place, bool breakLock);
    ~TTargetLock();  // releases it, when it is still this publish's own
    TTargetLock(const TTargetLock&) = delete;
    TTargetLock& operator=(const TTargetLock&) = delete;

    // The holder file of this process: a line for people ("USER on MACHINE, process N, since
    // YYYY-MM-DD HH:MM:SS UTC"), then the process's identity, a "key=value" a line.
    static std::string HolderText();
    // Whether the holder file names a process that has provably ended; an older holder file
    // without an identity never does.
    static bool LeftByEndedProcess(const std::string& holderFile);

private:
    bool take();
    bool takeOver(const std::string& seen, bool breaking);
    bool holderThere();  // whether the lock's holder file is still there
    void removeLockFolder();
    void release();

    IPublishTarget& target_;
    std::optional<std::string> holder_;  // the holder file as the target keeps it, once this publish holds the lock
};

}  // namespace tarnwick
