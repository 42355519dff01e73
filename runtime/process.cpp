// process.cpp -- what both platforms share: the output cut into lines.
#include "runtime/process.h"

namespace tarnwick {

std::optional<std::string> TChildProcess::ReadLine()
{
    for (;;) {
        // Lines already buffered are handed out before any further Read, so one chunk holding
        // several lines serves them all.
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            // Drops one carriage return, so CRLF output yields the same lines as LF output.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        // Once the output ended, a last line lacking a newline is still given; an empty buffer
        // then answers nothing.
        if (ended_) {
            if (pending_.empty())
                return std::nullopt;
            std::string line;
            line.swap(pending_);
            return line;
        }
        char buffer[4096];
        // Read answering 0 marks the end for good; later calls only drain pending_.
        const std::size_t got = Read(buffer, sizeof buffer);
        if (got == 0)
            ended_ = true;
        else
            pending_.append(buffer, got);
    }
}

}  // namespace tarnwick
