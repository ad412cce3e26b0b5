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
/// of a claim that is always taken. A firm sum, once all it holds has reached it, takes only what keeps its
/// holder within its fair share, small or not: for what grows past its claim once it exists (an answer holds
/// its real bytes, whatever was expected of it). Those past their share wait or are refused; a holder within
/// its share is never held back by what others hold, and each passes the sum by at most its share.
struct Bound {
    std::size_t own = 0;
    std::size_t sum = 0;
    std::size_t small = 0;
    bool firm = false;
};

namespace AdmissionRule {

/// A holder's fair share of the sum, shared among `holders`.
constexpr std::size_t fairShare(const Bound& bound, std::size_t holders) {
    return bound.sum / (holders == 0 ? 1 : holders);
}

/// The one rule of every bound on what peers may hold, judged as the work it pays for starts. A claim is
/// taken when both
///  - the holder's own limit takes it: it fits with what the holder holds, or the holder holds nothing yet
///    (a claim larger than the limit goes alone); and
///  - the sum takes it: it fits with what all hold, the holder stays within its fair share of the sum (the
///    sum divided among its `holders`), or nothing at all is held;
/// or, but under a firm sum that all holders have reached, when it is small (so a bound is passed by at most
/// that much a holder). Under a firm sum reached, only a claim that keeps its holder within its fair share
/// and its own limit is taken. A holder past its share is refused or waits; a holder's excess is its own.
/// Where a sum cannot stretch (the door's places and incoming bytes), room for a holder within its share is
/// made by those past theirs, in `GiveWay`'s order.
constexpr bool admits(const Claim& claim, const Bound& bound);

/// Whether `want` more fits with `held` under `limit`.
constexpr bool fits(std::size_t want, std::size_t held, std::size_t limit) {
    return held <= limit && want <= limit - held;
}

/// The rule's half for the holder's own limit: the claim fits with what the holder holds, or the holder
/// holds nothing yet. For a holder that judges its own part, the sum's being another's to judge.
constexpr bool fitsOwn(const Claim& claim, const Bound& bound) {
    return claim.mine == 0 || fits(claim.want, claim.mine, bound.own);
}

/// The rule's half for the sum, small claims and firm sums included: for a judge of the sums alone, the
/// holders' own limits being theirs to judge.
constexpr bool fitsSum(const Claim& claim, const Bound& bound) {
    const bool withinShare = fits(claim.want, claim.mine, fairShare(bound, claim.holders));
    if (bound.firm && claim.total != 0 && claim.total >= bound.sum) {
        return withinShare;
    }
    return std::max(claim.want, claim.grown) <= bound.small || claim.total == 0 ||
           fits(claim.want, claim.total, bound.sum) || withinShare;
}

constexpr bool admits(const Claim& claim, const Bound& bound) {
    const bool own = fitsOwn(claim, bound);
    if (bound.firm && claim.total != 0 && claim.total >= bound.sum) {
        return own && fitsSum(claim, bound);
    }
    if (std::max(claim.want, claim.grown) <= bound.small) {
        return true;
    }
    return own && fitsSum(claim, bound);
}

/// How far what a holder holds is past its fair share of the sum: when the sum must make room, the holder
/// furthest past its share gives back first.
constexpr std::size_t excess(std::size_t mine, const Bound& bound, std::size_t holders) {
    const std::size_t share = fairShare(bound, holders);
    return mine > share ? mine - share : 0;
}

} // namespace AdmissionRule
} // namespace quorvel
