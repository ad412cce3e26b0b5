#pragma once

#include "QuorvelApp/Admission/WaitingCalls.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

/// The one turn to make an answer past what its road's answers' sum has left, shared by both roads: its
/// size is known only as it is made. One answer at a time is made with the turn in the process, and a road
/// gives it only while what it holds is within its sum, so each road holds at most its sum, its holders'
/// first claims and one answer past the sum. A call whose answer the sum cannot take takes the turn when it
/// may, else takes a place in the line (`WaitingCalls`): a place, not a thread. When the turn is free it
/// tells only the one `TurnOrder` chooses, and a freeing that gives room to no road's first waiter looks at
/// nothing else. A wait ends when the turn is given, when it has waited its patience in line (counted from
/// its holder's last move while its holder's earlier answers are being made or read: one client's reads in
/// order keep their places), or when the line stops; each end is told once, with no lock held. Thread-safe.
class AnswerTurns {
public:
    using Clock = WaitingCalls::Clock;
    using Road = WaitingCalls::Road;
    using Ticket = WaitingCalls::Ticket;
    using End = WaitingCalls::End;
    using Handed = WaitingCalls::Handed;
    using Waiter = WaitingCalls::Waiter;

    explicit AnswerTurns(Clock::duration patience = std::chrono::seconds(45));
    AnswerTurns(const AnswerTurns&) = delete;
    AnswerTurns& operator=(const AnswerTurns&) = delete;

    /// How `road` tells whether it holds no more than its sum (always, until it is told): asked with the
    /// turns' lock held, so it must only read.
    void setRoom(Road road, std::function<bool()> hasRoom);
    /// What a road holds fell: its first waiter may take the free turn now.
    void roomFreed();
    /// `holder`'s answers moved: a part of them was taken by its reader. Its waiting calls keep their places
    /// while it moves. Cheap when nobody waits.
    void holderMoved(std::uint64_t holder);

    /// Whether a call of `road` may take the turn now (`freeFor`); once the line stopped, never.
    bool mayTake(Road road) const;
    /// Takes the turn for `holder` when it may: its ticket, else 0.
    Ticket tryTake(std::uint64_t holder, Road road);
    /// A call came: its place in the order calls came in.
    std::uint64_t arrived() { return ++arrivals_; }
    /// A ticket for `wait`, known to its waiter before its wait can end.
    Ticket ticket() { return ++tickets_; }
    /// `ticket` takes a place in the line for `waiter`; `handed` is told when the wait ends, maybe at once.
    void wait(Ticket ticket, const Waiter& waiter, Handed handed);
    /// `ticket` is gone: its place in the line is left untold, and a turn it holds goes on.
    void leave(Ticket ticket);
    /// Whether `ticket` holds the turn.
    bool holds(Ticket ticket) const;
    /// The answer `ticket` made with the turn is done: the turn goes to the next in line. Nothing when it
    /// does not hold it.
    void release(Ticket ticket);
    /// Ends the waits that have waited their patience in line by `now`, their holder not moving meanwhile.
    /// Asked each second or sooner by the timer of the road that judges (`judgedOn`).
    void expire(Clock::time_point now = Clock::now());
    /// The waits are judged by `road`'s timer alone, whichever road they came by: the other road keeps none
    /// for them. Unless told, each road that serves these turns judges them.
    void judgeOn(Road road) { judge_ = static_cast<int>(road); }
    /// Whether `road`'s timer judges the waits' patience.
    bool judgedOn(Road road) const {
        const int judge = judge_.load();
        return judge < 0 || judge == static_cast<int>(road);
    }
    /// Ends every wait, and every later one at once: how many waits it ended.
    std::size_t stop();

    /// How many wait for the turn.
    std::size_t waiting() const { return line_.count(); }
    /// How many waits began so far.
    std::uint64_t waitsBegun() const { return waitsBegun_.load(); }
    /// Whether a call of `road` and of `party` that came before `arrival` waits for the turn: one that came
    /// after it never takes the room that one waits for. Calls of other parties are not held by it.
    bool waitsBefore(Road road, std::uint64_t party, std::uint64_t arrival) const;
    /// Whether a call of `road` of a party other than `party` waits for the turn: whether the room an unread
    /// answer of `party` holds is wanted by another.
    bool wantedBesides(Road road, std::uint64_t party) const;
    Clock::duration patience() const { return patience_; }
    /// What a call whose turn did not come is answered.
    std::string notCome() const;
    /// What a call whose wait ended with `end` (not `End::given`) is answered.
    std::string endedWhy(End end) const;
    /// A waiter's `Handed` that wakes its call: with nothing when the turn is its own, else with why.
    Handed waking(std::function<void(std::optional<std::string>)> wake) const;

private:
    /// The ends to tell once the lock is let go.
    using Told = std::vector<std::pair<Handed, End>>;

    bool roomOn(Road road) const;
    /// The one condition to take the turn: the line has not stopped, the turn is free, none waits for it and
    /// `road` has room. Mutex held.
    bool freeFor(Road road) const;
    /// Gives the free turn to the first waiter whose road has room. Mutex held.
    void handOn(Told& told);
    /// `holder` has the turn now, under `ticket`. Mutex held.
    void given(std::uint64_t holder, Ticket ticket);
    static void tell(Told& told);

    const Clock::duration patience_;
    mutable std::mutex mutex_;
    std::array<std::function<bool()>, 2> room_;
    /// Who holds the turn (0: it is free), and for which holder.
    Ticket owner_ = 0;
    std::uint64_t ownerHolder_ = 0;
    std::atomic<bool> taken_{false};
    bool stopped_ = false;
    WaitingCalls line_;
    std::atomic<std::uint64_t> waitsBegun_{0};
    std::atomic<Ticket> tickets_{0};
    std::atomic<std::uint64_t> arrivals_{0};
    /// The road whose timer judges the waits' patience; -1: each.
    std::atomic<int> judge_{-1};
};

} // namespace quorvel
