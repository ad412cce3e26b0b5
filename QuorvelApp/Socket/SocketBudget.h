#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace quorvel {

/// What the connections of one socket server hold together: the answers queued for their peers (counted by
/// their cost) and the requests their sessions took and have not settled. While the process is past a bound,
/// a connection that holds its fair share of it or more (the bound divided among the connections, at least
/// one unit) reads nothing more; the others keep being read. Paused connections are woken once the process
/// is back under three quarters of both bounds, or when a connection leaves. Thread-safe.
class SocketBudget {
public:
    struct Bounds {
        std::size_t queuedCost = 0;
        std::size_t unsettledRequests = 0;
    };
    /// What one connection, or all of them, hold.
    struct Holding {
        std::size_t queuedCost = 0;
        std::size_t queuedAnswers = 0;
        std::size_t unsettledRequests = 0;
    };

    explicit SocketBudget(Bounds bounds);

    void joined();
    /// A connection left, with nothing held any more; its room goes to the others, which are woken.
    void left();

    void addQueued(std::size_t cost);
    void removeQueued(std::size_t cost, std::size_t answers);
    void addUnsettled();
    void removeUnsettled(std::size_t count);

    /// Whether a connection holding `mine` may take more requests.
    bool admits(const Holding& mine) const;
    /// Calls `wake` once, on the thread that frees the room, when there may be room again; a second call for
    /// the same `key` replaces the first.
    void waitForRoom(std::uint64_t key, std::function<void()> wake);
    void stopWaiting(std::uint64_t key);

    Holding total() const;
    const Bounds& bounds() const { return bounds_; }

private:
    void wakeIfRoom();
    void wakeAll();

    const Bounds bounds_;
    std::atomic<std::size_t> members_{0};
    std::atomic<std::size_t> queuedCost_{0};
    std::atomic<std::size_t> queuedAnswers_{0};
    std::atomic<std::size_t> unsettled_{0};
    std::atomic<bool> anyWaiting_{false};
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::function<void()>> waiting_;
};

} // namespace quorvel
