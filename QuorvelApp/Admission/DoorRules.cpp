/*
 * Decides, from numbers and times the caller passes in, what becomes of a new connection and who
 * may keep or take a place. The free functions hold no state, while the three classes each
 * remember one thing between calls: the current burst of refusals, whether the queue is still
 * being emptied, and the one credential a place is kept for. The clock is never read here, so
 * callers supply every time point.
 */
#include "QuorvelApp/Admission/DoorRules.h"

#include "QuorvelApp/Admission/AdmissionRule.h"

namespace quorvel::DoorRules {

bool hasPlace(std::size_t held, std::size_t places) {
    return AdmissionRule::admits(Claim{1, held, held, 1}, Bound{.own = places, .sum = places});
}

Fate fateOf(const Accepted& accepted) {
    if (hasPlace(accepted.heads, accepted.places)) {
        return Fate::takesPlace;
    }
    if (accepted.oneMayGo) {
        return Fate::takesPlaceOfOne;
    }
    const bool outpaces = accepted.arrived == Arrived::wholeHead ||
                          (accepted.arrived == Arrived::part && accepted.bytes >= accepted.paceBytes);
    if (outpaces) {
        // `heads` already counts those read beside, so it is held against the combined bound: with
        // 8 places and a `besidePlaces` of 10, two can be read beside.
        return hasPlace(accepted.heads, accepted.besidePlaces) ? Fate::readBeside : Fate::turnedAway;
    }
    // `waited` lets a connection wait only once; one still silent after that falls through to
    // being turned away.
    if (accepted.arrived == Arrived::nothing && !accepted.waited && accepted.waitingPlaces > 0) {
        return hasPlace(accepted.waiting, accepted.waitingPlaces) ? Fate::awaitsFirstBytes
                                                                  : Fate::awaitsInPlaceOfLongest;
    }
    return Fate::turnedAway;
}

TurnAwayPace::TurnAwayPace(std::size_t burst, Clock::duration window)
    : burst_(burst)
    , window_(window) {}

void TurnAwayPace::turnedAway(Clock::time_point now) {
    // The window is fixed at its first refusal and does not slide. With a burst of 3 and a window
    // of 1 s, refusals at 0, 0.2 and 0.4 s pause accepting until 1 s.
    if (spent_ == 0 || now >= began_ + window_) {
        began_ = now;
        spent_ = 0;
    }
    ++spent_;
}

std::optional<Clock::time_point> TurnAwayPace::pausedUntil(Clock::time_point now) const {
    const Clock::time_point until = began_ + window_;
    if (burst_ == 0 || spent_ < burst_ || now >= until) {
        return std::nullopt;
    }
    return until;
}

bool QueueKeeping::mayKeep(std::size_t queued, std::size_t room) {
    // Between full and empty the last answer stands: with a room of 128, a count of 128 stops
    // keeping, 60 still does, and only 0 allows it again.
    if (queued >= room) {
        emptying_ = true;
    } else if (queued == 0) {
        emptying_ = false;
    }
    return !emptying_;
}

KeptPlace::KeptPlace(Clock::duration keptFor)
    : keptFor_(keptFor) {}

void KeptPlace::turnedAway(std::string_view credential, Clock::time_point at) {
    // Only one credential is remembered, so a later refusal replaces an earlier one and restarts
    // the time.
    credential_ = credential;
    at_ = at;
}

std::optional<std::string_view> KeptPlace::keptFor(Clock::time_point now) const {
    if (credential_.empty() || now - at_ >= keptFor_) {
        return std::nullopt;
    }
    return credential_;
}

bool KeptPlace::goesTo(std::string_view claimant, Clock::time_point now, std::size_t excessBeside) {
    const std::optional<std::string_view> kept = keptFor(now);
    if (kept && *kept == claimant) {
        // `kept` views this string, so it is cleared only after the comparison.
        credential_.clear();
        return true;
    }
    return !kept || excessBeside == 0;
}

bool keepsPlace(std::size_t excessBeside) {
    return excessBeside == 0;
}

bool bodyMayMakeRoom(ConnectionStage stage, Clock::duration readFor, Clock::duration startTimeout) {
    return stage == ConnectionStage::body && readFor >= startTimeout;
}

} // namespace quorvel::DoorRules
