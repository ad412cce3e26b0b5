#pragma once

#include <cstddef>

namespace quorvel {

/// How the process's descriptors are shared out, computed once at start from its limit: a part kept for
/// everything that is not a connection (files, databases, logs, the processes it starts, its event loop),
/// the HTTP door's places, and the socket's connections, which take the rest. Each part has room of its own
/// at every limit, so that connections that fill theirs never leave a file unopened.
struct DescriptorBudget {
    /// The descriptor limit it was made for; 0 when there is none.
    std::size_t limit = 0;
    /// Kept for files, logs and processes: a quarter of the limit, at least 64 and at most 1,024.
    std::size_t files = 0;
    /// The HTTP door's places: a third of what the files leave, at most `mostPlaces`.
    std::size_t places = 0;
    /// The socket's connections: what is left; 0 means no cap (no limit).
    std::size_t connections = 0;

    /// The most places the door ever has.
    static constexpr std::size_t mostPlaces = 256;

    /// The budget of a process allowed `limit` descriptors; 0: no limit, so no cap on connections.
    static DescriptorBudget forLimit(std::size_t limit);
    /// The budget of this process's descriptor limit now.
    static DescriptorBudget current();
};

} // namespace quorvel
