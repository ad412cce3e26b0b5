#pragma once

#include <cstddef>

namespace quorvel {

/// How the process's descriptors are shared out, computed once at start from its limit: a part kept for
/// everything that is not a connection (files, databases, logs, the processes it starts, its event loop),
/// the connections accepted and being judged, the HTTP door's share and the socket's. Every descriptor a
/// road holds is in one of its parts: the door's credentials' places, its heads, the heads read beside them,
/// the newcomers waiting for their first bytes and the sockets lingering after their last words; the
/// socket's connections and the newcomers it keeps aside to speak. The parts add up to at most the limit, so
/// that connections that fill theirs never leave a file unopened.
struct DescriptorBudget {
    /// The descriptor limit it was made for; 0 when there is none.
    std::size_t limit = 0;
    /// Kept for files, logs and processes: a quarter of the limit, at least 64.
    std::size_t files = 0;
    /// Connections accepted and not judged yet: one on each of the door's two addresses and on the socket,
    /// and the socket's newcomer waiting for room.
    std::size_t accepting = 0;
    /// The door's share is a third of what the files leave, shared out among the five parts below.
    /// Its credentials' places: three eighths of it, at most `mostPlaces`.
    std::size_t places = 0;
    /// Its heads' places (connections that have shown no credential): a quarter, at most `mostHeads`.
    std::size_t heads = 0;
    /// Newcomers read beside the heads while every head's place is held by one within its grace: an eighth,
    /// at most as many as the heads.
    std::size_t beside = 0;
    /// Newcomers waiting for their first bytes: an eighth, at most as many as the heads.
    std::size_t awaiting = 0;
    /// Sockets answered as they closed, lingering so that their peers read the words: an eighth, at most
    /// `mostLingering`; past them a socket closes at once.
    std::size_t lingering = 0;
    /// The socket's connections: what is left beside the newcomers it keeps aside; 0 means no cap (no limit).
    std::size_t connections = 0;
    /// The socket's newcomers kept aside to speak at its cap: `keptAsideFor(connections)`.
    std::size_t keptAside = 0;

    /// The most places the door's credentials ever have: each may hold a body, a session and an answer.
    static constexpr std::size_t mostPlaces = 256;
    /// The most connections without a credential the door ever holds in heads' places: each holds at most a
    /// head, and what their heads hold together is bounded in bytes.
    static constexpr std::size_t mostHeads = 2048;
    /// The most sockets ever lingering at once.
    static constexpr std::size_t mostLingering = 1024;

    /// The newcomers a socket capped at `connections` keeps aside to speak: a sixteenth, 1 to 64.
    static std::size_t keptAsideFor(std::size_t connections);

    /// What the door may hold at once: its five parts.
    std::size_t door() const { return places + heads + beside + awaiting + lingering; }
    /// Every part but the files'.
    std::size_t held() const { return accepting + door() + connections + keptAside; }

    /// The budget of a process allowed `limit` descriptors; 0: no limit, so no cap on connections.
    static DescriptorBudget forLimit(std::size_t limit);
    /// The budget of this process's descriptor limit now.
    static DescriptorBudget current();
};

} // namespace quorvel
