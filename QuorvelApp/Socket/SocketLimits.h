#pragma once

#include <chrono>
#include <cstddef>

namespace quorvel {

/// What the socket road lets one session, and all of them together, hold. The listener and its connections
/// share it; `SocketBudget` judges each claim by `AdmissionRule`.
struct SocketLimits {
    /// What a queued answer costs besides its bytes: its string's allocation and the queue's entry.
    static constexpr std::size_t queuedEntryCost = 64;

    /// Longest line accepted; a longer one is answered with one error and its connection closed.
    std::size_t lineBytes = 4 * 1024 * 1024;
    /// What a session's answers may cost: those queued for its peer (bytes and `queuedEntryCost` each), those
    /// its running calls are expected to make, and those kept for its batches. A call starts only once its
    /// expected cost is taken (a session holding nothing always starts one, so no answer is refused for its
    /// size); past it, its requests are not read until its queue has drained to half.
    std::size_t answerCost = 16 * 1024 * 1024;
    /// Requests of one session taken and not yet settled, above which its further requests wait unread.
    std::size_t unsettledRequests = 256;
    /// The same for the bytes those requests came in, which they hold until they are settled.
    std::size_t unsettledBytes = 16 * 1024 * 1024;
    /// How long a peer may take nothing while answers wait for it before its session is closed; also how
    /// long a line may wait unfinished for room to be read.
    std::chrono::milliseconds stallTimeout{60'000};
    /// The same bounds for all sessions together; past one, a session within its fair share goes on.
    std::size_t totalAnswerCost = 256 * 1024 * 1024;
    std::size_t totalUnsettledRequests = 1024;
    std::size_t totalUnsettledBytes = 64 * 1024 * 1024;
    /// Bytes read and not yet delivered as whole lines (the unfinished lines), over all connections.
    std::size_t totalPartialBytes = 64 * 1024 * 1024;
    /// A connection whose queue cost this much at some point has its memory given back once it closes.
    std::size_t largeQueuedBytes = 8 * 1024 * 1024;
    /// Connections open at once; none when 0. The listener sets it below the process's descriptor limit.
    std::size_t connections = 0;
};

} // namespace quorvel
