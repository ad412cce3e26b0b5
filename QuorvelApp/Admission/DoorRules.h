#pragma once

#include "QuorvelApp/Admission/ConnectionStage.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The HTTP door's rules beside `GiveWay`'s order, pure: whether a room of places has one more, and who keeps
/// a credential's place. The door asks them; they look at nothing but what they are given.
namespace DoorRules {

using Clock = std::chrono::steady_clock;

/// Whether `places` held by `held` connections have room for one more: the door's heads and its credentials'
/// places, judged by `AdmissionRule` with the door their one holder.
bool hasPlace(std::size_t held, std::size_t places);

/// The place kept for a credential turned away for want of one among the credentials': for `keptFor` from
/// then (about as long as a client takes to ask again after a 503 with "Retry-After: 1"), a place freed is
/// not retaken by another credential past its share, which would turn it away again.
class KeptPlace {
public:
    explicit KeptPlace(Clock::duration keptFor);

    /// `credential` was turned away at `at`: a place is kept for it from then.
    void turnedAway(std::string_view credential, Clock::time_point at);
    /// The credential a place is kept for at `now`; none when none is, or its time is up.
    std::optional<std::string_view> keptFor(Clock::time_point now) const;
    /// Whether a free place goes to `claimant` at `now`: yes unless it is kept for another credential and
    /// the claimant is past its share beside it (`excessBeside`: how far the claimant is past its share with
    /// the one it is kept for counted among the holders). The one it is kept for takes it, and it is kept no
    /// more.
    bool goesTo(std::string_view claimant, Clock::time_point now, std::size_t excessBeside);

private:
    const Clock::duration keptFor_;
    std::string credential_;
    Clock::time_point at_{};
};

/// Whether a credential's connection, answered while every place of the credentials is held, keeps its place
/// for its next request: only within its share (`excessBeside`: how far it is past its share, beside a
/// credential a place is kept for).
bool keepsPlace(std::size_t excessBeside);

/// Whether a body may give way for one waiting for incoming bytes: it is being read (not waiting, not whole)
/// and has had its start time.
bool bodyMayMakeRoom(ConnectionStage stage, Clock::duration readFor, Clock::duration startTimeout);

} // namespace DoorRules
} // namespace quorvel
