/*
 * Decides by a fixed chain of tests in which the first match gives the fate, and keeps no state
 * between calls.
 */
#include "QuorvelApp/Admission/SocketRules.h"

#include "QuorvelApp/Admission/AdmissionRule.h"

namespace quorvel::SocketRules {

bool hasPlace(std::size_t held, std::size_t places) {
    return places == 0 || AdmissionRule::admits(Claim{1, held, held, 1}, Bound{.own = places, .sum = places});
}

Fate fateOf(const Accepted& accepted) {
    if (hasPlace(accepted.held, accepted.places)) {
        return Fate::takesPlace;
    }
    if (accepted.keptAside) {
        // The count includes this connection: with 4 places aside the fifth makes it crowded, and
        // a silent one is turned away before its time to speak is up.
        const bool crowded = accepted.asideCount > accepted.asidePlaces;
        if (!accepted.spoke) {
            return crowded || accepted.keptFor >= accepted.timeToSpeak ? Fate::turnedAway : Fate::keptAside;
        }
        if (accepted.anotherAwaitsRoom) {
            return Fate::keptAside;
        }
    } else if (!accepted.spoke && accepted.othersBehind) {
        return Fate::keptAside;
    }
    if (accepted.oneMayGo) {
        return Fate::takesPlaceOfOne;
    }
    if (accepted.onTheirWay) {
        return Fate::awaitsThoseOnTheirWay;
    }
    return accepted.oneGrowing ? Fate::awaitsOneGrowing : Fate::refused;
}

} // namespace quorvel::SocketRules
