/*
 * Runs posted work one item at a time on a thread of its own, which tests can recognise by
 * `threadId`. `post` adds to a deque under a mutex and wakes `serve`, which takes items from the
 * front. The destructor sets a stop flag and joins.
 */
#pragma once

#include "QuorvelCore/Support/MainQueue.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvel::mailtests {

/// A main queue served by a thread of its own, in posting order.
class ThreadMainQueue final : public MainQueue {
public:
    ThreadMainQueue()
        : thread_([this] { serve(); }) {}
    ~ThreadMainQueue() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void post(std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        changed_.notify_all();
    }

    std::thread::id threadId() const { return thread_.get_id(); }

private:
    void serve() {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || !work_.empty(); });
                // Tests for emptiness, not for the stop flag, so work already queued still runs
                // before the thread ends.
                if (work_.empty()) {
                    return;
                }
                next = std::move(work_.front());
                work_.pop_front();
            }
            // Called without the lock, so the work may itself post more.
            next();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    // Declared last: the thread starts using the other members at once, so they must be
    // constructed first.
    std::thread thread_;
};

} // namespace quorvel::mailtests
