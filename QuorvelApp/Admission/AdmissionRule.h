#pragma once

#include <algorithm>
#include <cstddef>

namespace quorvel {

/// One holder's claim on a quantity that many holders share: what it wants to add, what it holds, what all
/// of them hold together (its own included), how many the sum is shared among (the claimant included), and,
/// for a claim that grows one thing already held in part (a body as it comes), what that thing then holds in
/// all; 0 for a claim of its own.
struct Claim {
    std::size_t want = 0;
    std::size_t mine = 0;
    std::size_t total = 0;
    std::size_t holders = 1;
    std::size_t grown = 0;
};

/// The bound of one shared quantity: what one holder may hold, what all may hold together, and the size
/// of a claim that is always taken. A firm sum takes nothing more once all it holds has reached it, small or
/// within a share: for what grows past its claim once it exists (an answer holds its real bytes, whatever was
/// expected of it), so that the sum is passed by at most what was claimed before it was reached.
struct Bound {
    std::size_t own = 0;
    std::size_t sum = 0;
    std::size_t small = 0;
    bool firm = false;
};

namespace AdmissionRule {

/// The one rule of every bound on what peers may hold, judged as the work it pays for starts. Under a firm
/// sum that all holders have reached, nothing is taken. Else a claim is taken when it is small (so a bound is
/// passed by at most that much a holder), or when both
///  - the holder's own limit takes it: it fits with what the holder holds, or the holder holds nothing yet
///    (a claim larger than the limit goes alone); and
///  - the sum takes it: it fits with what all hold, the holder stays within its fair share of the sum (the
///    sum divided among its `holders`), or nothing at all is held.
/// A holder past its share is refused or waits. Where a sum cannot stretch (the door's places and incoming
/// bytes), room for a holder within its share is made by those past theirs, in `GiveWay`'s order.
constexpr bool admits(const Claim& claim, const Bound& bound) {
    if (bound.firm && claim.total != 0 && claim.total >= bound.sum) {
        return false;
    }
    if (std::max(claim.want, claim.grown) <= bound.small) {
        return true;
    }
    const auto fits = [&](std::size_t held, std::size_t limit) {
        return held <= limit && claim.want <= limit - held;
    };
    const bool own = claim.mine == 0 || fits(claim.mine, bound.own);
    const bool sum = claim.total == 0 || fits(claim.total, bound.sum) ||
                     fits(claim.mine, bound.sum / (claim.holders == 0 ? 1 : claim.holders));
    return own && sum;
}

/// A holder's fair share of the sum, shared among `holders`.
constexpr std::size_t fairShare(const Bound& bound, std::size_t holders) {
    return bound.sum / (holders == 0 ? 1 : holders);
}

/// How far what a holder holds is past its fair share of the sum: when the sum must make room, the holder
/// furthest past its share gives back first.
constexpr std::size_t excess(std::size_t mine, const Bound& bound, std::size_t holders) {
    const std::size_t share = fairShare(bound, holders);
    return mine > share ? mine - share : 0;
}

} // namespace AdmissionRule
} // namespace quorvel
