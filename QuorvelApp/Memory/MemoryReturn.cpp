#include "QuorvelApp/Memory/MemoryReturn.h"

#include "QuorvelCore/Support/ThreadName.h"

#include <malloc.h>

#include <algorithm>

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

/// How long freeing one large block's worth pauses the thread: 8 MiB a millisecond.
constexpr std::chrono::microseconds pacePerLargeBlock{125};

} // namespace

MemoryReturn::MemoryReturn()
    : MemoryReturn(Timing{}) {}

MemoryReturn::MemoryReturn(Timing timing, std::function<void()> trim, std::string threadName)
    : timing_(timing)
    , trim_(trim ? std::move(trim) : std::function<void()>([] { ::malloc_trim(0); }))
    , thread_([this, name = std::move(threadName)] {
        setCurrentThreadName(name);
        run();
    }) {}

MemoryReturn::~MemoryReturn() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    ready_.notify_one();
    thread_.join();
}

void MemoryReturn::post(std::function<void()> job, std::size_t bytes) {
    {
        std::lock_guard guard(mutex_);
        jobs_.push_back(Job{std::move(job), bytes});
        notices_.fetch_add(1);
        asked_.store(true);
    }
    ready_.notify_one();
}

void MemoryReturn::noteFreed() {
    notices_.fetch_add(1, std::memory_order_relaxed);
    // Only the first notice of a burst wakes the thread; the others are one atomic add each.
    if (!asked_.load(std::memory_order_relaxed) && !asked_.exchange(true)) {
        // The thread checks `asked_` under the lock: taking it once here means the wake-up cannot fall
        // between its check and its wait.
        { std::lock_guard guard(mutex_); }
        ready_.notify_one();
    }
}

std::size_t MemoryReturn::trims() const {
    std::lock_guard guard(mutex_);
    return trims_;
}

void MemoryReturn::run() {
    std::unique_lock guard(mutex_);
    for (;;) {
        ready_.wait(guard, [this] { return stopping_ || !jobs_.empty() || asked_.load(); });
        freeQueued(guard);
        if (asked_.load()) {
            settle(guard);
            // What is let go of from here on asks for a trim of its own; what came before is in this one.
            asked_.store(false);
            guard.unlock();
            trim_();
            guard.lock();
            ++trims_;
        } else if (stopping_) {
            return;
        }
    }
}

void MemoryReturn::freeQueued(std::unique_lock<std::mutex>& guard) {
    while (!jobs_.empty()) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        guard.unlock();
        job.free();
        job.free = nullptr;
        guard.lock();
        // This thread serves nothing; it only frees. Unmapping holds the process's memory map: a pause
        // after each large part lets the serving threads' own mappings and page faults through, so that
        // freeing much at once stalls nobody. Posts are taken meanwhile; a stop ends the pause.
        if (job.bytes >= largeBlockBytes) {
            ready_.wait_for(guard, pacePerLargeBlock * (job.bytes / largeBlockBytes),
                            [this] { return stopping_; });
        }
    }
}

/// Waits until the burst is over: nothing let go of for `settle`, or `longest` since it was seen, or a stop.
/// What is queued meanwhile is freed meanwhile.
void MemoryReturn::settle(std::unique_lock<std::mutex>& guard) {
    const auto latest = Clock::now() + timing_.longest;
    for (;;) {
        const std::uint64_t seen = notices_.load();
        const auto until = std::min(Clock::now() + timing_.settle, latest);
        ready_.wait_until(guard, until, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) {
            return;
        }
        if (!jobs_.empty()) {
            freeQueued(guard);
        } else if (notices_.load() == seen) {
            return;
        }
        if (Clock::now() >= latest) {
            return;
        }
    }
}

} // namespace quorvel
