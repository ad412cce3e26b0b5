#pragma once

#include "QuorvelApp/Admission/AdmissionRule.h"
#include "QuorvelApp/Socket/SocketLimits.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace quorvel {

/// The sums of the socket road: what all sessions hold together of each bounded quantity, beside what each
/// holds (`SocketShare`). Each claim is judged by `AdmissionRule` with the session's own bound and the sum's,
/// the sum shared fairly among the connections: past a sum, a session holding its share reads nothing more
/// and starts no call, and the others go on. Those waiting are woken once the sum they wait on is back under
/// three quarters with room for what they want, or, for the sums a share lets a session pass (not the firm
/// answers'), when a connection leaves. Thread-safe; claims of answer cost take their room in one step,
/// without a lock.
class SocketBudget {
public:
    /// The sums a session may wait on, for room in them.
    enum class Sum { answers, calls, lines };
    /// What one session, or all of them, hold.
    struct Holding {
        /// Queued answers, the expected cost of running calls' answers, and answers kept for batches.
        std::size_t answerCost = 0;
        std::size_t queuedAnswers = 0;
        std::size_t unsettledRequests = 0;
        /// Of those, the calls parked for the answers' turn that the calls' sum does not count: one a session
        /// that has any in the turn's line.
        std::size_t parkedRequests = 0;
        /// The bytes the unsettled requests came in.
        std::size_t unsettledBytes = 0;
        std::size_t partialBytes = 0;
    };

    explicit SocketBudget(const SocketLimits& limits);

    void joined();
    /// A connection left, with nothing held any more; its room goes to the others, which are woken.
    void left();
    std::size_t connections() const { return members_.load(std::memory_order_relaxed); }

    /// Takes `cost` of answer cost for a session holding `mine` when the rule admits it under `bound`; false
    /// (nothing taken) when it does not. A call's start is judged under the answers' firm bound; an answer
    /// that exists already (a batch's) under `SocketLimits::keptAnswers`.
    bool claimAnswerCost(std::size_t mine, std::size_t cost, const Bound& bound);
    /// Takes `cost` of answer cost when it fits the sum, never past it: a growing answer's part past its
    /// claim.
    bool claimExcess(std::size_t cost);
    /// Adds what is already made (a queued answer's rest), admitted or not.
    void addAnswerCost(std::size_t cost, std::size_t answers);
    /// Gives answer cost back, however its holder let go of it (an answer written, a claim given back, a
    /// connection gone), and tells `whenAnswersFall`.
    void removeAnswerCost(std::size_t cost, std::size_t answers);
    /// Told at every fall of the answer cost, on the thread that gave it back: the line for the answers' turn
    /// is woken by every freeing, whoever freed. Set before any connection joins; it must not wait.
    void whenAnswersFall(std::function<void()> fell);
    void addUnsettled(std::size_t bytes);
    void removeUnsettled(std::size_t count, std::size_t bytes);
    /// A session's first call parked for the answers' turn, or its last left the line: a call in the line
    /// holds no thread nor worker, so the calls' sum counts one such call a session no more (its session's
    /// own part and its bytes still count it; its others count as any call does, so that the sum still
    /// bounds how many wait).
    void addParked();
    void removeParked(std::size_t count);
    void addPartial(std::size_t bytes);
    void removePartial(std::size_t bytes);

    /// Whether the sums let a session holding `mine` read more requests; if not, the room it waits on. (Its
    /// own bounds are its share's to judge.)
    bool admitsReading(const Holding& mine, Sum& waitOn) const;
    /// How many bytes a connection holding `mine` bytes of unfinished lines may read now, at most `block`.
    std::size_t readAllowance(std::size_t mine, std::size_t block) const;

    /// Calls `wake` once, on the thread that frees the room, when there may be room again of the kind it
    /// waits on (`need`: what it wants to add); a second call for the same `key` replaces the first.
    void waitForRoom(std::uint64_t key, Sum sum, std::size_t need, std::function<void()> wake);
    void stopWaiting(std::uint64_t key);
    /// How many sessions wait for room in the answers' sum: their reading held, or a call held back, or both.
    std::size_t heldByAnswers() const;

    Holding total() const;
    /// The most answer cost all sessions have held at once.
    std::size_t peakAnswerCost() const { return peakAnswerCost_.load(std::memory_order_relaxed); }
    const SocketLimits& limits() const { return limits_; }

private:
    struct Waiter {
        Sum sum;
        /// What of its need must fit (`SocketLimits::needCounted`), and when it began to wait.
        std::size_t counted;
        std::uint64_t order;
        std::function<void()> wake;
    };
    /// A waiter's place in its sum's line: by what it needs counted, then by when it came.
    using Place = std::tuple<std::size_t, std::uint64_t, std::uint64_t>;
    static constexpr std::size_t sumCount = 3;

    bool admits(std::size_t want, std::size_t mine, std::size_t total, const Bound& bound) const;
    /// Whether `sum` is back at its waking mark with room for `counted` more.
    bool fits(Sum sum, std::size_t counted) const;
    std::size_t countedNeed(Sum sum, std::size_t need) const;
    /// Moves the waiters that fit into `woken`; under the lock.
    void takeFitting(std::vector<std::function<void()>>& woken);
    void wakeIfRoom();
    /// Wakes every waiter but those of `kept`.
    void wakeAllBut(Sum kept);
    void notePeak(std::size_t total);
    /// The calls the calls' sum counts: those taken and not settled, less one for each session with calls in
    /// the turn's line.
    std::size_t callsCounted() const;

    const SocketLimits limits_;
    std::atomic<std::size_t> members_{0};
    std::atomic<std::size_t> answerCost_{0};
    std::atomic<std::size_t> peakAnswerCost_{0};
    std::atomic<std::size_t> queuedAnswers_{0};
    std::atomic<std::size_t> unsettled_{0};
    std::atomic<std::size_t> unsettledBytes_{0};
    std::atomic<std::size_t> parked_{0};
    std::atomic<std::size_t> partial_{0};
    std::atomic<bool> anyWaiting_{false};
    std::function<void()> answersFell_;
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, Waiter> waiting_;
    /// Each sum's waiters in the order they fit: the first that does not fit ends a look, so that a freeing
    /// looks at no more waiters than it wakes.
    std::array<std::set<Place>, sumCount> queues_;
    std::uint64_t nextOrder_ = 0;
};

} // namespace quorvel
