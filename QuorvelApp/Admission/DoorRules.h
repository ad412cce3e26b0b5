#pragma once

#include "QuorvelApp/Admission/ConnectionStage.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The HTTP door's rules beside `GiveWay`'s order, pure: whether a room of places has one more, what becomes
/// of a newcomer, and who keeps a credential's place. The door asks them and carries out what they say; they
/// look at nothing but what they are given.
namespace DoorRules {

using Clock = std::chrono::steady_clock;

/// Whether `places` held by `held` connections have room for one more: the door's heads and its credentials'
/// places, judged by `AdmissionRule` with the door their one holder.
bool hasPlace(std::size_t held, std::size_t places);

/// What came of a newcomer before the door took it, looked at without taking it.
enum class Arrived : std::uint8_t {
    nothing,
    part,      // some of its head, not all
    wholeHead, // its head up to the blank line that ends it
};

/// What the door holds, and what came of a connection it accepted, when it decides what becomes of it.
struct Accepted {
    Arrived arrived = Arrived::nothing;
    /// The bytes that came of it.
    std::size_t bytes = 0;
    /// It has waited for its first bytes already.
    bool waited = false;
    /// The heads held, with any read beside them.
    std::size_t heads = 0;
    /// The heads' places, and how many may be held with those read beside them.
    std::size_t places = 0;
    std::size_t besidePlaces = 0;
    /// A head past its grace may give way for it.
    bool oneMayGo = false;
    /// What a head's first bytes must come to for them to pay, at the heads' pace, for a grace of their own:
    /// one that brings as much at once came faster than any head still within its grace needs to.
    std::size_t paceBytes = 0;
    /// The newcomers waiting for their first bytes, and how many may.
    std::size_t waiting = 0;
    std::size_t waitingPlaces = 0;
};

/// What becomes of a newcomer.
enum class Fate : std::uint8_t {
    /// A head's place is free.
    takesPlace,
    /// The head first in `GiveWay`'s order gives way for it.
    takesPlaceOfOne,
    /// Read beside the heads, every one within its grace: it came faster than they must.
    readBeside,
    /// Waits for its first bytes among the newcomers that do.
    awaitsFirstBytes,
    /// The same, the newcomer that waited longest let go for it.
    awaitsInPlaceOfLongest,
    /// Answered 503 when it sent something, and closed.
    turnedAway,
};

/// A newcomer takes a free head's place, else the place of a head past its grace. With none, every head is
/// within its grace: a newcomer whose head came whole, or whose first bytes already pay for a grace at the
/// heads' pace, is read beside them (it came faster than any of them must, and a head that comes faster than
/// those holding places is never the one turned away), up to `besidePlaces`; one that has sent nothing yet
/// waits for its first bytes once (past `waitingPlaces`, in the place of the one that waited longest); any
/// other is turned away, so that it is a young head, not a faster newcomer, that keeps its place.
Fate fateOf(const Accepted& accepted);

/// How fast the door takes from the kernel's queue the newcomers it then turns away: at most `burst` of them
/// within any `window` from the first of them. Once a burst is spent, the door stops accepting until its
/// window is out, leaving newcomers in the kernel's queue instead of taking each only to close it, so that
/// connections re-opened as fast as they are closed cost the door a bounded share of its loop; a newcomer it
/// places costs nothing here.
class TurnAwayPace {
public:
    TurnAwayPace(std::size_t burst, Clock::duration window);

    /// A newcomer was turned away at `now`: the first of a burst when none is begun or its window is out.
    void turnedAway(Clock::time_point now);
    /// Until when the door takes no newcomer, asked at `now`: none while its burst is not spent or once its
    /// window is out.
    std::optional<Clock::time_point> pausedUntil(Clock::time_point now) const;

private:
    const std::size_t burst_;
    const Clock::duration window_;
    std::size_t spent_ = 0;
    Clock::time_point began_{};
};

/// Whether the kernel's queue of connections not accepted yet keeps newcomers while the door's pace holds
/// them back: only while the flood fits in it. Once the queue is found full, the kernel drops new handshakes,
/// honest clients' with the rest, and holding back only makes every newcomer wait behind the whole queue
/// while the door takes as many as ever; so it keeps none until the door has emptied it. An unknown room (0)
/// keeps none.
class QueueKeeping {
public:
    /// Asked as the door is about to hold newcomers back, with `queued` of `room` waiting in the queue.
    bool mayKeep(std::size_t queued, std::size_t room);

private:
    bool emptying_ = false;
};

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
