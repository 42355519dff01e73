// pack_engine.cpp -- one file's archive, and the workers that make several at once.
#include "builder/pack_engine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <system_error>

#include "builder/build_state.h"
#include "builder/build_view.h"
#include "builder/orvzip1.h"
#include "runtime/sysinfo.h"
#include "zip/OrvZip.h"

namespace tarnwick {

std::int64_t DefaultMemoryBudget()
{
    const std::int64_t physical = PhysicalMemoryBytes();
    return physical > 0 ? physical / 4 : std::int64_t{1} << 30;
}

namespace {

struct Slot {
    TPackItem Item;
    std::int64_t Cost = 0;
    bool Done = false;
    TPackOutcome Outcome;
    std::exception_ptr Error;
};

}  // namespace

struct TParallelPacker::Impl {
    Impl(int jobs, std::int64_t budget, TReuseCheck reuse, int libdeflateLevel, TStagedSet& staged, IBuildView& view,
         Commit commit)
        : Jobs(std::clamp(jobs, 1, kMaxJobs)), Budget(budget), Reuse(reuse), LibdeflateLevel(libdeflateLevel),
          Staged(staged), View(view),
          CommitFn(std::move(commit))
    {
        try {
            for (int i = 0; i < Jobs; ++i)
                Workers.emplace_back([this] { work(); });
        } catch (const std::system_error& e) {
            stop();
            throw EBuildError("The build cannot start " + std::to_string(Jobs) + " packing workers (" + e.what() +
                              "); try fewer with --jobs.");
        }
    }

    ~Impl() { stop(); }

    void stop()
    {
        {
            std::lock_guard lock(Mutex);
            Stopping = true;
            dropPending();
        }
        WorkReady.notify_all();
        for (std::thread& t : Workers)
            t.join();
        Workers.clear();
    }

