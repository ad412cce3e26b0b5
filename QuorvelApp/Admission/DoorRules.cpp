#include "QuorvelApp/Admission/DoorRules.h"

#include <algorithm>

namespace quorvel::DoorRules {
namespace {

// What `bytes` pay for at `rate` bytes a second; a rate of 0 pays for ever.
Clock::duration paidFor(std::size_t bytes, std::size_t rate) {
    if (rate == 0) {
        return Clock::duration::max() / 4;
    }
    const std::chrono::duration<double> seconds(static_cast<double>(bytes) / static_cast<double>(rate));
    return std::chrono::duration_cast<Clock::duration>(seconds);
}

} // namespace

Clock::time_point headDue(const HeadFloor& floor, Clock::time_point start, std::size_t bytes) {
    const Clock::time_point whole = start + floor.timeout;
    if (floor.minRate == 0) {
        return whole;
    }
    return std::min(whole, start + floor.grace + paidFor(bytes, floor.minRate));
}

Clock::time_point paidUntil(const HeadFloor& floor, Clock::time_point start, std::size_t bytes) {
    return start + paidFor(bytes, floor.minRate);
}

bool placeGoesTo(std::string_view claimant, const TurnedAway& turnedAway, Clock::time_point now,
                 Clock::duration keptFor, std::size_t excessBeside) {
    const bool another =
        !turnedAway.credential.empty() && turnedAway.credential != claimant && now - turnedAway.at < keptFor;
    return !another || excessBeside == 0;
}

bool keepsPlace(bool full, std::size_t excessBeside) {
    return !full || excessBeside == 0;
}

bool bodyMayMakeRoom(ConnectionStage stage, Clock::duration readFor, Clock::duration startTimeout) {
    return stage == ConnectionStage::body && readFor >= startTimeout;
}

} // namespace quorvel::DoorRules
