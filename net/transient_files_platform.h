// transient_files_platform.h -- the registry's slots, shared by the registry and the platform's
// handler of interruptions (transient_files_posix.cpp, transient_files_win32.cpp).
#pragma once

#include <atomic>

#include "net/transient_files.h"

namespace tarnwick::net {

struct TransientSlot {
    std::atomic<bool> Used{false};
    char Path[4096] = {};
};
extern TransientSlot transientSlots[kMaxTransientFiles];

}  // namespace tarnwick::net
