#include "QuorvelApp/Admission/AnswerGrowth.h"

namespace quorvel::AnswerGrowth {

Step step(const Making& making, const Claim& holding, const Bound& bound, bool turnFree, bool lineWaits) {
    if (making.turn || making.grown <= making.taken) {
        return Step::fits;
    }
    // Room given back goes to the party's earlier calls that wait for it, never to a later one of its own.
    if (lineWaits) {
        return Step::waits;
    }
    Claim excess = holding;
    excess.want = making.grown - making.taken;
    // Past what it took, an answer never passes the sum: what it grows by fits there, or it waits its turn.
    if (AdmissionRule::fits(excess.want, excess.mine, bound.own) &&
        AdmissionRule::fits(excess.want, excess.total, bound.sum)) {
        return Step::claimsExcess;
    }
    return turnFree ? Step::takesTurn : Step::waits;
}

} // namespace quorvel::AnswerGrowth
