#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quorvel {

/// The socket listener's rule beside `GiveWay`'s order, pure: whether its cap has one more place, and what
/// becomes of a connection it accepted. The listener asks it and carries out what it says; it looks at
/// nothing but what it is given.
namespace SocketRules {

using Clock = std::chrono::steady_clock;

/// Whether `places` held by `held` connections (those on their way among them) have room for one more: the
/// process their one holder; no cap when `places` is 0.
bool hasPlace(std::size_t held, std::size_t places);

/// What the listener holds, and what it knows of a connection it accepted, when it decides what becomes of
/// it. Past a free place, only what the cap holds counts; the listener need not look at the rest.
struct Accepted {
    /// The connections open and on their way, and the cap.
    std::size_t held = 0;
    std::size_t places = 0;
    /// It has sent something (an input that ended is nothing).
    bool spoke = false;
    /// Others wait behind it in the kernel's queue.
    bool othersBehind = false;
    /// It is kept aside to speak already, for `keptFor` so far out of `timeToSpeak`.
    bool keptAside = false;
    Clock::duration keptFor{};
    Clock::duration timeToSpeak{};
    /// How many are kept aside, it among them when it is, and how many may be.
    std::size_t asideCount = 0;
    std::size_t asidePlaces = 0;
    /// Another newcomer that spoke waits for room already.
    bool anotherAwaitsRoom = false;
    /// The first in `GiveWay`'s order (a connection that never initialized and holds nothing, past its
    /// grace) may give way now.
    bool oneMayGo = false;
    /// Places are reserved for connections on their way to the loop.
    bool onTheirWay = false;
    /// The first that would give way is within its grace.
    bool oneGrowing = false;
};

/// What becomes of an accepted connection.
enum class Fate : std::uint8_t {
    /// A place is free.
    takesPlace,
    /// The first in `GiveWay`'s order gives way for it.
    takesPlaceOfOne,
    /// Kept aside to speak, or kept so a while longer.
    keptAside,
    /// Waits for the connections on their way, which may give way once in their places.
    awaitsThoseOnTheirWay,
    /// Waits for the first that would give way to grow out of its grace.
    awaitsOneGrowing,
    /// Told it was turned away for its silence, and closed.
    turnedAway,
    /// Told it was refused, and closed.
    refused,
};

/// A free place is taken, whatever came. At the cap, a newcomer that has said nothing while others wait
/// behind it takes no place: it is kept aside to speak; one kept aside is judged once its time to speak is
/// up, or at once when more are kept than may be (the oldest first): turned away if it is still silent, else
/// judged as one that spoke, after any other that spoke and waits for room already. One that spoke, or has
/// nobody behind it, takes the place of the first that may give way; with none, it waits for those on their
/// way, else for one within its grace to grow out of it; with neither, it is refused.
Fate fateOf(const Accepted& accepted);

} // namespace SocketRules
} // namespace quorvel
