// interruption.h -- a stop asked by the user (Ctrl-C, SIGTERM, SIGHUP; on Windows Ctrl-C,
// Ctrl-Break) that long work notices at its next step and unwinds from, so that what it holds
// (a lock on a server, temporary files there) is given back before the program ends. A second
// interruption ends the program at once, as the signal would.
// interruption_posix.cpp and interruption_win32.cpp install the handlers side by side.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnwick {

// Raised by work that noticed the stop.
class EInterrupted : public std::runtime_error {
public:
    EInterrupted() : std::runtime_error("interrupted before anything was sent: the players' set is the one it was") {}
    explicit EInterrupted(const std::string& what) : std::runtime_error(what) {}
};

// From now on the first interruption only asks for a stop; the second calls beforeForcedEnd (it
// must be safe in a signal handler; may be null) and then ends the program.
void StopGentlyOnInterruption(void (*beforeForcedEnd)());

// An interruption ends the program at once, as it would by default, also when the program was
// started with it ignored (a background job of a script): for programs that hold nothing that an
// interruption could leave behind.
void EndOnInterruption();

// Whether a stop was asked and is not deferred (TInterruptionDeferred).
bool InterruptionRequested();
// Raises EInterrupted when InterruptionRequested().
void ThrowIfInterrupted();
// Waits that many milliseconds, raising EInterrupted as soon as a stop is asked.
void PauseUnlessInterrupted(int milliseconds);

// Work that must run to its end once begun (the release of a lock, switching a few names in)
// defers the stop while it lives; a second interruption still ends the program.
class TInterruptionDeferred {
public:
    TInterruptionDeferred();
    ~TInterruptionDeferred();
    TInterruptionDeferred(const TInterruptionDeferred&) = delete;
    TInterruptionDeferred& operator=(const TInterruptionDeferred&) = delete;
};

// Ends the program as the interruption that asked for the stop would have (its signal raised
// again; STATUS_CONTROL_C_EXIT on Windows). For main, once everything was given back.
[[noreturn]] void EndAsInterrupted();

namespace detail {
// Set by the platform's handler: the signal that asked for the stop (0: none yet).
void NoteInterruption(int signal);
int InterruptionSignal();
}  // namespace detail

}  // namespace tarnwick
