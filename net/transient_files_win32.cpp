// transient_files_win32.cpp -- Ctrl-C, Ctrl-Break and the console being closed delete the
// registered files; the handler runs on a thread of its own, where DeleteFileA may be called.
#include <windows.h>

#include "net/transient_files_platform.h"

namespace tarnwick::net {
namespace {

BOOL WINAPI onInterrupt(DWORD)
{
    RemoveTransientFilesNow();
    return FALSE;  // and the default handling ends the process
}

}  // namespace

void RemoveTransientFilesNow()
{
    for (TransientSlot& slot : transientSlots)
        if (slot.Used.load())
            ::DeleteFileA(slot.Path);
}

void RemoveTransientFilesWhenInterrupted() { ::SetConsoleCtrlHandler(onInterrupt, TRUE); }

}  // namespace tarnwick::net
