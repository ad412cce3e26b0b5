/*
 * Lets tests control time: starting a timer only records its delay and callback, and no clock or
 * thread is involved. Each start appends a record that the timer and the returned handle share, so
 * a test can look it up by start order, counting from 0, even after the handle is gone.
 */
#pragma once

#include "QuorvelCore/Support/WatchdogTimer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvel {

/// A watchdog timer that fires only when the test says so.
class ManualWatchdogTimer final : public WatchdogTimer {
public:
    std::unique_ptr<Handle> start(std::chrono::steady_clock::duration delay,
                                  std::function<void()> fire) override {
        auto started = std::make_shared<Started>();
        started->delay = delay;
        started->fire = std::move(fire);
        std::lock_guard lock(mutex_);
        started_.push_back(started);
        return std::make_unique<ManualHandle>(started);
    }

    std::size_t startedCount() const {
        std::lock_guard lock(mutex_);
        return started_.size();
    }
    bool isCancelled(std::size_t index) const { return at(index)->cancelled; }
    std::chrono::steady_clock::duration delay(std::size_t index) const { return at(index)->delay; }
    /// Fires timer `index` as if its delay had passed, even when it was cancelled (a firing that raced the
    /// cancel).
    void fire(std::size_t index) { at(index)->fire(); }

private:
    struct Started {
        std::chrono::steady_clock::duration delay{};
        std::function<void()> fire;
        // Atomic because a handle sets it without holding mutex_, possibly while another thread
        // reads it.
        std::atomic<bool> cancelled{false};
    };

    class ManualHandle final : public Handle {
    public:
        explicit ManualHandle(std::shared_ptr<Started> started)
            : started_(std::move(started)) {}
        void cancel() override { started_->cancelled = true; }

    private:
        std::shared_ptr<Started> started_;
    };

    // Copies the pointer and drops the lock before the caller uses it, so a fired callback can
    // call start() without deadlocking. An index not yet started throws std::out_of_range.
    std::shared_ptr<Started> at(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return started_.at(index);
    }

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Started>> started_;
};

} // namespace quorvel
