#include "QuorvelApp/Admission/GiveWayOrder.h"

namespace quorvel {

GiveWayOrder::GiveWayOrder(GiveWay::Room room)
    : room_(room) {}

void GiveWayOrder::file(Id id, const GiveWay::Candidate& candidate, Clock::time_point grows) {
    if (const auto found = entries_.find(id); found != entries_.end()) {
        unfile(id, found->second);
    }
    Entry entry{candidate, GiveWay::rank(room_, candidate), std::nullopt};
    if (!entry.rank && candidate.stage == GiveWay::Stage::head && !candidate.grown) {
        GiveWay::Candidate grown = candidate;
        grown.grown = true;
        if (GiveWay::rank(room_, grown)) {
            entry.grows = grows;
            growing_.emplace(grows, id);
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
}

void GiveWayOrder::unfile(Id id, const Entry& entry) {
    if (entry.rank) {
        ranked_.erase({*entry.rank, id});
    }
    if (entry.grows) {
        growing_.erase({*entry.grows, id});
    }
}

void GiveWayOrder::grow(Clock::time_point now) {
    while (!growing_.empty() && growing_.begin()->first <= now) {
        const Id id = growing_.begin()->second;
        growing_.erase(growing_.begin());
        Entry& entry = entries_.at(id);
        entry.grows.reset();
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
    return ranked_.begin()->second;
}

std::optional<GiveWayOrder::Clock::time_point> GiveWayOrder::nextGrowing() const {
    if (growing_.empty()) {
        return std::nullopt;
    }
    return growing_.begin()->first;
}

} // namespace quorvel
