#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorvel {

/// What the connections of one socket server hold together: the cost of their answers (those queued for
/// their peers, and what the calls running for them are expected to add), the requests their sessions took
/// and have not settled (and the bytes they came in), and the bytes of lines read and not yet whole. While
/// the process is past a bound, a connection that holds its fair share of it or more (the bound divided among
/// the connections) reads nothing more and starts no call; the others go on. Those waiting are woken once the
/// process is back under three quarters of the bound they wait on, or when a connection leaves.
///
/// It also keeps the largest answer of each kind of call (a method, or a tool) seen, so that a call is
/// counted by what it is expected to cost before its answer exists. Thread-safe.
class SocketBudget {
public:
    struct Bounds {
        std::size_t answerCost = 0;
        std::size_t unsettledRequests = 0;
        std::size_t unsettledBytes = 0;
        std::size_t partialBytes = 0;
    };
    /// What one connection, or all of them, hold.
    struct Holding {
        /// Queued answers and the expected cost of the running calls' answers.
        std::size_t answerCost = 0;
        std::size_t queuedAnswers = 0;
        std::size_t unsettledRequests = 0;
        /// The bytes the unsettled requests came in.
        std::size_t unsettledBytes = 0;
        std::size_t partialBytes = 0;
    };
    /// Which bound a connection waits on.
    enum class Room { answers, calls, lines };

    explicit SocketBudget(Bounds bounds);

    void joined();
    /// A connection left, with nothing held any more; its room goes to the others, which are woken.
    void left();

    void addQueued(std::size_t cost);
    void removeQueued(std::size_t cost, std::size_t answers);
    void removeReserved(std::size_t cost);
    void addUnsettled(std::size_t bytes);
    void removeUnsettled(std::size_t count, std::size_t bytes);
    void addPartial(std::size_t bytes);
    void removePartial(std::size_t bytes);

    /// Whether a connection holding `mine` may read more requests; if not, the bound it waits on.
    bool admits(const Holding& mine, Room& waitOn) const;
    /// How many bytes a connection holding `mine` bytes of unfinished lines may read now, at most `block`.
    std::size_t readAllowance(std::size_t mine, std::size_t block) const;
    /// Whether a connection whose answers cost `mine` may start a call expected to cost `cost`.
    bool admitsStart(std::size_t mine, std::size_t cost) const;
    /// The same, and when it may, counts `cost` as reserved in the same step.
    bool reserveStart(std::size_t mine, std::size_t cost);

    /// What an answer of `kind` is expected to cost; nothing while no answer of it has been seen.
    std::optional<std::size_t> estimate(const std::string& kind) const;
    /// An answer of `kind` cost `cost`; the estimate is the largest seen.
    void learn(const std::string& kind, std::size_t cost);

    /// Calls `wake` once, on the thread that frees the room, when there may be room again of the kind it
    /// waits on (`need`: what it wants to add); a second call for the same `key` replaces the first.
    void waitForRoom(std::uint64_t key, Room room, std::size_t need, std::function<void()> wake);
    void stopWaiting(std::uint64_t key);

    Holding total() const;
    const Bounds& bounds() const { return bounds_; }

    /// What an estimate never goes below.
    static constexpr std::size_t smallestEstimate = 1024;
    /// How many kinds are remembered; a call of another kind is expected to cost `smallestEstimate`.
    static constexpr std::size_t rememberedKinds = 512;

private:
    struct Waiter {
        Room room;
        std::size_t need;
        std::function<void()> wake;
    };

    bool fits(const Waiter& waiter) const;
    void wakeIfRoom();
    void wakeAll();
    std::size_t share(std::size_t bound) const;

    const Bounds bounds_;
    std::atomic<std::size_t> members_{0};
    std::atomic<std::size_t> queuedCost_{0};
    std::atomic<std::size_t> queuedAnswers_{0};
    std::atomic<std::size_t> reserved_{0};
    std::atomic<std::size_t> unsettled_{0};
    std::atomic<std::size_t> unsettledBytes_{0};
    std::atomic<std::size_t> partial_{0};
    std::atomic<bool> anyWaiting_{false};
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, Waiter> waiting_;
    /// Orders the starts, so that two cannot both take the last room.
    std::mutex startMutex_;

    mutable std::mutex kindsMutex_;
    std::unordered_map<std::string, std::size_t> estimates_;
};

} // namespace quorvel
