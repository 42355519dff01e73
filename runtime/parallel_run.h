// parallel_run.h -- work(i) for every i below count on up to jobs threads, each taking the next
// i as it finishes one. The first failure stops the taking of new ones; the others in flight
// finish, and that failure is raised once all have.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick {

template <typename Work>
void RunInParallel(std::size_t count, int jobs, Work&& work)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::exception_ptr failure;
    const auto worker = [&] {
        for (std::size_t i = next++; i < count && !failed; i = next++) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard guard(mutex);
                if (!failure)
                    failure = std::current_exception();
                failed = true;
            }
        }
    };
    const int threads = std::max(1, std::min<int>(jobs, static_cast<int>(std::min<std::size_t>(count, 1024))));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace tarnwick
