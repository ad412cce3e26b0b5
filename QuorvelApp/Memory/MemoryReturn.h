#pragma once

#include "QuorvelApp/Memory/Allocator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace quorvel {

/// Where the memory the roads let go of (a closed connection's queue, a request's body, a written answer) is
/// handed back to the system, on a thread of its own, so that a serving thread never spends its time
/// unmapping a large block or trimming the arenas. Large things are freed there, paced at about 8 MiB a
/// millisecond, since unmapping holds the process's memory map that other threads' page faults wait for.
/// Every burst of things let go of, large or small, ends in a trim of the allocator's arenas (`malloc_trim`)
/// there: once nothing was let go of for `settle`, or `longest` after the burst began if it goes on; what is
/// let go of while a trim runs asks for another.
class MemoryReturn {
public:
    struct Timing {
        std::chrono::milliseconds settle{100};
        std::chrono::milliseconds longest{1000};
    };

    /// The default timing, trimming with `malloc_trim`, on "quorvel.free".
    MemoryReturn();
    /// `trim` stands in for `malloc_trim` when given.
    explicit MemoryReturn(Timing timing, std::function<void()> trim = {},
                          std::string threadName = "quorvel.free");
    /// Frees what is still queued, trims once more if a burst was noted, then joins the thread.
    ~MemoryReturn();
    MemoryReturn(const MemoryReturn&) = delete;
    MemoryReturn& operator=(const MemoryReturn&) = delete;

    /// Takes `thing` (`bytes`: about how much it holds) and destroys it on the thread, whatever its size.
    /// Never waits.
    template <typename Thing> void discard(Thing&& thing, std::size_t bytes) {
        using Held = std::decay_t<Thing>;
        auto held = std::make_shared<Held>(std::forward<Thing>(thing));
        post([held = std::move(held)]() mutable { held.reset(); }, bytes);
    }
    /// Takes `thing` (`bytes`: about how much it holds): a large one is destroyed on the thread, a small one
    /// here and now. Either way it counts in the burst. Never waits.
    template <typename Thing> void letGo(Thing&& thing, std::size_t bytes) {
        if (bytes >= largeBlockBytes) {
            discard(std::forward<Thing>(thing), bytes);
            return;
        }
        { [[maybe_unused]] const std::decay_t<Thing> gone(std::forward<Thing>(thing)); }
        noteFreed();
    }
    /// Notes that memory was freed on the caller's thread, or is about to be: the burst ends in a trim.
    /// Lock-free.
    void noteFreed();
    /// Trims done so far.
    std::size_t trims() const;

private:
    struct Job {
        std::function<void()> free;
        std::size_t bytes = 0;
    };

    void post(std::function<void()> job, std::size_t bytes);
    void run();
    void freeQueued(std::unique_lock<std::mutex>& guard);
    void settle(std::unique_lock<std::mutex>& guard);

    const Timing timing_;
    const std::function<void()> trim_;
    // Things let go of so far; a trim waits until it stops moving.
    std::atomic<std::uint64_t> notices_{0};
    // A burst is noted and its trim not yet begun.
    std::atomic<bool> asked_{false};
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    std::size_t trims_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace quorvel
