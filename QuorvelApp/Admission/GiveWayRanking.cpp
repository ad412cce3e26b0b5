#include "QuorvelApp/Admission/GiveWayRanking.h"

#include <limits>
#include <tuple>

namespace quorvel::GiveWay {
namespace {

// Whether `candidate` may go for `room`.
bool mayGo(Room room, const Candidate& candidate) {
    switch (candidate.stage) {
    case Stage::done:
        return room == Room::head;
    case Stage::head:
        return room == Room::socket || (room == Room::head && candidate.silent);
    case Stage::idle:
        return room == Room::credential && candidate.excess > 0 && candidate.silent;
    case Stage::body:
        return room == Room::incoming ? candidate.excess > 0 || candidate.claimants
                                      : room == Room::credential && candidate.excess > 0;
    case Stage::waiting:
        return room == Room::credential && candidate.excess > 0;
    case Stage::whole:
        return false;
    }
    return false;
}

// Larger goes first.
using Key = std::tuple<int, std::size_t, int, double>;

Key keyOf(const Candidate& candidate) {
    const double older = -static_cast<double>(candidate.accepted);
    switch (candidate.stage) {
    case Stage::done:
        return {2, 0, 0, older};
    case Stage::head:
        return {1, 0, 0, older};
    case Stage::idle:
        return {0, candidate.excess, 1, candidate.idle};
    case Stage::body:
    case Stage::waiting:
    case Stage::whole:
        break;
    }
    return {0, candidate.excess, 0, -candidate.rate};
}

} // namespace

std::optional<std::size_t> choose(Room room, std::span<const Candidate> candidates) {
    std::optional<std::size_t> chosen;
    Key best{std::numeric_limits<int>::min(), 0, 0, 0.0};
    for (std::size_t at = 0; at < candidates.size(); ++at) {
        if (!mayGo(room, candidates[at])) {
            continue;
        }
        const Key key = keyOf(candidates[at]);
        if (!chosen || key > best) {
            chosen = at;
            best = key;
        }
    }
    return chosen;
}

} // namespace quorvel::GiveWay
