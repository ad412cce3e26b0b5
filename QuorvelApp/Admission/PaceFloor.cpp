/*
 * Finds the deadline a peer must beat as the earliest of up to three limits, leaving out a limit
 * whose figure is zero.
 */
#include "QuorvelApp/Admission/PaceFloor.h"

#include <algorithm>

namespace quorvel {

PaceFloor::Clock::time_point PaceFloor::paidUntil(Clock::time_point start, std::size_t bytes,
                                                  Clock::time_point last) const {
    Clock::time_point until = Clock::time_point::max();
    if (timeout > Clock::duration::zero()) {
        until = std::min(until, start + timeout);
    }
    if (gap > Clock::duration::zero()) {
        until = std::min(until, last + gap);
    }
    if (rate > 0) {
        // With firstBytes 1000, a rate of 500 and 2000 bytes come, 1000 bytes count as paid: two
        // seconds past the grace.
        const std::size_t owed = bytes > firstBytes ? bytes - firstBytes : 0;
        const std::chrono::duration<double> paid(static_cast<double>(owed) / static_cast<double>(rate));
        until = std::min(until, start + grace + std::chrono::duration_cast<Clock::duration>(paid));
    } else if (firstBytes > 0 && bytes < firstBytes) {
        until = std::min(until, start + grace);
    }
    return until;
}

} // namespace quorvel
