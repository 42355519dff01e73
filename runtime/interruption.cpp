// interruption.cpp -- the stop's state, shared by both platforms' handlers.
#include "runtime/interruption.h"

#include <atomic>

namespace tarnwick {
namespace {

std::atomic<int> stopSignal{0};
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

TInterruptionDeferred::TInterruptionDeferred() { deferrals.fetch_add(1); }
TInterruptionDeferred::~TInterruptionDeferred() { deferrals.fetch_sub(1); }

}  // namespace tarnwick
