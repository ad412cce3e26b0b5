#pragma once

#include "QuorvelCore/Support/Logger.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel {

/// A line for something that may happen many times a second (a refusal, a connection closed to make room, a
/// failed accept): written at most once a minute, with how many times it happened since the last line
/// ("count"). Thread-safe and lock-free; never waits.
class RateLimitedLog {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimitedLog(Logger logger, Clock::duration quiet = std::chrono::minutes(1));
    RateLimitedLog(const RateLimitedLog&) = delete;
    RateLimitedLog& operator=(const RateLimitedLog&) = delete;

    /// It happened once more: logs `message` with `metadata` and the count, unless a line was written less
    /// than the quiet time before `now`.
    void error(std::string_view message, LogMetadata metadata, Clock::time_point now = Clock::now());
    /// The same, as an information line.
    void info(std::string_view message, LogMetadata metadata = {}, Clock::time_point now = Clock::now());

private:
    // Counts one more; true when a line is due, with the count added to `metadata`.
    bool due(LogMetadata& metadata, Clock::time_point now);

    const Logger logger_;
    const Clock::duration quiet_;
    /// Until when nothing more is written, in the clock's ticks; the lowest time while nothing was.
    std::atomic<Clock::rep> until_;
    std::atomic<std::size_t> unlogged_{0};
};

} // namespace quorvel
