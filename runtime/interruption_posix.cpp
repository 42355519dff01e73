// interruption_posix.cpp -- SIGINT, SIGTERM and SIGHUP: the first asks for a stop, the second
// ends the program with the signal's default action.
#include <csignal>
#include <unistd.h>

#include "runtime/interruption.h"

namespace tarnwick {
namespace {

void (*forcedEnd)() = nullptr;

extern "C" void askStop(int signal)
{
    if (detail::InterruptionSignal() == 0) {
        detail::NoteInterruption(signal);
        return;
    }
    if (forcedEnd)
        forcedEnd();
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void StopGentlyOnInterruption(void (*beforeForcedEnd)())
{
    forcedEnd = beforeForcedEnd;
    struct sigaction action {};
    action.sa_handler = askStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // reads and writes go on; the work looks at the flag
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void EndOnInterruption()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, SIG_DFL);
}

void EndAsInterrupted()
{
    const int signal = detail::InterruptionSignal() != 0 ? detail::InterruptionSignal() : SIGINT;
    std::signal(signal, SIG_DFL);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace tarnwick
