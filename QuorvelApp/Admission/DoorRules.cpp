#include "QuorvelApp/Admission/DoorRules.h"

#include <algorithm>

namespace quorvel::DoorRules {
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
