#pragma once

#include <chrono>
#include <cstddef>

namespace quorvel {

/// What the socket road lets one connection, and all of them together, hold. The listener and its
/// connections share it.
struct SocketLimits {
    /// What a queued answer costs besides its bytes: its string's allocation and the queue's entry.
    static constexpr std::size_t queuedEntryCost = 64;

    /// Longest line accepted; a longer one is answered with one error and its connection closed.
    std::size_t lineBytes = 4 * 1024 * 1024;
    /// What a peer's answers may cost: those queued for it (bytes and `queuedEntryCost` each) and those its
    /// running calls are expected to make. Above it, the session's calls do not start and its requests are
    /// not read until the queue has drained; a session that holds nothing always starts one call, so no
    /// answer is refused for its size.
    std::size_t queuedBytes = 16 * 1024 * 1024;
    /// Requests of one session accepted and not yet answered above which its further requests wait.
    std::size_t unsettledRequests = 256;
    /// The same for the bytes those requests came in, which they hold until they are answered.
    std::size_t unsettledBytes = 16 * 1024 * 1024;
    /// How long a peer may take nothing while answers wait for it before its session is closed; also how
    /// long a line may wait unfinished for room to be read.
    std::chrono::milliseconds stallTimeout{60'000};
    /// The same bounds for all connections together; see `SocketBudget` for who waits when they pass.
    std::size_t totalQueuedBytes = 256 * 1024 * 1024;
    std::size_t totalUnsettledRequests = 1024;
    std::size_t totalUnsettledBytes = 64 * 1024 * 1024;
    /// Bytes read and not yet delivered as whole lines (the unfinished lines), over all connections.
    std::size_t totalPartialBytes = 64 * 1024 * 1024;
    /// A connection whose queue cost this much at some point has the memory given back once it closes.
    std::size_t largeQueuedBytes = 8 * 1024 * 1024;
};

} // namespace quorvel
