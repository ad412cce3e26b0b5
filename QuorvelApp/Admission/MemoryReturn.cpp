#include "QuorvelApp/Admission/MemoryReturn.h"

#include "QuorvelCore/Support/ThreadName.h"

#include <malloc.h>

#include <chrono>

namespace quorvel {
namespace {

/// Freed memory is paced at about this much every 125 microseconds: 8 MiB a millisecond.
constexpr std::size_t pacedBytes = 1024 * 1024;

} // namespace

MemoryReturn::MemoryReturn(std::size_t trimAfter, std::string threadName)
    : trimAfter_(trimAfter)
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
        freedSinceTrim_ += bytes;
        if (freedSinceTrim_ >= trimAfter_) {
            freedSinceTrim_ = 0;
            trimAsked_ = true;
        }
    }
    ready_.notify_one();
}

void MemoryReturn::trim() {
    {
        std::lock_guard guard(mutex_);
        trimAsked_ = true;
    }
    ready_.notify_one();
}

std::size_t MemoryReturn::trims() const {
    std::lock_guard guard(mutex_);
    return trims_;
}

void MemoryReturn::run() {
    std::unique_lock guard(mutex_);
    for (;;) {
        ready_.wait(guard, [this] { return stopping_ || !jobs_.empty() || trimAsked_; });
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
            if (job.bytes >= pacedBytes) {
                ready_.wait_for(guard, std::chrono::microseconds(job.bytes / pacedBytes * 125),
                                [this] { return stopping_; });
            }
        }
        if (trimAsked_) {
            trimAsked_ = false;
            guard.unlock();
            ::malloc_trim(0);
            guard.lock();
            ++trims_;
        } else if (stopping_) {
            return;
        }
    }
}

} // namespace quorvel
