// target_lock.h -- one publish per target at a time: a folder at the target's root that one
// publish alone can make (creating a folder is atomic on every protocol), holding a file that
// says who took it and when.
#pragma once

#include <string>

#include "publish/publish_place.h"
#include "publish/target.h"

namespace tarnwick {

inline constexpr const char* kTargetLockFolder = "~tarnwick-lock";

class TTargetLock {
public:
    // Takes the lock, the target's own folder made first. With breakLock, a lock left behind
    // (by a publish that was killed) goes first; so does one that a process of this machine
    // left and that has ended. Raises ETargetError (Busy) naming the holder
    // when another publish holds it: nothing has been changed then.
    TTargetLock(IPublishTarget& target, TPublishPlace& place, bool breakLock);
    ~TTargetLock();  // releases it
    TTargetLock(const TTargetLock&) = delete;
    TTargetLock& operator=(const TTargetLock&) = delete;

    // Who holds a lock: "USER on MACHINE, process N, since YYYY-MM-DD HH:MM:SS UTC".
    static std::string HolderText();
    // Whether that holder is a process of this machine that has ended.
    static bool LeftByEndedProcess(const std::string& holder);

private:
    void release();
    IPublishTarget& target_;
};

}  // namespace tarnwick
