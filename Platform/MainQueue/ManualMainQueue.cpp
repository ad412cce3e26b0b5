/*
 * Posted work collects in a locked deque until `runAll` drains it on the caller's thread.
 */
#include "Platform/MainQueue/ManualMainQueue.h"

namespace quorvel::platform {

void ManualMainQueue::post(std::function<void()> work) {
    std::lock_guard guard(lock_);
    pending_.push_back(std::move(work));
}

std::size_t ManualMainQueue::runAll() {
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
        // Runs unlocked, so work can post more; the next pass finds it. Work that throws is
        // already off the queue.
        work();
        ++ran;
    }
}

std::size_t ManualMainQueue::pendingCount() const {
    std::lock_guard guard(lock_);
    return pending_.size();
}

} // namespace quorvel::platform
