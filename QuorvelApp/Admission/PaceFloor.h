#pragma once

#include <chrono>
#include <cstddef>

namespace quorvel {

/// The pace a peer keeps while it sends a request's head or body, or takes an answer, stated once for all
/// three: a first part owed by the end of a grace, then a rate over what passed the first part, some within
/// every gap, and all within a time-out. Each figure at 0 asks nothing of it. As Apache's mod_reqtimeout,
/// bytes buy time and nothing is owed before the grace ends.
struct PaceFloor {
    using Clock = std::chrono::steady_clock;

    /// What must have come by the end of `grace`.
    std::size_t firstBytes = 0;
    Clock::duration grace{};
    /// Bytes a second over what passed `firstBytes`, owed from the end of `grace`.
    std::size_t rate = 0;
    /// Some within every `gap` of the last progress.
    Clock::duration gap{};
    /// All within `timeout` of the start.
    Clock::duration timeout{};

    /// The moment up to which `bytes` come since `start`, the last of them at `last`, keep the floor: past it
    /// and nothing more, the peer is below it. `Clock::time_point::max()` when nothing is owed.
    Clock::time_point paidUntil(Clock::time_point start, std::size_t bytes, Clock::time_point last) const;
};

} // namespace quorvel
