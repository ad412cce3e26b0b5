#include "QuorvelApp/Admission/AnswerGrowth.h"

#include <utility>

namespace quorvel::AnswerGrowth {

Step step(const Making& making, const Standing& holding, const Bound& bound, bool turnFree, bool lineWaits) {
    if (making.turn || making.grown <= making.taken) {
        return Step::fits;
    }
    // Room given back goes to the party's earlier calls that wait for it, never to a later one of its own.
    if (lineWaits) {
        return Step::waits;
    }
    const std::size_t excess = making.grown - making.taken;
    // Past what it took, an answer never passes the sum: what it grows by fits there, or it waits its turn.
    if (AdmissionRule::fits(excess, holding.mine, bound.own) &&
        AdmissionRule::fits(excess, holding.total, bound.sum)) {
        return Step::claimsExcess;
    }
    return turnFree ? Step::takesTurn : Step::waits;
}

Outcome grow(Growing& growing, std::size_t bytes, Holder& holder, const Bound& bound, AnswerTurns& turns,
             const AnswerTurns::Waiter& waiter) {
    growing.grown += bytes;
    if (growing.grown <= growing.taken) {
        return Outcome::grows; // within what it took, whatever else holds: nothing else need be looked at
    }
    for (;;) {
        switch (step({growing.taken, growing.grown, turns.holds(growing.ticket)}, holder.standing(), bound,
                     turns.mayTake(waiter.road),
                     turns.waitsBefore(waiter.road, waiter.party, waiter.arrival))) {
        case Step::fits:
            return Outcome::grows;
        case Step::claimsExcess:
            if (holder.claimExcess(growing.grown - growing.taken)) {
                growing.taken = growing.grown;
                return Outcome::grows;
            }
            break; // taken meanwhile: judged again
        case Step::takesTurn:
            if (const AnswerTurns::Ticket taken = turns.tryTake(waiter.holder, waiter.road)) {
                // What it took is not held with the turn: its answer, made with it, holds its real bytes.
                holder.giveBack(std::exchange(growing.taken, 0));
                growing.ticket = taken;
            }
            break; // else another took it meanwhile: judged again
        case Step::waits:
            return Outcome::parks;
        }
    }
}

void park(Growing& growing, Holder& holder, bool keptWork, AnswerTurns& turns) {
    if (!keptWork) {
        // It let go of all it made as it unwound: it holds nothing while it waits. Work it kept stays
        // counted in what it took.
        holder.giveBack(std::exchange(growing.taken, 0));
        growing.grown = 0;
    }
    growing.ticket = turns.ticket();
}

} // namespace quorvel::AnswerGrowth
