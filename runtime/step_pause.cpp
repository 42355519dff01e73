// step_pause.cpp -- the pause at a named step that tests ask for through the environment.
#include "step_pause.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "filesystem.h"
#include "interruption.h"

namespace tarnwick {
namespace {

struct TAskedPause {
    std::string Step;  // empty: no pause asked
    std::string File;
};

const TAskedPause& askedPause()
{
    static const TAskedPause asked = [] {
        TAskedPause pause;
        const char* text = std::getenv("TARNWICK_PAUSE_AT");
        const std::string value = text ? text : "";
        if (const std::size_t colon = value.find(':'); colon != std::string::npos && colon > 0) {
            pause.Step = value.substr(0, colon);
            pause.File = value.substr(colon + 1);
        }
        return pause;
    }();
    return asked;
}

std::atomic<bool> released{false};

}  // namespace

void PauseAtStep(const char* step)
{
    const TAskedPause& asked = askedPause();
    if (asked.Step.empty() || released.load(std::memory_order_relaxed) || asked.Step != step)
        return;
    static std::once_flag marked;
    std::call_once(marked, [&] { std::ofstream(asked.File) << "paused at " << asked.Step << "\n"; });
    // Bounded, so that a test that never lets go does not hold the program for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (FileExists(asked.File) && std::chrono::steady_clock::now() < deadline)
        PauseUnlessInterrupted(10);
    released = true;
}

}  // namespace tarnwick
