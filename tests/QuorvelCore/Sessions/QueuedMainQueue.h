#pragma once

#include "QuorvelCore/Support/MainQueue.h"

#include <deque>
#include <functional>
#include <mutex>

namespace quorvel::testing {

/// A main queue that holds posted work until the test runs it.
class QueuedMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override {
        std::lock_guard guard(lock_);
        pending_.push_back(std::move(work));
    }

    /// Runs everything posted so far, in order; returns how many blocks ran.
    std::size_t runAll() {
        std::size_t ran = 0;
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard guard(lock_);
                if (pending_.empty()) {
                    return ran;
                }
                work = std::move(pending_.front());
                pending_.pop_front();
            }
            work();
            ++ran;
        }
    }

    std::size_t pendingCount() const {
        std::lock_guard guard(lock_);
        return pending_.size();
    }

private:
    mutable std::mutex lock_;
    std::deque<std::function<void()>> pending_;
};

} // namespace quorvel::testing
