#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel {

/// Runs a piece of work once after a delay unless it is cancelled first.
class WatchdogTimer {
public:
    /// One started timer. Dropping the handle does not cancel it.
    class Handle {
    public:
        virtual ~Handle() = default;
        /// After this returns `fire` does not start (it may already be running).
        virtual void cancel() = 0;
    };

    virtual ~WatchdogTimer() = default;
    /// Calls `fire` once, on a thread of the timer's choosing, when `delay` has passed.
    virtual std::unique_ptr<Handle> start(std::chrono::steady_clock::duration delay,
                                          std::function<void()> fire) = 0;
};

} // namespace quorvel
