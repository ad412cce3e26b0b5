#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace quorvel {

/// Who takes the one turn to make an answer past the sums next (`AnswerTurns`), as a rule of the waiters
/// alone. Of the waiters whose road has room, the one whose holder had the turn least lately goes first (a
/// holder that never had it before all that did), and of equals the call that came first: so a holder that
/// makes large answers again and again never keeps another waiting behind all of its turns, and a client that
/// reads its answers in the order it asked finds them made in that order.
namespace TurnOrder {

/// One waiting call: its road (0 socket, 1 HTTP), when its holder last had the turn (in turns given; 0
/// never) and when it came (in calls come).
struct Place {
    std::uint8_t road = 0;
    std::uint64_t lastHad = 0;
    std::uint64_t arrival = 0;
};

/// Whether `one` goes before `other`, their roads aside.
bool before(const Place& one, const Place& other);

/// The index of the waiter that takes the turn now, of those whose road `hasRoom`; none when none may.
std::optional<std::size_t> next(std::span<const Place> waiting,
                                const std::function<bool(std::uint8_t)>& hasRoom);

} // namespace TurnOrder
} // namespace quorvel
