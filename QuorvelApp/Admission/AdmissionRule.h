#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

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

/// How firm a bound's sum is. A soft sum takes a small claim whatever it holds, and stretches for a holder
/// within its fair share. `firstAlways` is soft, and there a holder that holds nothing always takes its first
/// claim, whatever others hold: its share is never less than that. A firm sum always takes such a first
/// claim too, and past itself only that, and a claim that keeps a holder within `small` in all: for what
/// grows past its claim once it exists (an answer holds its real bytes, whatever was expected of it), so that
/// all it holds is at most the sum plus, for each holder, the larger of its first claim and `small`.
enum class Firmness : std::uint8_t { soft, firstAlways, firm };

/// The bound of one shared quantity: what one holder may hold, what all may hold together, the size of a
/// claim that is always taken (under a sum that is not firm), and how firm the sum is.
struct Bound {
    std::size_t own = 0;
    std::size_t sum = 0;
    std::size_t small = 0;
    Firmness firmness = Firmness::soft;
};

/// Where a holder stands in a shared quantity: what it holds, and what all hold together (its own included).
struct Standing {
    std::size_t mine = 0;
    std::size_t total = 0;
};

namespace AdmissionRule {

/// A holder's fair share of the sum, shared among `holders`.
constexpr std::size_t fairShare(const Bound& bound, std::size_t holders) {
    return bound.sum / (holders == 0 ? 1 : holders);
}

/// Whether `want` more fits with `held` under `limit`.
constexpr bool fits(std::size_t want, std::size_t held, std::size_t limit) {
    return held <= limit && want <= limit - held;
}

/// Whether a firm sum takes the claim past itself: a first claim (the holder holds nothing), or one that
/// keeps its holder within `small` in all. Any other claim must fit the sum.
constexpr bool crossesFirm(const Claim& claim, const Bound& bound) {
    return claim.mine == 0 || fits(claim.want, claim.mine, bound.small);
}

/// The rule's half for the holder's own limit: the claim fits with what the holder holds, or the holder
/// holds nothing yet (a claim larger than the limit goes alone). For a holder that judges its own part, the
/// sum's being another's to judge.
constexpr bool fitsOwn(const Claim& claim, const Bound& bound) {
    return claim.mine == 0 || fits(claim.want, claim.mine, bound.own);
}

/// Whether the bound always takes a holder's first claim.
constexpr bool takesFirst(const Bound& bound) {
    return bound.firmness != Firmness::soft;
}

/// The rule's half for the sum. A firm sum takes a claim that fits with what all hold, or one it takes past
/// itself (`crossesFirm`), and nothing else: no holder's share stretches it, since nobody gives way for
/// what exists. Any other sum takes a first claim where the bound always takes one, or a claim that is
/// small, that fits with what all hold, that keeps its holder within its fair share, or that finds nothing
/// held at all. For a judge of the sums alone, the holders' own limits being theirs to judge.
constexpr bool fitsSum(const Claim& claim, const Bound& bound) {
    if (bound.firmness == Firmness::firm) {
        return fits(claim.want, claim.total, bound.sum) || crossesFirm(claim, bound);
    }
    if (takesFirst(bound) && claim.mine == 0) {
        return true;
    }
    return std::max(claim.want, claim.grown) <= bound.small || claim.total == 0 ||
           fits(claim.want, claim.total, bound.sum) ||
           fits(claim.want, claim.mine, fairShare(bound, claim.holders));
}

/// The one rule of every bound on what peers may hold, judged as the work it pays for starts: a claim is
/// taken when both halves take it, or, under a sum that is not firm, when it is small (so such a bound is
/// passed by at most that much a claim). A holder refused waits or is refused; a holder's excess is its own,
/// and one that holds nothing is never held back by what others hold where its first claim is always taken.
/// Where room must be made for a claim (the door's places, a waiting body's incoming bytes), who gives way
/// is `GiveWay`'s order.
constexpr bool admits(const Claim& claim, const Bound& bound) {
    if (bound.firmness != Firmness::firm && std::max(claim.want, claim.grown) <= bound.small) {
        return true;
    }
    return fitsOwn(claim, bound) && fitsSum(claim, bound);
}

/// What a call expected to cost `estimate` claims as it starts among `holders`: the estimate, never more
/// than its fair share (and at least a byte); what its answer makes past that grows through its meter.
constexpr std::size_t startClaim(std::size_t estimate, const Bound& bound, std::size_t holders) {
    return std::min(estimate, std::max<std::size_t>(fairShare(bound, holders), 1));
}

/// How far what a holder holds is past its fair share of the sum: when the sum must make room, the holder
/// furthest past its share gives back first.
constexpr std::size_t excess(std::size_t mine, const Bound& bound, std::size_t holders) {
    const std::size_t share = fairShare(bound, holders);
    return mine > share ? mine - share : 0;
}

} // namespace AdmissionRule
} // namespace quorvel