    // Each worker packs with an archive component of its own, set up as OrvZip1.
    void work()
    {
        orvzip::TOrvZip zip(nullptr);
        ConfigureOrvZip1(zip);
        zip.SetLibdeflateLevel(LibdeflateLevel);
        std::unique_lock lock(Mutex);
        for (;;) {
            WorkReady.wait(lock, [this] { return Stopping || !Pending.empty(); });
            if (Pending.empty())
                return;
            Slot* slot = Pending.front();
            Pending.pop_front();
            RunningSlots.push_back(slot);
            ++Running;
            lock.unlock();
            TPackOutcome outcome;
            std::exception_ptr error;
            try {
                outcome = PackItem(zip, slot->Item, Reuse, Staged);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            slot->Outcome = outcome;
            slot->Error = error;
            slot->Done = true;
            ++Progress.FilesDone;
            Progress.BytesDone += slot->Item.Size;
            RunningSlots.erase(std::find(RunningSlots.begin(), RunningSlots.end(), slot));
            --Running;
            --InFlight;
            InFlightCost -= slot->Cost;
            // The walk's thread is woken only when it has something to do: commit (the file it
            // waits for is done), hand out more (half the files in flight are done), or go on
            // after an error (none runs any more). It looks at least every 50 ms anyway.
            if (slot == Head || InFlight <= kLowWater * Jobs || Running == 0)
                SlotDone.notify_all();
        }
    }

    // Files handed out but not started are not packed at all. Called with the mutex held.
    void dropPending()
    {
        for (Slot* slot : Pending) {
            --InFlight;
            InFlightCost -= slot->Cost;
        }
        Pending.clear();
    }

    // Commits the finished files at the head of the walk order, as one group. At the first
    // error, the files before it are committed, nothing more starts, the files running finish,
    // and the error is raised.
    void commitReady()
    {
        Batch batch;
        const Slot* failed = nullptr;
        {
            std::lock_guard lock(Mutex);
            for (const auto& slot : Order) {
                if (!slot->Done)
                    break;
                if (slot->Error) {
                    failed = slot.get();
                    break;
                }
                batch.emplace_back(&slot->Item, slot->Outcome);
            }
        }
        if (!batch.empty()) {
            CommitFn(batch);
            Order.erase(Order.begin(), Order.begin() + static_cast<std::ptrdiff_t>(batch.size()));
        }
        if (failed != nullptr) {
            {
                std::unique_lock lock(Mutex);
                dropPending();
                SlotDone.wait(lock, [this] { return Running == 0; });
            }
            const std::exception_ptr error = failed->Error;
            Order.clear();
            std::rethrow_exception(error);
        }
    }

    // Waits until ready() holds or the first file in walk order is done (at most 50 ms, so that
    // the view is kept alive meanwhile). Checked under the mutex: no finish goes unseen.
    template <typename Ready>
    void waitFor(Ready ready)
    {
        TProgressStep progress;
        {
            std::unique_lock lock(Mutex);
            Head = Order.empty() ? nullptr : Order.front().get();
            SlotDone.wait_for(lock, std::chrono::milliseconds(50),
                              [&] { return ready() || (!Order.empty() && Order.front()->Done); });
            progress = Progress;
            // The file that holds the bar back: the largest being packed.
            const Slot* largest = nullptr;
            for (const Slot* slot : RunningSlots)
                if (!largest || slot->Item.Size > largest->Item.Size)
                    largest = slot;
            if (largest)
                progress.Current = largest->Item.Source;
        }
        if (!Order.empty())
            View.KeepAlive(Order.front()->Item.Source);
        View.PackingProgress(progress);
    }

    // Whether the next file may be handed out: up to eight per worker, so that a worker goes on
    // to the next file without waiting for the walk's thread to hand it out (which, for small
    // files, cost more than packing them), and only within the budget (counted from the moment
    // a file is handed out). Called with the mutex held.
    bool roomFor(std::int64_t cost) const
    {
        return InFlight < kInFlightPerJob * Jobs && (InFlight == 0 || InFlightCost + cost <= Budget);
    }

    const int Jobs;
    const std::int64_t Budget;
    const TReuseCheck Reuse;
    const int LibdeflateLevel;
    TStagedSet& Staged;
    IBuildView& View;
    Commit CommitFn;
    using Batch = std::vector<std::pair<const TPackItem*, TPackOutcome>>;

    std::mutex Mutex;
    std::condition_variable WorkReady;
    std::condition_variable SlotDone;
    const Slot* Head = nullptr;               // the file the walk's thread waits for
    static constexpr int kInFlightPerJob = 8;
    static constexpr int kLowWater = 4;       // per job: below this many in flight, hand out more
    std::deque<std::unique_ptr<Slot>> Order;  // submitted, not committed, in walk order (walk's thread)
    std::deque<Slot*> Pending;                // submitted, not started
    int Running = 0;                          // started, not done
    std::vector<const Slot*> RunningSlots;    // those started, not done
    TProgressStep Progress;                   // files and bytes done of all
    int InFlight = 0;                         // submitted, not done
    std::int64_t InFlightCost = 0;
    bool Stopping = false;
    std::vector<std::thread> Workers;
};

TParallelPacker::TParallelPacker(int jobs, std::int64_t memoryBudget, TReuseCheck reuse, int libdeflateLevel,
                                 TStagedSet& staged, IBuildView& view,
                                 Commit commit)
    : impl_(std::make_unique<Impl>(jobs, memoryBudget, reuse, libdeflateLevel, staged, view, std::move(commit)))
{
}

TParallelPacker::~TParallelPacker() = default;

void TParallelPacker::PackAll(std::vector<TPackItem> items, const TProgressStep& before)
{
    // Every file gets its slot in walk order, where it is committed; the workers take them
    // largest first, so that a large file late in the walk does not leave a worker idle at the
    // end while the other packs it.
    std::vector<Slot*> byCost;
    impl_->Progress = before;
    impl_->Progress.Files += static_cast<std::int64_t>(items.size());
    for (TPackItem& item : items) {
        impl_->Progress.Bytes += item.Size;
        auto slot = std::make_unique<Slot>();
        slot->Cost = 2 * item.Size;  // source bytes and compressed output, at most about the size each
        slot->Item = std::move(item);
        // Found current by the quick check: done already, committed in its place.
        if (slot->Item.Quick == TPackItem::TQuick::Current) {
            slot->Outcome = QuickReused(slot->Item);
            slot->Done = true;
            ++impl_->Progress.FilesDone;
            impl_->Progress.BytesDone += slot->Item.Size;
        } else {
            byCost.push_back(slot.get());
        }
        impl_->Order.push_back(std::move(slot));
    }
    std::stable_sort(byCost.begin(), byCost.end(), [](const Slot* a, const Slot* b) { return a->Cost > b->Cost; });
    std::size_t next = 0;
    for (;;) {
        impl_->commitReady();
        if (impl_->Order.empty()) {
            impl_->View.PackingProgress(impl_->Progress);
            return;
        }
        bool handedOut = false;
        {
            std::lock_guard lock(impl_->Mutex);
            while (next < byCost.size() && impl_->roomFor(byCost[next]->Cost)) {
                ++impl_->InFlight;
                impl_->InFlightCost += byCost[next]->Cost;
                impl_->Pending.push_back(byCost[next++]);
                handedOut = true;
            }
        }
        if (handedOut)
            impl_->WorkReady.notify_all();
        const std::int64_t nextCost = next < byCost.size() ? byCost[next]->Cost : 0;
        const bool more = next < byCost.size();
        impl_->waitFor([&] { return more && impl_->roomFor(nextCost); });
    }
}

}  // namespace tarnwick
