// A stop held to its deadline: past it the process ends, whatever still runs.
#include "Platform/System/StopDeadline.h"

#include "QuorvelCore/Support/InWords.h"
#include "QuorvelCore/Support/ThreadName.h"

#include <cstdio>
#include <unistd.h>

namespace quorvel::platform {

StopDeadline::StopDeadline(Logger logger)
    : logger_(std::move(logger)) {}

StopDeadline::~StopDeadline() {
    {
        std::lock_guard guard(lock_);
        disarmed_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

StopDeadline::Clock::time_point StopDeadline::arm(int status, Clock::duration within) {
    std::lock_guard guard(lock_);
    if (armed_) {
        return deadline_;
    }
    armed_ = true;
    deadline_ = Clock::now() + within;
    thread_ = std::thread([this, status, within] {
        setCurrentThreadName("quorvel.stopdl");
        std::unique_lock held(lock_);
        if (changed_.wait_until(held, deadline_, [this] { return disarmed_; })) {
            return;
        }
        // Past the deadline nothing is waited for any more: not a worker, a program a call started, a lock.
        logger_.error(
            "the stop passed its deadline, so the process ends now; what still ran is abandoned",
            {{"deadline", InWords::duration(std::chrono::duration_cast<std::chrono::milliseconds>(within))},
             {"step", step_}});
        std::fflush(stderr);
        ::_exit(status);
    });
    return deadline_;
}

void StopDeadline::note(std::string step) {
    std::lock_guard guard(lock_);
    step_ = std::move(step);
}

} // namespace quorvel::platform
