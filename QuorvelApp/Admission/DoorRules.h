#pragma once

#include "QuorvelApp/Admission/ConnectionStage.h"

#include <chrono>
#include <cstddef>
#include <string_view>

namespace quorvel {

/// The HTTP door's rules beside `GiveWay`'s order, pure: the floor a request's head keeps, and who keeps a
/// credential's place. The door asks them; they look at nothing but what they are given.
namespace DoorRules {

using Clock = std::chrono::steady_clock;

/// The floor a request's head keeps, as Apache's mod_reqtimeout keeps its MinRate: all of it within
/// `timeout` of its first byte, and from `grace` on at least `minRate` bytes a second over its age. A head
/// sent whole at once keeps it whenever it comes; one dripped a byte at a time falls below it at the end of
/// its grace.
struct HeadFloor {
    Clock::duration grace{};
    std::size_t minRate = 0;
    Clock::duration timeout{};
};

/// When a head begun at `start`, `bytes` of it come so far, falls below `floor` unless more comes.
Clock::time_point headDue(const HeadFloor& floor, Clock::time_point start, std::size_t bytes);

/// The moment up to which `bytes` sent since `start` pay for their head's age at the floor's rate: of the
/// heads that may give way, the one that has sent least for its age has the earliest.
Clock::time_point paidUntil(const HeadFloor& floor, Clock::time_point start, std::size_t bytes);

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
