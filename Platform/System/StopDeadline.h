#pragma once

#include "QuorvelCore/Support/Logger.h"

#include <chrono>
#include <memory>
#include <string>

namespace quorvel::platform {

/// The one deadline of a run's stop, as a service manager holds a stop to its time-out: armed when the stop
/// begins (a termination signal, a quit), it ends the process with the status it was armed with once the
/// deadline passes, whatever still runs or waits, saying in the log what the stop was doing then (`note`).
/// Once armed it holds until the process has ended, its return from `main` and exit included: its thread
/// (`quorvel.stopdl`) is never joined, and ends the process or ends with it. Unarmed, it holds no thread.
/// Thread-safe.
class StopDeadline {
public:
    using Clock = std::chrono::steady_clock;
    /// How long a stop may take, from the signal or the quit: within 5 s, its exit and its reaping included.
    static constexpr std::chrono::milliseconds standard{4750};

    explicit StopDeadline(Logger logger);
    ~StopDeadline();
    StopDeadline(const StopDeadline&) = delete;
    StopDeadline& operator=(const StopDeadline&) = delete;

    /// Starts the clock: the process ends with `status` `within` from now unless it ended first. A second arm
    /// keeps the first deadline. Returns the deadline.
    Clock::time_point arm(int status, Clock::duration within = standard);
    /// What the stop does now, said in the log should the deadline pass while it does it.
    void note(std::string step);
    /// Lets go of a deadline that was armed, for a process that goes on (a test): the process is not ended.
    void disarm();

private:
    struct State;
    const std::shared_ptr<State> state_;
};

} // namespace quorvel::platform
