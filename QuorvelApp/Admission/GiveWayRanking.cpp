// Who gives way when a place or a share must make room.
#include "QuorvelApp/Admission/GiveWayRanking.h"

namespace quorvel::GiveWay {
namespace {

// Whether `candidate` may go for `room`.
bool mayGo(Room room, const Candidate& candidate) {
    switch (candidate.stage) {
    case Stage::done:
        return room == Room::head;
    case Stage::head:
        return (room == Room::socket || room == Room::head) && candidate.grown;
    case Stage::idle:
        return room == Room::credential && candidate.excess > 0 && candidate.silent;
    case Stage::body:
        // For incoming bytes the claimant's own body may go even with no excess; for a
        // credential's place, excess is required.
        return room == Room::incoming ? candidate.excess > 0 || candidate.claimants
                                      : room == Room::credential && candidate.excess > 0;
    case Stage::waiting:
        return room == Room::credential && candidate.excess > 0;
    case Stage::whole:
        return false;
    }
    return false;
}

} // namespace

std::optional<Rank> rank(Room room, const Candidate& candidate) {
    if (!mayGo(room, candidate)) {
        return std::nullopt;
    }
    // The greater rank goes first, so the accept number is negated: -3 beats -7, and the earlier
    // connection goes.
    const double older = -static_cast<double>(candidate.accepted);
    switch (candidate.stage) {
    case Stage::done:
        // Ranks compare field by field from the left, so group 2 beats heads in 1 and credentials'
        // connections in 0, whatever the later fields hold.
        return Rank{2, 0, 0, 0, older};
    case Stage::head:
        // The socket's, whatever their age, by the order they came.
        return Rank{1, 0, 0, room == Room::socket ? 0.0 : -candidate.paidUntil, older};
    case Stage::idle:
        // Kind 1 puts an idle connection ahead of a body, but only at equal excess, which is
        // compared first.
        return Rank{0, candidate.excess, 1, candidate.idle, older};
    case Stage::body:
    case Stage::waiting:
    case Stage::whole:
        break;
    }
    // Negating the rate sends the slowest first: -100 beats -5000.
    return Rank{0, candidate.excess, 0, -candidate.rate, older};
}

std::optional<std::size_t> choose(Room room, std::span<const Candidate> candidates) {
    std::optional<std::size_t> chosen;
    Rank best;
    for (std::size_t at = 0; at < candidates.size(); ++at) {
        const std::optional<Rank> ranked = rank(room, candidates[at]);
        // The first eligible candidate is taken without comparing, since a real rank can be below
        // the default `best`. The strict comparison keeps the earlier index on a tie.
        if (ranked && (!chosen || *ranked > best)) {
            chosen = at;
            best = *ranked;
        }
    }
    return chosen;
}

} // namespace quorvel::GiveWay
