#pragma once

#include "QuorvelApp/Admission/AdmissionRule.h"

#include <cstddef>
#include <cstdint>

namespace quorvel {

/// One step of an answer growing as it is made, the same on both roads. A call took a claim of answer cost as
/// it started (a batch's member none); before its answer grows past that, the part past it is claimed from
/// the sum, and an answer the sum cannot take is made only with the one turn past the sums (`AnswerTurns`),
/// else it waits for that turn, parked: holding no thread. So what answers hold is at most the sum, the first
/// claims of holders that held nothing, and the one answer being made with the turn.
namespace AnswerGrowth {

enum class Step : std::uint8_t {
    /// Within what the call took, or made with the turn: it grows.
    fits,
    /// The part past what it took fits the holder's own bound and the sum, and no earlier call of its party
    /// waits for the turn: claim it.
    claimsExcess,
    /// The sum cannot take it and the turn is free: take the turn.
    takesTurn,
    /// Another answer has the turn, or an earlier call of its party waits for it (the room it waits for is
    /// its first, so that a client reading its answers in the order it asked is never held by a later one):
    /// park, and wait for it in the turn's line.
    waits,
};

/// What one call's answer has taken and grown to, and whether it has the turn.
struct Making {
    std::size_t taken = 0;
    std::size_t grown = 0;
    bool turn = false;
};

/// The step for `making`, its answer having grown to `making.grown`: `holding` is what the holder, and all,
/// hold now (its `want` is ignored: the excess is what grew past `taken`), `bound` the answers' bound;
/// `turnFree` whether it may take the turn now, `lineWaits` whether an earlier call of its party waits for
/// it.
Step step(const Making& making, const Claim& holding, const Bound& bound, bool turnFree, bool lineWaits);

} // namespace AnswerGrowth
} // namespace quorvel
