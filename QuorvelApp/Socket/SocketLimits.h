#pragma once

#include "QuorvelApp/Admission/AdmissionRule.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace quorvel {

/// What the socket road lets one session, and all of them together, hold: each quantity a `Bound` judged by
/// `AdmissionRule`, its own part one session's (one connection's for lines) and its sum the process's. The
/// listener and its connections share it; `SocketBudget` keeps the sums.
struct SocketLimits {
    static constexpr std::size_t mebibyte = 1024 * 1024;
    /// What a queued answer costs besides its bytes: its string's allocation and the queue's entry.
    static constexpr std::size_t queuedEntryCost = 64;

    /// What a session's answers may cost: those queued for its peer (bytes and `queuedEntryCost` each), those
    /// its running calls are expected to make, and those kept for its batches. A call starts only once its
    /// claim is taken (a session holding nothing always starts one, so no answer is refused for its size;
    /// past the firm sum only such a session does, or one whose claim keeps it within `small`, so that a
    /// session of small answers is not held to one call at a time by those that hold the sum); past its own
    /// part, its requests are not read until its queue has drained to `queueResumes`.
    Bound answers{
        .own = 16 * mebibyte, .sum = 256 * mebibyte, .small = 64 * 1024, .firmness = Firmness::firm};
    /// The answers' bound for what exists already (an answer kept for a batch): a soft sum without a small
    /// claim, so that it is taken within the session's own part where it fits the sum or the session's share
    /// of it, never only for being small or first.
    Bound keptAnswers() const { return Bound{.own = answers.own, .sum = answers.sum}; }
    /// Requests taken and not yet settled, above which further requests wait unread; a session that holds
    /// none always has one read, however many sessions there are.
    Bound calls{.own = 256, .sum = 1024, .firmness = Firmness::firstAlways};
    /// The bytes those requests came in, which they hold until they are settled.
    Bound incoming{.own = 16 * mebibyte, .sum = 64 * mebibyte, .firmness = Firmness::firstAlways};
    /// Bytes read and not yet delivered as whole lines: its own part is the longest line a connection may
    /// send (a longer one is answered with one error and its connection closed), its sum is over all.
    Bound lines{.own = 4 * mebibyte, .sum = 64 * mebibyte};
    /// Connections open at once; the process is their one holder, so its own part is the sum. None when 0:
    /// the listener then takes the descriptor budget's.
    Bound places{};
    /// How long a peer may take nothing while answers wait for it before its session is closed; also how
    /// long a line may wait unfinished for room to be read.
    std::chrono::milliseconds stallTimeout{60'000};

    /// Sessions that wait for room in a sum are woken once it is back at three quarters: a margin, so that
    /// one answer written does not wake every paused connection at once.
    static constexpr std::size_t sumWakes(std::size_t sum) { return sum / 4 * 3; }
    /// What of a waiter's need must fit beside what the sum holds: at most half the sum, so that a need near
    /// the whole sum is not starved by smaller ones.
    static constexpr std::size_t needCounted(std::size_t need, std::size_t sum) {
        return std::min(need, sum / 2);
    }
    /// A session whose answers passed its own part reads again once they are back at half of it.
    static constexpr std::size_t queueResumes(std::size_t own) { return own / 2; }
};

} // namespace quorvel
