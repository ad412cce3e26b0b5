#pragma once

#include "QuorvelApp/Admission/ConnectionStage.h"

#include <chrono>
#include <cstddef>
#include <string_view>

namespace quorvel {

/// The HTTP door's rules beside `GiveWay`'s order, pure: who keeps a credential's place. The door asks them;
/// they look at nothing but what they are given.
namespace DoorRules {

using Clock = std::chrono::steady_clock;

/// A credential turned away for want of a place among the credentials', and when.
struct TurnedAway {
    std::string_view credential;
    Clock::time_point at{};
};

/// Whether a place free among the credentials' goes to `claimant`: a place freed while another credential
/// was turned away is kept for that one for `keptFor` (not retaken by a credential past its share, which
/// would turn it away again), unless the claimant is within its share beside it (`excessBeside`: how far the
/// claimant is past its share with the turned-away one counted among the holders).
bool placeGoesTo(std::string_view claimant, const TurnedAway& turnedAway, Clock::time_point now,
                 Clock::duration keptFor, std::size_t excessBeside);

/// Whether a credential's connection, answered, keeps its place for its next request: always while the
/// credentials' places are not all held (`full`), else only within its share (`excessBeside`: how far it is
/// past its share, beside a credential turned away within the time it is waited for).
bool keepsPlace(bool full, std::size_t excessBeside);

/// Whether a body may give way for one waiting for incoming bytes: it is being read (not waiting, not whole)
/// and has had its start time.
bool bodyMayMakeRoom(ConnectionStage stage, Clock::duration readFor, Clock::duration startTimeout);

} // namespace DoorRules
} // namespace quorvel
