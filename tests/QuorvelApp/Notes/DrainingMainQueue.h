/*
 * Runs posted work one item at a time, in posting order, on a thread the queue owns from
 * construction to destruction. post() and the destructor change the shared deque and stop flag
 * under one mutex, then wake drain(), which sleeps until there is work or a stop. Destruction runs
 * what is still queued before the join returns.
 */
#pragma once

#include "QuorvelCore/Support/MainQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace quorvel::testing {

/// A main queue drained in order by one thread of its own ("test.main"), as the application's event loop
/// does.
class DrainingMainQueue final : public MainQueue {
public:
    DrainingMainQueue()
        : thread_([this] { drain(); }) {}
    ~DrainingMainQueue() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // Must not be reached from a posted item, since the thread would then be joining itself.
        thread_.join();
    }

    void post(std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        wake_.notify_all();
    }

    std::thread::id threadID() const { return thread_.get_id(); }

private:
    void drain() {
        pthread_setname_np(pthread_self(), "test.main");
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !work_.empty(); });
            // The wait ends with an empty deque just when stopping_ is set, so queued work is
            // finished before the thread leaves.
            if (work_.empty()) {
                return;
            }
            std::function<void()> next = std::move(work_.front());
            work_.pop_front();
            // The item runs unlocked so that it can call post() itself; the mutex is not
            // recursive.
            lock.unlock();
            next();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    // Declared last because the thread starts at once and uses the members above, which must be
    // constructed first.
    std::thread thread_;
};

} // namespace quorvel::testing
