#pragma once

#include "QuorvelCore/Support/Logger.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quorvel::platform {

/// The one deadline of a run's stop, as a service manager holds a stop to its time-out: armed when the stop
/// begins (a termination signal, a quit), it ends the process with the status it was armed with once the
/// deadline passes, whatever
/// still runs or waits, saying in the log what the stop was doing then (`note`). Its thread starts at `arm`
/// and is joined by the destructor, which disarms it. Thread-safe.
class StopDeadline {
public:
    using Clock = std::chrono::steady_clock;
    /// How long a stop may take, from the signal or the quit.
    static constexpr std::chrono::seconds standard{5};

    explicit StopDeadline(Logger logger);
    ~StopDeadline();
    StopDeadline(const StopDeadline&) = delete;
    StopDeadline& operator=(const StopDeadline&) = delete;

    /// Starts the clock: the process ends with `status` `within` from now unless the deadline is disarmed
    /// first. A second arm keeps the first deadline. Returns the deadline.
    Clock::time_point arm(int status, Clock::duration within = standard);
    /// What the stop does now, said in the log should the deadline pass while it does it.
    void note(std::string step);

private:
    const Logger logger_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool disarmed_ = false;
    Clock::time_point deadline_{};
    std::string step_ = "beginning the stop";
    std::thread thread_;
};

} // namespace quorvel::platform
