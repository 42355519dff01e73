// kept_list.h -- a list that keeps its first items only and counts them all, so that a report
// of problems stays bounded in memory whatever the input holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick {

// Problems kept in full by the checks of a list or a set; the rest are counted.
inline constexpr std::size_t kKeptProblems = 1000;

template <typename T>
class TKeptList {
public:
    explicit TKeptList(std::size_t keep = kKeptProblems) : keep_(keep) {}

    void push_back(T item)
    {
        ++total_;
        if (items_.size() < keep_)
            items_.push_back(std::move(item));
    }
    // Counts n more that were left out elsewhere (a list's problems that it did not keep).
    void CountMore(std::int64_t n) { total_ += n; }
    bool empty() const { return total_ == 0; }
    std::size_t size() const { return items_.size(); }     // kept
    std::int64_t Total() const { return total_; }          // kept and left out
    std::int64_t LeftOut() const { return total_ - static_cast<std::int64_t>(items_.size()); }
    const T& operator[](std::size_t i) const { return items_[i]; }
    // All of them, when none was left out, are these.
    bool operator==(const std::vector<T>& all) const
    {
        return total_ == static_cast<std::int64_t>(all.size()) && items_ == all;
    }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::size_t keep_;
    std::vector<T> items_;
    std::int64_t total_ = 0;
};

}  // namespace tarnwick
