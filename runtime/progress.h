// progress.h -- how far a long step is, as every step that a person waits for tells it (the
// build, the checks, a publish, verify --url): files and bytes done of all, and the file that
// holds it back (the largest in flight), so that a view can show a bar by bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarnwick {

struct TProgressStep {
    std::int64_t FilesDone = 0;
    std::int64_t Files = 0;
    std::int64_t BytesDone = 0;
    std::int64_t Bytes = 0;
    std::string Current;  // the file being worked on that holds the step back; may be empty
};

using TOnProgress = std::function<void(const TProgressStep&)>;

}  // namespace tarnwick
