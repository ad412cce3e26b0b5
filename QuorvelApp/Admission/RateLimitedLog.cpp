/*
 * Counts events on an atomic counter and lets one caller in each quiet period write a line
 * carrying the count.
 */
#include "QuorvelApp/Admission/RateLimitedLog.h"

#include <limits>
#include <string>

namespace quorvel {

RateLimitedLog::RateLimitedLog(Logger logger, Clock::duration quiet)
    : logger_(std::move(logger))
    , quiet_(quiet)
    , until_(std::numeric_limits<Clock::rep>::min()) {}

bool RateLimitedLog::due(LogMetadata& metadata, Clock::time_point now) {
    // Counted before the deadline is looked at, so an event that writes nothing is still in the
    // count of the next line: three held back and then one due give 4.
    unlogged_.fetch_add(1);
    const Clock::rep at = now.time_since_epoch().count();
    Clock::rep until = until_.load();
    // One thread of those that find the quiet time over writes the line; the others only count.
    if (at < until || !until_.compare_exchange_strong(until, at + quiet_.count())) {
        return false;
    }
    metadata.emplace_back("count", std::to_string(unlogged_.exchange(0)));
    return true;
}

void RateLimitedLog::error(std::string_view message, LogMetadata metadata, Clock::time_point now) {
    if (due(metadata, now)) {
        logger_.error(message, metadata);
    }
}

void RateLimitedLog::info(std::string_view message, LogMetadata metadata, Clock::time_point now) {
    if (due(metadata, now)) {
        logger_.info(message, metadata);
    }
}

} // namespace quorvel
