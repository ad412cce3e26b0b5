/*
 * Keeps waiting groups in a map sorted by stamp, then by order of placing, so the front is the
 * oldest. arrive() and again() choose a stamp and place() inserts it; arrived_ and arrivals_
 * mirror each other and must change together.
 */
#include "MCP/Server/GroupLine.h"

#include <algorithm>
#include <iterator>

namespace quorvel::mcp {

void GroupLine::arrive(Group group) {
    forgetOld();
    std::uint64_t stamp = line_.empty() ? clock_ : line_.begin()->first.first;
    if (const auto last = arrived_.find(group); last != arrived_.end()) {
        // If the oldest waiting stamp is 5 and this group last arrived with 5, it now gets 6 and
        // falls behind.
        stamp = std::max(stamp, last->second + 1);
        // Several groups can share a stamp, so only this group's entry may go.
        const auto [first, end] = arrivals_.equal_range(last->second);
        const auto same =
            std::find_if(first, end, [group](const auto& entry) { return entry.second == group; });
        if (same != end) {
            arrivals_.erase(same);
        }
        last->second = stamp;
    } else {
        arrived_.emplace(group, stamp);
    }
    arrivals_.emplace(stamp, group);
    place(group, stamp);
}

void GroupLine::again(Group group) {
    place(group, ++clock_);
}

GroupLine::Group GroupLine::next(std::size_t lookAhead, const std::function<bool(Group)>& running) {
    // Stays the choice when every group looked at is running.
    auto chosen = line_.begin();
    auto candidate = chosen;
    for (std::size_t looked = 0; looked < lookAhead && candidate != line_.end(); ++looked, ++candidate) {
        if (!running(candidate->second)) {
            chosen = candidate;
            break;
        }
    }
    const Group group = chosen->second;
    line_.erase(chosen);
    return group;
}

void GroupLine::clear() {
    line_.clear();
    arrived_.clear();
    arrivals_.clear();
}

void GroupLine::place(Group group, std::uint64_t stamp) {
    // An arrival's stamp can exceed the clock, and again() must still hand out a newer one.
    clock_ = std::max(clock_, stamp);
    // The rising order_ keeps keys unique and equal stamps first come, first served.
    line_.emplace(Place{stamp, order_++}, group);
}

void GroupLine::forgetOld() {
    if (line_.empty()) {
        // Nobody waits: no group's lead can pass anyone.
        arrived_.clear();
        arrivals_.clear();
        return;
    }
    const std::uint64_t oldest = line_.begin()->first.first;
    // An arrival stamped `s` holds its group's next stamp at `s + 1` at least: no lead over the oldest any
    // more.
    while (!arrivals_.empty() && arrivals_.begin()->first + 1 <= oldest) {
        arrived_.erase(arrivals_.begin()->second);
        arrivals_.erase(arrivals_.begin());
    }
}

} // namespace quorvel::mcp
