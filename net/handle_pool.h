// handle_pool.h -- connections kept open between requests: a worker takes an idle one (or
// opens its own while fewer than the most are open) and puts it back when done, so that each
// is used by one worker at a time. A server that refuses a further connection lowers the most
// to those it has taken: the workers then share them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick::net {

template <typename THandle>
class THandlePool {
public:
    explicit THandlePool(int most) : most_(most < 1 ? 1 : most) {}

    struct TTaken {
        std::optional<THandle> Idle;  // one to use
        bool MayOpen = false;         // else: the caller opens one of its own, counted as open
    };
    // An idle handle, or leave to open one; when the most are open and busy, waits for one up
    // to wait. Neither after that long.
    TTaken Take(std::chrono::seconds wait)
    {
        std::unique_lock guard(mutex_);
        const bool came = freed_.wait_for(guard, wait, [&] { return !idle_.empty() || open_ < most_; });
        TTaken taken;
        if (!came)
            return taken;
        if (!idle_.empty()) {
            taken.Idle.emplace(std::move(idle_.back()));
            idle_.pop_back();
        } else {
            ++open_;
            taken.MayOpen = true;
        }
        return taken;
    }
    void Put(THandle handle)
    {
        {
            std::lock_guard guard(mutex_);
            idle_.push_back(std::move(handle));
        }
        freed_.notify_one();
    }
    // A handle taken or opened that is out of use for good (its connection failed).
    void Drop()
    {
        {
            std::lock_guard guard(mutex_);
            --open_;
        }
        freed_.notify_all();
    }
    // A handle just opened whose connection the server refused, as Drop. When others are open,
    // the most becomes their number and that is returned: the caller goes on with them. 0 when
    // none is (the refusal is the caller's to handle).
    int Refused()
    {
        int left = 0;
        {
            std::lock_guard guard(mutex_);
            left = --open_;
            if (left > 0)
                most_ = left;
        }
        freed_.notify_all();
        return left;
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<THandle> idle_;
    int open_ = 0;  // handles out of the pool or idle in it
    int most_;
};

}  // namespace tarnwick::net
