// interruption_win32.cpp -- Ctrl-C and Ctrl-Break: the first asks for a stop, the second ends
// the process. Closing the console, logging off and shutting down leave no time to unwind: the
// default handling ends the process then (beforeForcedEnd runs first).
#include <windows.h>

#include <cstdlib>

#include "runtime/interruption.h"

namespace tarnwick {
namespace {

void (*forcedEnd)() = nullptr;

BOOL WINAPI askStop(DWORD event)
{
    const bool askable = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (askable && detail::InterruptionSignal() == 0) {
        detail::NoteInterruption(static_cast<int>(event) + 1);
        return TRUE;
    }
    if (forcedEnd)
        forcedEnd();
    return FALSE;
}

}  // namespace

void StopGentlyOnInterruption(void (*beforeForcedEnd)())
{
    forcedEnd = beforeForcedEnd;
    ::SetConsoleCtrlHandler(askStop, TRUE);
}

void EndOnInterruption() { ::SetConsoleCtrlHandler(nullptr, FALSE); }

void EndAsInterrupted()
{
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace tarnwick
