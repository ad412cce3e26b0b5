/*
 * Picks the next waiter in one pass, comparing the last turn first and the arrival second.
 */
#include "QuorvelApp/Admission/TurnOrder.h"

#include <tuple>

namespace quorvel::TurnOrder {

bool before(const Place& one, const Place& other) {
    return std::tie(one.lastHad, one.arrival) < std::tie(other.lastHad, other.arrival);
}

std::optional<std::size_t> next(std::span<const Place> waiting,
                                const std::function<bool(std::uint8_t)>& hasRoom) {
    std::optional<std::size_t> chosen;
    for (std::size_t index = 0; index < waiting.size(); ++index) {
        // The comparison is strict, so of two equal places the one at the lower index stays
        // chosen.
        if (hasRoom(waiting[index].road) && (!chosen || before(waiting[index], waiting[*chosen]))) {
            chosen = index;
        }
    }
    return chosen;
}

} // namespace quorvel::TurnOrder
