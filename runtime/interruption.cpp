// interruption.cpp -- the stop's state, shared by both platforms' handlers.
#include "runtime/interruption.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace tarnwick {
namespace {

// Holds the signal noted by the platform's handler; zero means no stop was asked. Clearing it is
// never done here.
std::atomic<int> stopSignal{0};
// Counts live TInterruptionDeferred objects; while above zero a noted stop is hidden from
// InterruptionRequested, not cleared, so it shows again once the last one ends.
std::atomic<int> deferrals{0};

}  // namespace

namespace detail {
void NoteInterruption(int signal) { stopSignal.store(signal); }
int InterruptionSignal() { return stopSignal.load(); }
}  // namespace detail

bool InterruptionRequested() { return stopSignal.load() != 0 && deferrals.load() == 0; }

void ThrowIfInterrupted()
{
    if (InterruptionRequested())
        throw EInterrupted();
}

void PauseUnlessInterrupted(int milliseconds)
{
    // Sleeps in slices of at most 50 ms with a check before each: 120 ms sleeps 50, 50, 20, then
    // checks once more; zero or less only checks.
    for (int left = milliseconds; left > 0; left -= 50) {
        ThrowIfInterrupted();
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 50)));
    }
    ThrowIfInterrupted();
}

TInterruptionDeferred::TInterruptionDeferred() { deferrals.fetch_add(1); }
TInterruptionDeferred::~TInterruptionDeferred() { deferrals.fetch_sub(1); }

}  // namespace tarnwick
