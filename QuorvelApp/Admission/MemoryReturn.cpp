#include "QuorvelApp/Admission/MemoryReturn.h"

#include "QuorvelCore/Support/ThreadName.h"

#include <malloc.h>

namespace quorvel {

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
        jobs_.push_back(std::move(job));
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
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            guard.unlock();
            job();
            job = nullptr;
            guard.lock();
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
