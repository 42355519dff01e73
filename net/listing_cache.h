// listing_cache.h -- what a network target read of each folder, kept until something changes
// there, so that a publish reads a folder's listing once: every round trip costs over a distant
// link. One rule for forgetting: a change at a path (a file written, renamed or removed, a folder
// made or removed) makes the listing of its folder out of date, and its own when it is a folder.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "publish/target.h"

namespace tarnwick::net {

// TListing is what the target makes of one folder's listing (a folder that is not there
// included). Any thread may ask; a folder being read by one thread is waited for by the others,
// not read twice.
template <typename TListing>
class TListingCache {
public:
    // The listing of folder: kept, else read by read (outside the lock) and kept when keep says
    // so of it (a listing that failed may be asked again).
    TListing Get(const std::string& folder, const std::function<TListing()>& read,
                 const std::function<bool(const TListing&)>& keep = {})
    {
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (const auto it = kept_.find(folder); it != kept_.end())
                    return it->second;
                if (!reading_.count(folder))
                    break;
                read_.wait(lock);
            }
            reading_.insert(folder);
        }
        struct TDone {
            TListingCache& cache;
            const std::string& folder;
            ~TDone()
            {
                std::lock_guard guard(cache.mutex_);
                cache.reading_.erase(folder);
                cache.read_.notify_all();
            }
        } done{*this, folder};
        TListing listing = read();
        std::lock_guard guard(mutex_);
        if (!keep || keep(listing))
            kept_[folder] = listing;
        return listing;
    }

    // What look makes of the kept listing of folder, under the cache's lock (nothing is copied),
    // without reading it; with waitForReading, a listing another thread is reading is waited
    // for. Nothing when nobody has read it.
    template <typename TLook>
    auto Look(const std::string& folder, bool waitForReading, TLook look)
        -> std::optional<decltype(look(std::declval<const TListing&>()))>
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (const auto it = kept_.find(folder); it != kept_.end())
                return look(it->second);
            if (!waitForReading || !reading_.count(folder))
                return std::nullopt;
            read_.wait(lock);
        }
    }

    // Keeps listing as folder's, read elsewhere (several at once), unless one is kept or being
    // read already.
    void Keep(const std::string& folder, TListing listing)
    {
        std::lock_guard guard(mutex_);
        if (!reading_.count(folder))
            kept_.emplace(folder, std::move(listing));
    }

    // Whether folder's listing is kept or being read.
    bool Known(const std::string& folder)
    {
        std::lock_guard guard(mutex_);
        return kept_.count(folder) > 0 || reading_.count(folder) > 0;
    }

    // Something changed at path ("" the target's own folder).
    void Changed(const std::string& path)
    {
        std::lock_guard guard(mutex_);
        kept_.erase(TargetFolderOf(path));
        kept_.erase(path);
    }

private:
    std::mutex mutex_;
    std::condition_variable read_;
    std::map<std::string, TListing> kept_;
    std::set<std::string> reading_;  // folders being read
};

}  // namespace tarnwick::net
