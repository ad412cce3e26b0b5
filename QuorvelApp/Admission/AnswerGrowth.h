#pragma once

#include "QuorvelApp/Admission/AdmissionRule.h"
#include "QuorvelApp/Admission/AnswerTurns.h"

#include <cstddef>
#include <cstdint>

namespace quorvel {

/// An answer growing as it is made, the same on both roads: the step and the loop that carries it out. A call
/// took a claim of answer cost as it started (a batch's member none); before its answer grows past that, the
/// part past it is claimed from the sum, and an answer the sum cannot take is made only with the one turn
/// past the sums (`AnswerTurns`), else it waits for that turn, parked: holding no thread. So what answers
/// hold is at most the sum, the first claims of holders that held nothing, and the one answer being made with
/// the turn.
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

/// The step for `making`, its answer having grown to `making.grown`: `holding` is where the holder stands,
/// `bound` the answers' bound; `turnFree` whether it may take the turn now, `lineWaits` whether an earlier
/// call of its party waits for it.
Step step(const Making& making, const Standing& holding, const Bound& bound, bool turnFree, bool lineWaits);

/// One call's answer as it grows: what the call took, what its answer grew to, and its ticket: its place in
/// the turn's line while it waits, then the turn it holds; 0 for none.
struct Growing {
    std::size_t taken = 0;
    std::size_t grown = 0;
    AnswerTurns::Ticket ticket = 0;
};

/// Where a call's answer is held, seen from the call: its road's share of the answers.
class Holder {
public:
    /// Where the share stands now.
    virtual Standing standing() const = 0;
    /// Claims `more` past what the call took when it fits the share's own bound and the sum, never past them:
    /// whether it took it (nothing taken when not).
    virtual bool claimExcess(std::size_t more) = 0;
    /// Gives back `taken`, what the call took.
    virtual void giveBack(std::size_t taken) = 0;

protected:
    ~Holder() = default;
};

/// What a growth came to: the answer grows now, or its call parks for the turn.
enum class Outcome : std::uint8_t { grows, parks };

/// Carries out the steps for `growing`'s answer grown by `bytes`, for `waiter` (its holder, road, party and
/// arrival): claims its excess of `holder`, or takes the turn (giving back what the call took: its answer,
/// made with the turn, holds its real bytes), judging afresh when another took the room meanwhile, until it
/// grows or must park.
Outcome grow(Growing& growing, std::size_t bytes, Holder& holder, const Bound& bound, AnswerTurns& turns,
             const AnswerTurns::Waiter& waiter);

/// A call told to park: unless it kept its work, it let go of what it made, so what it took goes back and its
/// answer grows from nothing again; then it takes its ticket. The caller waits under it
/// (`AnswerTurns::wait`), holding no lock.
void park(Growing& growing, Holder& holder, bool keptWork, AnswerTurns& turns);

} // namespace AnswerGrowth
} // namespace quorvel
