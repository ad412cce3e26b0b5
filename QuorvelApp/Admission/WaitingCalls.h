#pragma once

#include "QuorvelApp/Admission/TurnOrder.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel {

/// The calls waiting for the answers' turn (`AnswerTurns`), with what the turn asks of them: each road's line
/// in `TurnOrder`'s order, when each holder last had the turn, each holder's waiting calls and when it last
/// moved, each road's and party's arrivals, and the order the calls began to wait. Its methods are the only
/// writers of these, so they always describe the same waiters. Not thread-safe: its owner locks around it;
/// only `count` may be read without the lock.
class WaitingCalls {
public:
    using Clock = std::chrono::steady_clock;
    enum class Road : std::uint8_t { socket, http };
    /// A place in the line, or the turn held; 0 is none.
    using Ticket = std::uint64_t;
    /// How a wait ended: the turn is the waiter's now, its patience passed with nothing moving, or the line
    /// stopped (Quorvel is stopping).
    enum class End : std::uint8_t { given, patiencePassed, stopped };
    /// Told once when a wait ends, with how. It must not wait.
    using Handed = std::function<void(End end)>;
    /// Who waits: the holder the turn goes by, its road, whose call it is (its session; 0 for one of none),
    /// and when the call came (`AnswerTurns::arrived`).
    struct Waiter {
        std::uint64_t holder = 0;
        Road road = Road::socket;
        std::uint64_t party = 0;
        std::uint64_t arrival = 0;
    };
    /// The waiter that takes the turn.
    struct Chosen {
        Ticket ticket = 0;
        std::uint64_t holder = 0;
    };

    /// `ticket` waits for `waiter` from `now`.
    void add(Ticket ticket, const Waiter& waiter, Handed handed, Clock::time_point now);
    /// Takes `ticket` off the line: its `Handed`; none when it does not wait.
    Handed remove(Ticket ticket);
    /// Takes every waiter off the line: their `Handed`s.
    std::vector<Handed> removeAll();
    /// Of each road's first waiter, the one `TurnOrder` gives the turn to, of those whose road `hasRoom`.
    std::optional<Chosen> next(const std::function<bool(Road road)>& hasRoom) const;
    /// `holder` has the turn now: its waiting calls go behind those of holders that had it less lately, and
    /// it moved at `now`.
    void turnGiven(std::uint64_t holder, Clock::time_point now);
    /// `holder`'s answers moved at `now`.
    void moved(std::uint64_t holder, Clock::time_point now);
    /// Takes off the line the waiters that have waited `patience` by `now`, their holder not moving
    /// meanwhile and not `making` (the holder whose answer is made with the turn): their `Handed`s.
    std::vector<Handed> expired(Clock::time_point now, Clock::duration patience,
                                std::optional<std::uint64_t> making);

    bool empty() const { return entries_.empty(); }
    /// How many wait; may be read without the owner's lock.
    std::size_t count() const { return count_.load(); }
    /// Whether a call of `road` and of `party` (not 0) that came before `arrival` waits.
    bool waitsBefore(Road road, std::uint64_t party, std::uint64_t arrival) const;
    /// Whether a call of `road` of a party other than `party` waits.
    bool wantedBesides(Road road, std::uint64_t party) const;

private:
    /// A waiter's place in its road's line, and its ticket to tell equal places apart.
    struct Key {
        TurnOrder::Place place;
        Ticket ticket = 0;
    };
    /// The line's order is `TurnOrder`'s.
    struct InTurnOrder {
        bool operator()(const Key& one, const Key& other) const {
            if (TurnOrder::before(one.place, other.place)) {
                return true;
            }
            return !TurnOrder::before(other.place, one.place) && one.ticket < other.ticket;
        }
    };
    struct Entry {
        Waiter waiter;
        Handed handed;
        Key key;
    };
    /// Each holder's waiting tickets, and when it last moved.
    struct Holding {
        std::vector<Ticket> tickets;
        Clock::time_point movedAt{};
    };

    std::uint64_t lastHad(std::uint64_t holder) const;
    std::set<Key, InTurnOrder>& lineOf(Road road) { return lines_[static_cast<std::size_t>(road)]; }

    std::map<Ticket, Entry> entries_;
    /// Each road's line.
    std::array<std::set<Key, InTurnOrder>, 2> lines_;
    /// When each holder last had the turn, in turns given; those that had it long ago are forgotten.
    std::unordered_map<std::uint64_t, std::uint64_t> hadTurn_;
    std::uint64_t turnsGiven_ = 0;
    std::unordered_map<std::uint64_t, Holding> byHolder_;
    /// The arrivals of each road's and party's waiting calls.
    std::map<std::pair<Road, std::uint64_t>, std::multiset<std::uint64_t>> byParty_;
    std::array<std::size_t, 2> onRoad_{};
    /// The tickets in the order they began to wait, with when; some may have left.
    std::deque<std::pair<Clock::time_point, Ticket>> entered_;
    std::atomic<std::size_t> count_{0};
};

} // namespace quorvel
