/*
 * Keeps the connections that may give way sorted by rank, and moves young heads into that order as
 * their grace ends. The map of entries is the source of truth; the three sets are indexes whose
 * keys are copied from each entry, so an entry must leave the sets before its rank or times
 * change. Asking for the first one promotes the grown heads before it looks at the order.
 */
#include "QuorvelApp/Admission/GiveWayOrder.h"

namespace quorvel {

GiveWayOrder::GiveWayOrder(GiveWay::Room room)
    : room_(room) {}

void GiveWayOrder::file(Id id, const GiveWay::Candidate& candidate, Clock::time_point grows) {
    // The old entry holds the exact keys its set elements were stored under, so it is taken out
    // before being overwritten; otherwise stale elements would stay behind.
    if (const auto found = entries_.find(id); found != entries_.end()) {
        unfile(id, found->second);
    }
    Entry entry{candidate, GiveWay::rank(room_, candidate), std::nullopt};
    // A young head has no rank yet, so it is ranked as if grown to learn where it will stand. If
    // it could not go even then, it joins no set.
    if (!entry.rank && candidate.stage == GiveWay::Stage::head && !candidate.grown) {
        GiveWay::Candidate grown = candidate;
        grown.grown = true;
        if (const std::optional<GiveWay::Rank> later = GiveWay::rank(room_, grown)) {
            entry.grows = grows;
            entry.youngRank = later;
            growing_.emplace(grows, id);
            young_.emplace(*later, id);
        }
    }
    if (entry.rank) {
        ranked_.emplace(*entry.rank, id);
    }
    entries_[id] = entry;
}

void GiveWayOrder::remove(Id id) {
    if (const auto found = entries_.find(id); found != entries_.end()) {
        unfile(id, found->second);
        entries_.erase(found);
    }
}

void GiveWayOrder::clear() {
    entries_.clear();
    ranked_.clear();
    growing_.clear();
    young_.clear();
}

void GiveWayOrder::unfile(Id id, const Entry& entry) {
    if (entry.rank) {
        ranked_.erase({*entry.rank, id});
    }
    if (entry.grows) {
        growing_.erase({*entry.grows, id});
    }
    if (entry.youngRank) {
        young_.erase({*entry.youngRank, id});
    }
}

void GiveWayOrder::grow(Clock::time_point now) {
    while (!growing_.empty() && growing_.begin()->first <= now) {
        const Id id = growing_.begin()->second;
        growing_.erase(growing_.begin());
        // `at` relies on every id in `growing_` having an entry, which `remove` and `clear`
        // maintain.
        Entry& entry = entries_.at(id);
        entry.grows.reset();
        if (entry.youngRank) {
            young_.erase({*entry.youngRank, id});
            entry.youngRank.reset();
        }
        entry.candidate.grown = true;
        entry.rank = GiveWay::rank(room_, entry.candidate);
        if (entry.rank) {
            ranked_.emplace(*entry.rank, id);
        }
    }
}

std::optional<GiveWayOrder::Id> GiveWayOrder::first(Clock::time_point now) {
    grow(now);
    if (ranked_.empty()) {
        return std::nullopt;
    }
    // For example, a young head paid until 10 s ranks before a grown one paid until 12 s, so
    // nobody goes.
    if (room_ == GiveWay::Room::head && !young_.empty() &&
        FirstGoesFirst{}(*young_.begin(), *ranked_.begin())) {
        // A young head ranks before every grown one: those grown came faster, and the young one keeps its
        // grace.
        return std::nullopt;
    }
    // The connection stays filed, so the same id can be returned again until the caller removes or
    // refiles it.
    return ranked_.begin()->second;
}

std::optional<GiveWayOrder::Clock::time_point> GiveWayOrder::nextGrowing() const {
    if (growing_.empty()) {
        return std::nullopt;
    }
    return growing_.begin()->first;
}

} // namespace quorvel
