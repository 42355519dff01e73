// transient_files_posix.cpp -- SIGINT, SIGTERM and SIGHUP delete the registered files (unlink
// is safe in a signal handler), then the signal ends the program as it would have.
#include <csignal>
#include <unistd.h>

#include "net/transient_files_platform.h"

namespace tarnwick::net {
namespace {

extern "C" void onInterrupt(int signal)
{
    RemoveTransientFilesNow();
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void RemoveTransientFilesNow()
{
    for (TransientSlot& slot : transientSlots)
        if (slot.Used.load())
            ::unlink(slot.Path);
}

void RemoveTransientFilesWhenInterrupted()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, onInterrupt);
}

}  // namespace tarnwick::net
