#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorvel {

/// The one turn to make an answer past what its road's answers' sum has left, shared by both roads: its
/// size is known only as it is made. One answer at a time is made with the turn in the process, and a road
/// gives it only while what it holds is within its sum, so each road holds at most its sum, its holders'
/// first claims and one answer past the sum. A call whose answer the sum cannot take takes the turn when it
/// may, else waits for it, at most `patience`. Turns go by holder: when the turn is free, of the waiting
/// holders whose road has room the one that had it least lately takes it (one that never had it first, then
/// in the order their calls came), so one that had the last turn goes behind one that has not, and a holder
/// that makes large answers again and again never keeps another waiting behind all of its turns. A waiting
/// worker's pool runs a spare in its place. Thread-safe.
class AnswerTurns {
public:
    using Clock = std::chrono::steady_clock;
    enum class Road : std::uint8_t { socket, http };

    explicit AnswerTurns(Clock::duration patience = std::chrono::seconds(45));
    AnswerTurns(const AnswerTurns&) = delete;
    AnswerTurns& operator=(const AnswerTurns&) = delete;

    /// How `road` tells whether it holds no more than its sum (always, until it is told): asked with the
    /// turns' lock held, so it must only read.
    void setRoom(Road road, std::function<bool()> hasRoom);
    /// What `road` holds fell: a waiter of it may take the free turn now.
    void roomFreed();

    /// Whether a call of `road` may take the turn now: it is free, none waits for it, and the road has room.
    bool mayTake(Road road) const;
    /// Takes the turn for `holder` when it may.
    bool tryTake(std::uint64_t holder, Road road);
    /// A call came: its place in the order calls came in, for `await`.
    std::uint64_t arrived() { return ++arrivals_; }
    /// Waits for the turn for `holder`, at most the patience: whether it has it. `party` is whose call waits
    /// (its session; 0 for one of none), so that a reader keeps its answer while only its own party waits;
    /// `arrival` when the call came (`arrived`; 0: now), which orders the waiters of equal standing, so that
    /// a client that reads its answers in the order it asked for them finds them made in that order.
    bool await(std::uint64_t holder, Road road, std::uint64_t party = 0, std::uint64_t arrival = 0);
    /// The answer made with the turn is done: the turn goes to the next in line.
    void release();

    /// How many wait for the turn.
    std::size_t waiting() const;
    /// Whether a call of `road` and of `party` that came before `arrival` waits for the turn: one that came
    /// after it never takes the room that one waits for. Calls of other parties are not held by it.
    bool waitsBefore(Road road, std::uint64_t party, std::uint64_t arrival) const;
    /// Whether a call of `road` of a party other than `party` waits for the turn: whether the room an unread
    /// answer of `party` holds is wanted by another.
    bool wantedBesides(Road road, std::uint64_t party) const;
    Clock::duration patience() const { return patience_; }
    /// What a call whose turn did not come within the patience is answered.
    std::string notCome() const;

private:
    struct Waiter {
        std::uint64_t holder = 0;
        Road road = Road::socket;
        std::uint64_t party = 0;
        std::uint64_t arrival = 0;
        std::uint64_t ticket = 0;
    };

    /// Mutex held.
    bool roomOn(Road road) const;
    /// Gives the free turn to the next in line whose road has room. Mutex held.
    void handOn();
    /// `holder` has the turn now. Mutex held.
    void given(std::uint64_t holder);

    const Clock::duration patience_;
    mutable std::mutex mutex_;
    std::condition_variable handed_;
    std::array<std::function<bool()>, 2> room_;
    bool taken_ = false;
    /// When each holder last had the turn, in turns given; those that had it long ago are forgotten.
    std::unordered_map<std::uint64_t, std::uint64_t> hadTurn_;
    std::uint64_t turnsGiven_ = 0;
    std::deque<Waiter> waiters_;
    std::atomic<std::size_t> waitingCount_{0};
    /// The tickets the turn was handed to, not yet picked up by their waiter (one at most).
    std::optional<std::uint64_t> handedTo_;
    std::uint64_t tickets_ = 0;
    std::atomic<std::uint64_t> arrivals_{0};
};

} // namespace quorvel
