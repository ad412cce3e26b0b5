#pragma once

#include "QuorvelApp/Admission/GiveWayRanking.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace quorvel {

/// Connections kept in `GiveWay`'s order for one kind of room, so that the one to go is found in logarithmic
/// time however many are held: making room costs the same for the first newcomer and the ten-thousandth. Each
/// connection is filed afresh when what ranks it changes. A head within its grace may not go yet: it waits
/// in the order of when it grows out of it, and takes its rank then. Not thread-safe.
class GiveWayOrder {
public:
    using Id = std::uint64_t;
    using Clock = std::chrono::steady_clock;

    explicit GiveWayOrder(GiveWay::Room room);

    /// Files `id` as `candidate` describes it, in place of what it was filed as; a head that has not grown
    /// (`grown` false) takes its rank at `grows`.
    void file(Id id, const GiveWay::Candidate& candidate, Clock::time_point grows = {});
    void remove(Id id);
    void clear();
    /// The one that gives way now, the heads grown by `now` ranked first; none when none may, or, among the
    /// door's heads, when a head within its grace would rank before it: a head that comes faster than the
    /// young ones never goes for them.
    std::optional<Id> first(Clock::time_point now);
    /// When the next head within its grace grows out of it; none when none is within it.
    std::optional<Clock::time_point> nextGrowing() const;
    /// How many are filed, whether they may go or not.
    std::size_t size() const { return entries_.size(); }
    bool contains(Id id) const { return entries_.contains(id); }

private:
    struct Entry {
        GiveWay::Candidate candidate;
        std::optional<GiveWay::Rank> rank;
        std::optional<Clock::time_point> grows;
        // Its rank once grown, while it grows.
        std::optional<GiveWay::Rank> youngRank;
    };
    using Ranked = std::pair<GiveWay::Rank, Id>;
    struct FirstGoesFirst {
        bool operator()(const Ranked& left, const Ranked& right) const {
            return left.first > right.first || (left.first == right.first && left.second < right.second);
        }
    };

    void unfile(Id id, const Entry& entry);
    void grow(Clock::time_point now);

    const GiveWay::Room room_;
    std::unordered_map<Id, Entry> entries_;
    std::set<Ranked, FirstGoesFirst> ranked_;
    std::set<std::pair<Clock::time_point, Id>> growing_;
    // The heads within their grace, by the rank each will have once grown.
    std::set<Ranked, FirstGoesFirst> young_;
};

} // namespace quorvel
