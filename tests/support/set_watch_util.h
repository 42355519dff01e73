// set_watch_util.h -- what a player could see of a publishing target while a publish runs:
// looked at again and again on a thread of its own.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::test {

// At every look: the list is the old or the new one whole, every archive it names is whole
// under its final name, and once the new list is there every archive it names is the new one.
class MixedSetWatcher {
public:
    MixedSetWatcher(std::string folder, std::string oldList, std::string newList);
    ~MixedSetWatcher() { Stop(); }
    MixedSetWatcher(const MixedSetWatcher&) = delete;
    MixedSetWatcher& operator=(const MixedSetWatcher&) = delete;

    // Ends the watch: what was wrong, in the order seen.
    const std::vector<std::string>& Stop();
    int Looks() const { return looks_; }

private:
    void look();

    std::string folder_, oldList_, newList_;
    std::atomic<bool> done_{false};
    std::atomic<int> looks_{0};
    std::vector<std::string> faults_;
    std::thread thread_;
};

}  // namespace tarnwick::test
