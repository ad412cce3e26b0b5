/*
 * Keeps one set of waiters under several indexes: by ticket, by road in turn order, by holder, by
 * party and by time of entry. A call enters through add and leaves through remove, which removeAll
 * and expired use as well, so the indexes change together. next only names a waiter and leaves it
 * on the line, while turnGiven records a turn and sorts again the calls its holder still has
 * waiting.
 */
#include "QuorvelApp/Admission/WaitingCalls.h"

#include <algorithm>

namespace quorvel {

std::uint64_t WaitingCalls::lastHad(std::uint64_t holder) const {
    const auto had = hadTurn_.find(holder);
    return had == hadTurn_.end() ? 0 : had->second;
}

void WaitingCalls::add(Ticket ticket, const Waiter& waiter, Handed handed, Clock::time_point now) {
    // The key is copied into the entry so that remove and turnGiven can erase exactly what the
    // road's set holds.
    const Key key{{static_cast<std::uint8_t>(waiter.road), lastHad(waiter.holder), waiter.arrival}, ticket};
    entries_[ticket] = Entry{waiter, std::move(handed), key};
    lineOf(waiter.road).insert(key);
    byHolder_[waiter.holder].tickets.push_back(ticket);
    byParty_[{waiter.road, waiter.party}].insert(waiter.arrival);
    ++onRoad_[static_cast<std::size_t>(waiter.road)];
    entered_.emplace_back(now, ticket);
    // With 10 waiting, the sweep runs once the deque holds more than 84 tickets; the 64 keeps a
    // short line from being swept at nearly every add.
    if (entered_.size() > 2 * entries_.size() + 64) {
        // Those that left are dropped before they pile up.
        std::erase_if(entered_, [this](const auto& at) { return !entries_.contains(at.second); });
    }
    ++count_;
}

WaitingCalls::Handed WaitingCalls::remove(Ticket ticket) {
    const auto found = entries_.find(ticket);
    if (found == entries_.end()) {
        return {};
    }
    Entry& entry = found->second;
    const Waiter& waiter = entry.waiter;
    lineOf(waiter.road).erase(entry.key);
    if (const auto holder = byHolder_.find(waiter.holder); holder != byHolder_.end()) {
        std::erase(holder->second.tickets, ticket);
        if (holder->second.tickets.empty()) {
            byHolder_.erase(holder);
        }
    }
    if (const auto party = byParty_.find({waiter.road, waiter.party}); party != byParty_.end()) {
        // Erasing through the iterator drops one arrival; erasing by value would drop every equal
        // one from the multiset.
        party->second.erase(party->second.find(waiter.arrival));
        if (party->second.empty()) {
            byParty_.erase(party);
        }
    }
    --onRoad_[static_cast<std::size_t>(waiter.road)];
    --count_;
    // Moved out first, since the erase below destroys the entry that both references point into.
    Handed handed = std::move(entry.handed);
    entries_.erase(found);
    if (entries_.empty()) {
        entered_.clear();
    }
    return handed;
}

std::vector<WaitingCalls::Handed> WaitingCalls::removeAll() {
    std::vector<Handed> all;
    all.reserve(entries_.size());
    while (!entries_.empty()) {
        all.push_back(remove(entries_.begin()->first));
    }
    return all;
}

std::optional<WaitingCalls::Chosen> WaitingCalls::next(const std::function<bool(Road road)>& hasRoom) const {
    std::array<TurnOrder::Place, 2> firsts;
    std::array<Ticket, 2> tickets{};
    std::size_t count = 0;
    // Each set is sorted, so its first element is the road's best waiter and at most two
    // candidates are compared. A road without room drops out as a whole.
    for (const auto& line : lines_) {
        if (!line.empty()) {
            firsts[count] = line.begin()->place;
            tickets[count++] = line.begin()->ticket;
        }
    }
    const auto chosen = TurnOrder::next(std::span(firsts.data(), count), [&hasRoom](std::uint8_t road) {
        return hasRoom(static_cast<Road>(road));
    });
    if (!chosen) {
        return std::nullopt;
    }
    const Ticket ticket = tickets[*chosen];
    return Chosen{ticket, entries_.at(ticket).waiter.holder};
}

void WaitingCalls::turnGiven(std::uint64_t holder, Clock::time_point now) {
    const std::uint64_t turn = ++turnsGiven_;
    hadTurn_[holder] = turn;
    // Its other waiting calls go behind those of holders that had the turn less lately.
    if (const auto waiting = byHolder_.find(holder); waiting != byHolder_.end()) {
        // Its answer being made is its holder moving: its later calls keep their places meanwhile.
        waiting->second.movedAt = now;
        for (const Ticket other : waiting->second.tickets) {
            Entry& entry = entries_.at(other);
            auto& line = lineOf(entry.waiter.road);
            // An element's order must not change inside a set, so the key is taken out, given the
            // new turn and put back.
            line.erase(entry.key);
            entry.key.place.lastHad = turn;
            line.insert(entry.key);
        }
    }
    // Holders come and go: those that had it longest ago are forgotten, as if they never had.
    constexpr std::size_t kept = 4096;
    if (hadTurn_.size() > 2 * kept) {
        // At turn 10000 a holder that last had turn 5903 is forgotten if it has no call waiting,
        // while one at 5904 stays.
        std::erase_if(hadTurn_, [this](const auto& had) {
            return had.second + kept < turnsGiven_ && !byHolder_.contains(had.first);
        });
    }
}

void WaitingCalls::moved(std::uint64_t holder, Clock::time_point now) {
    if (const auto waiting = byHolder_.find(holder); waiting != byHolder_.end()) {
        waiting->second.movedAt = now;
    }
}

std::vector<WaitingCalls::Handed> WaitingCalls::expired(Clock::time_point now, Clock::duration patience,
                                                        std::optional<std::uint64_t> making) {
    std::vector<Handed> ended;
    while (!entered_.empty() && now - entered_.front().first >= patience) {
        const auto [since, ticket] = entered_.front();
        entered_.pop_front();
        const auto entry = entries_.find(ticket);
        if (entry == entries_.end()) {
            continue; // left already
        }
        // A holder whose earlier answer is being made with the turn, or read, keeps its place, counted from
        // its last move.
        const std::uint64_t whose = entry->second.waiter.holder;
        if (making == whose) {
            // Entered again as of now, so with a patience above zero it is not due a second time
            // in this pass.
            entered_.emplace_back(now, ticket);
            continue;
        }
        const auto holder = byHolder_.find(whose);
        // With a patience of 30 seconds, a holder that moved 10 seconds ago has 20 left, and its
        // ticket goes back with the time of that move.
        if (holder != byHolder_.end() && now - holder->second.movedAt < patience) {
            entered_.emplace_back(holder->second.movedAt, ticket);
            continue;
        }
        ended.push_back(remove(ticket));
    }
    return ended;
}

bool WaitingCalls::waitsBefore(Road road, std::uint64_t party, std::uint64_t arrival) const {
    if (party == 0) {
        return false;
    }
    const auto found = byParty_.find({road, party});
    // The first arrival in the sorted multiset is the earliest; remove drops a party's set once it
    // is empty, so there is one to read.
    return found != byParty_.end() && *found->second.begin() < arrival;
}

bool WaitingCalls::wantedBesides(Road road, std::uint64_t party) const {
    std::size_t own = 0;
    if (party != 0) {
        if (const auto found = byParty_.find({road, party}); found != byParty_.end()) {
            own = found->second.size();
        }
    }
    // With 3 calls on the road and 2 of them the party's own, one other waits. For party 0 nothing
    // is taken off, so one waiting call is enough.
    return onRoad_[static_cast<std::size_t>(road)] > own;
}

} // namespace quorvel
