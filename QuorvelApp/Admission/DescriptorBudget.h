#pragma once

#include <cstddef>

namespace quorvel {

/// How the process's descriptors are shared out, computed once at start from its limit: a part kept for
/// everything that is not a connection (files, databases, logs, the processes it starts, its event loop),
/// the HTTP door's share (its credentials' places, and the connections that have shown no credential yet,
/// which hold only a descriptor and a small buffer), and the socket's connections, which take the rest. Each
/// part has room of its own at every limit, so that connections that fill theirs never leave a file
/// unopened.
struct DescriptorBudget {
    /// The descriptor limit it was made for; 0 when there is none.
    std::size_t limit = 0;
    /// Kept for files, logs and processes: a quarter of the limit, at least 64 and at most 1,024.
    std::size_t files = 0;
    /// The door's credentials' places: half of the door's share (a third of what the files leave), at most
    /// `mostPlaces`.
    std::size_t places = 0;
    /// The door's connections that have shown no credential: the rest of its share, at most `mostHeads`.
    std::size_t heads = 0;
    /// The socket's connections: what is left; 0 means no cap (no limit).
    std::size_t connections = 0;

    /// The most places the door's credentials ever have: each may hold a body, a session and an answer.
    static constexpr std::size_t mostPlaces = 256;
    /// The most connections without a credential the door ever holds: each holds at most a head, and what
    /// their heads hold together is bounded in bytes.
    static constexpr std::size_t mostHeads = 2048;

    /// The budget of a process allowed `limit` descriptors; 0: no limit, so no cap on connections.
    static DescriptorBudget forLimit(std::size_t limit);
    /// The budget of this process's descriptor limit now.
    static DescriptorBudget current();
};

} // namespace quorvel
