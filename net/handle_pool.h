// handle_pool.h -- connections kept open between requests: a worker takes an idle one (or
// opens its own) and puts it back when done, so that each is used by one worker at a time.
#pragma once

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick::net {

template <typename THandle>
class THandlePool {
public:
    // An idle handle; nothing when all are in use (the caller opens another).
    std::optional<THandle> Take()
    {
        std::lock_guard guard(mutex_);
        if (idle_.empty())
            return std::nullopt;
        std::optional<THandle> handle(std::move(idle_.back()));
        idle_.pop_back();
        return handle;
    }
    void Put(THandle handle)
    {
        std::lock_guard guard(mutex_);
        idle_.push_back(std::move(handle));
    }

private:
    std::mutex mutex_;
    std::vector<THandle> idle_;
};

}  // namespace tarnwick::net
