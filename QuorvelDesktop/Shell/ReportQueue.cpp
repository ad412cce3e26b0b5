/*
 * Posted events pass through a mutex-guarded queue to one worker thread, which hands them to the
 * callback in posting order.
 */
#include "QuorvelDesktop/Shell/ReportQueue.h"

#include "QuorvelCore/Support/ThreadName.h"

namespace quorvel {

// `thread_` is declared last, so the lock, queue and stop flag exist before `run` touches them.
ReportQueue::ReportQueue(std::function<void(TelemetryEvent)> report)
    : report_(std::move(report))
    , thread_([this] { run(); }) {}

ReportQueue::~ReportQueue() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        pending_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void ReportQueue::post(TelemetryEvent event) {
    {
        std::lock_guard guard(lock_);
        if (stopping_) {
            return;
        }
        pending_.push_back(event);
    }
    changed_.notify_all();
}

void ReportQueue::run() {
    setCurrentThreadName("quorvel.report");
    for (;;) {
        TelemetryEvent event = TelemetryEvent::install;
        {
            std::unique_lock guard(lock_);
            changed_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_) {
                return;
            }
            event = pending_.front();
            pending_.pop_front();
        }
        // Called with the lock released, so a slow report holds up neither `post` nor the
        // destructor's setting of `stopping_`.
        report_(event);
    }
}

} // namespace quorvel
