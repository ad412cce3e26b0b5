/*
 * A locked deque links posting threads to the thread inside `run`, which sleeps on the condition
 * variable until there is work or a stop.
 */
#include "Platform/MainQueue/LoopMainQueue.h"

namespace quorvel::platform {

void LoopMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard guard(lock_);
        pending_.push_back(std::move(work));
    }
    changed_.notify_one();
}

void LoopMainQueue::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock guard(lock_);
            changed_.wait(guard, [this] { return stopped_ || !pending_.empty(); });
            // Tested before taking work, so a stop wins over items still queued.
            if (stopped_) {
                return;
            }
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        // Called unlocked, so work may itself post or stop.
        work();
    }
}

void LoopMainQueue::stop() {
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    changed_.notify_all();
}

} // namespace quorvel::platform
