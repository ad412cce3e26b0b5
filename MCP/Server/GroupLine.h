#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

namespace quorvel::mcp {

/// The groups that have work waiting, in the order the pool's rounds serve them. Each waits with a stamp: a
/// group just served goes behind every group waiting (its stamp is the newest), so groups that keep work
/// queued are served in rounds, round robin. A group that comes with work after it had none queued is
/// stamped with the oldest stamp waiting, so it goes ahead of every group served since that one came: a
/// session making one call at a time waits behind a handful of groups, not behind a whole round of every
/// session with calls queued. That lead is bounded: a group's stamp is never older than one past its last
/// arrival's, so a group that comes back again and again falls behind a group kept waiting, which is thus
/// never passed for ever.
/// Not thread-safe: its pool's lock guards it. Each step costs a logarithm of the groups waiting.
class GroupLine {
public:
    using Group = const void*;

    /// `group` had no work queued and now has some: it takes its place in line.
    void arrive(Group group);
    /// `group` was served and has more work queued: it goes behind every group waiting.
    void again(Group group);
    /// The group to serve next, taken out of the line: the first with nothing running among the
    /// next `lookAhead` (`running` says), else the first. The line must not be empty.
    Group next(std::size_t lookAhead, const std::function<bool(Group)>& running);

    bool empty() const { return line_.empty(); }
    std::size_t size() const { return line_.size(); }
    /// Forgets every group.
    void clear();

private:
    /// A group's place: its stamp, then when it came among those of the same stamp.
    using Place = std::pair<std::uint64_t, std::uint64_t>;

    void place(Group group, std::uint64_t stamp);
    /// Forgets the arrivals whose stamp no longer gives a lead: those older than the line's oldest.
    void forgetOld();

    std::map<Place, Group> line_;
    /// The stamp each group came with when it last arrived, while that may still hold it back; and the same,
    /// by stamp, so that the old ones are let go in order.
    std::unordered_map<Group, std::uint64_t> arrived_;
    std::multimap<std::uint64_t, Group> arrivals_;
    /// The next stamp a group just served takes: newer than any given.
    std::uint64_t clock_ = 0;
    std::uint64_t order_ = 0;
};

} // namespace quorvel::mcp
