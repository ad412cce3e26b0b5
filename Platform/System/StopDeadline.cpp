// A stop held to its deadline: past it the process ends, whatever still runs.
#include "Platform/System/StopDeadline.h"

#include "QuorvelCore/Support/InWords.h"
#include "QuorvelCore/Support/ThreadName.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace quorvel::platform {

/// Shared with the deadline's thread, which outlives the object that armed it.
struct StopDeadline::State {
    explicit State(Logger logger)
        : logger(std::move(logger)) {}
    const Logger logger;
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    bool disarmed = false;
    Clock::time_point deadline{};
    std::string step = "beginning the stop";
};

StopDeadline::StopDeadline(Logger logger)
    : state_(std::make_shared<State>(std::move(logger))) {}

StopDeadline::~StopDeadline() = default;

StopDeadline::Clock::time_point StopDeadline::arm(int status, Clock::duration within) {
    std::lock_guard guard(state_->lock);
    if (state_->armed) {
        return state_->deadline;
    }
    state_->armed = true;
    state_->deadline = Clock::now() + within;
    // Never joined: it holds through the return from `main` and the exit, and ends with the process. One at
    // most: `arm` starts it once, and the process has one stop.
    std::thread([state = state_, status, within] {
        setCurrentThreadName("quorvel.stopdl");
        std::unique_lock held(state->lock);
        if (state->changed.wait_until(held, state->deadline, [&state] { return state->disarmed; })) {
            return;
        }
        // Past the deadline nothing is waited for any more: not a worker, a program a call started, a lock.
        state->logger.error(
            "the stop passed its deadline, so the process ends now; what still ran is abandoned",
            {{"deadline", InWords::duration(std::chrono::duration_cast<std::chrono::milliseconds>(within))},
             {"step", state->step}});
        std::fflush(stderr);
        ::_exit(status);
    }).detach();
    return state_->deadline;
}

void StopDeadline::note(std::string step) {
    std::lock_guard guard(state_->lock);
    state_->step = std::move(step);
}

void StopDeadline::disarm() {
    {
        std::lock_guard guard(state_->lock);
        state_->disarmed = true;
    }
    state_->changed.notify_all();
}

} // namespace quorvel::platform
