#include "QuorvelApp/Admission/AnswerTurns.h"

#include "QuorvelCore/Support/InWords.h"

#include <algorithm>

namespace quorvel {

AnswerTurns::AnswerTurns(Clock::duration patience)
    : patience_(patience) {}

void AnswerTurns::tell(Told& told) {
    for (auto& [handed, end] : told) {
        if (handed) {
            handed(end);
        }
    }
}

void AnswerTurns::holderMoved(std::uint64_t holder) {
    if (waitingCount_.load() == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (const auto waiting = byHolder_.find(holder); waiting != byHolder_.end()) {
        waiting->second.movedAt = Clock::now();
    }
}

void AnswerTurns::setRoom(Road road, std::function<bool()> hasRoom) {
    Told told;
    {
        std::lock_guard lock(mutex_);
        room_[static_cast<std::size_t>(road)] = std::move(hasRoom);
        handOn(told);
    }
    tell(told);
}

void AnswerTurns::roomFreed() {
    // With the turn taken or nobody waiting, a freeing helps no one: nothing is looked at.
    if (waitingCount_.load() == 0 || taken_.load()) {
        return;
    }
    Told told;
    {
        std::lock_guard lock(mutex_);
        handOn(told);
    }
    tell(told);
}

bool AnswerTurns::roomOn(Road road) const {
    const auto& hasRoom = room_[static_cast<std::size_t>(road)];
    return !hasRoom || hasRoom();
}

std::uint64_t AnswerTurns::lastHad(std::uint64_t holder) const {
    const auto had = hadTurn_.find(holder);
    return had == hadTurn_.end() ? 0 : had->second;
}

bool AnswerTurns::freeFor(Road road) const {
    return !stopped_ && owner_ == 0 && entries_.empty() && roomOn(road);
}

bool AnswerTurns::mayTake(Road road) const {
    if (taken_.load()) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return freeFor(road);
}

AnswerTurns::Ticket AnswerTurns::tryTake(std::uint64_t holder, Road road) {
    std::lock_guard lock(mutex_);
    if (!freeFor(road)) {
        return 0;
    }
    const Ticket taken = ++tickets_;
    given(holder, taken);
    return taken;
}

void AnswerTurns::wait(Ticket ticket, const Waiter& waiter, Handed handed) {
    ++waitsBegun_;
    Told told;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            told.emplace_back(std::move(handed), End::stopped);
        } else {
            const Key key{lastHad(waiter.holder), waiter.arrival == 0 ? arrived() : waiter.arrival, ticket};
            Entry& entry = entries_[ticket];
            entry = Entry{waiter, std::move(handed), key};
            entry.waiter.arrival = std::get<1>(key);
            lines_[static_cast<std::size_t>(waiter.road)].insert(key);
            byHolder_[waiter.holder].tickets.push_back(ticket);
            byParty_[{waiter.road, waiter.party}].insert(entry.waiter.arrival);
            ++onRoad_[static_cast<std::size_t>(waiter.road)];
            entered_.emplace_back(Clock::now(), ticket);
            if (entered_.size() > 2 * entries_.size() + 64) {
                // Those that left are dropped before they pile up.
                std::erase_if(entered_, [this](const auto& at) { return !entries_.contains(at.second); });
            }
            ++waitingCount_;
            handOn(told);
        }
    }
    tell(told);
}

AnswerTurns::Handed AnswerTurns::remove(Ticket ticket) {
    const auto found = entries_.find(ticket);
    if (found == entries_.end()) {
        return {};
    }
    Entry& entry = found->second;
    const Waiter& waiter = entry.waiter;
    lines_[static_cast<std::size_t>(waiter.road)].erase(entry.key);
    if (const auto holder = byHolder_.find(waiter.holder); holder != byHolder_.end()) {
        std::erase(holder->second.tickets, ticket);
        if (holder->second.tickets.empty()) {
            byHolder_.erase(holder);
        }
    }
    if (const auto party = byParty_.find({waiter.road, waiter.party}); party != byParty_.end()) {
        party->second.erase(party->second.find(waiter.arrival));
        if (party->second.empty()) {
            byParty_.erase(party);
        }
    }
    --onRoad_[static_cast<std::size_t>(waiter.road)];
    --waitingCount_;
    Handed handed = std::move(entry.handed);
    entries_.erase(found);
    if (entries_.empty()) {
        entered_.clear();
    }
    return handed;
}

void AnswerTurns::leave(Ticket ticket) {
    if (ticket == 0) {
        return;
    }
    Told told;
    {
        std::lock_guard lock(mutex_);
        remove(ticket); // untold: its waiter is gone
        if (owner_ == ticket) {
            owner_ = 0;
            taken_ = false;
            handOn(told);
        }
    }
    tell(told);
}

bool AnswerTurns::holds(Ticket ticket) const {
    if (ticket == 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return owner_ == ticket;
}

void AnswerTurns::release(Ticket ticket) {
    if (ticket == 0) {
        return;
    }
    Told told;
    {
        std::lock_guard lock(mutex_);
        if (owner_ != ticket) {
            return;
        }
        owner_ = 0;
        taken_ = false;
        // Its answer is made: its holder moved.
        if (const auto waiting = byHolder_.find(ownerHolder_); waiting != byHolder_.end()) {
            waiting->second.movedAt = Clock::now();
        }
        handOn(told);
    }
    tell(told);
}

void AnswerTurns::handOn(Told& told) {
    if (owner_ != 0 || entries_.empty()) {
        return;
    }
    // Each road's first waiter, and of those whose road has room the one the order puts first.
    std::array<TurnOrder::Place, 2> firsts;
    std::array<Ticket, 2> tickets{};
    std::size_t count = 0;
    for (std::size_t road = 0; road < lines_.size(); ++road) {
        if (lines_[road].empty()) {
            continue;
        }
        const Key& first = *lines_[road].begin();
        firsts[count] = {static_cast<std::uint8_t>(road), std::get<0>(first), std::get<1>(first)};
        tickets[count++] = std::get<2>(first);
    }
    const auto chosen = TurnOrder::next(std::span(firsts.data(), count), [this](std::uint8_t road) {
        return roomOn(static_cast<Road>(road));
    });
    if (!chosen) {
        return;
    }
    const Ticket ticket = tickets[*chosen];
    const std::uint64_t holder = entries_.at(ticket).waiter.holder;
    told.emplace_back(remove(ticket), End::given);
    given(holder, ticket);
}

void AnswerTurns::given(std::uint64_t holder, Ticket ticket) {
    owner_ = ticket;
    ownerHolder_ = holder;
    taken_ = true;
    const std::uint64_t now = ++turnsGiven_;
    hadTurn_[holder] = now;
    // Its other waiting calls go behind those of holders that had the turn less lately.
    if (const auto waiting = byHolder_.find(holder); waiting != byHolder_.end()) {
        // Its answer being made is its holder moving: its later calls keep their places meanwhile.
        waiting->second.movedAt = Clock::now();
        for (const Ticket other : waiting->second.tickets) {
            Entry& entry = entries_.at(other);
            auto& line = lines_[static_cast<std::size_t>(entry.waiter.road)];
            line.erase(entry.key);
            std::get<0>(entry.key) = now;
            line.insert(entry.key);
        }
    }
    // Holders come and go: those that had it longest ago are forgotten, as if they never had.
    constexpr std::size_t kept = 4096;
    if (hadTurn_.size() > 2 * kept) {
        std::erase_if(hadTurn_, [this](const auto& entry) {
            return entry.second + kept < turnsGiven_ && !byHolder_.contains(entry.first);
        });
    }
}

void AnswerTurns::expire(Clock::time_point now) {
    if (waitingCount_.load() == 0) {
        return;
    }
    Told told;
    {
        std::lock_guard lock(mutex_);
        while (!entered_.empty() && now - entered_.front().first >= patience_) {
            const auto [since, ticket] = entered_.front();
            entered_.pop_front();
            const auto entry = entries_.find(ticket);
            if (entry == entries_.end()) {
                continue; // left already
            }
            // A holder whose earlier answer is being made with the turn, or read, keeps its place, counted
            // from its last move.
            const std::uint64_t whose = entry->second.waiter.holder;
            if (owner_ != 0 && ownerHolder_ == whose) {
                entered_.emplace_back(now, ticket);
                continue;
            }
            const auto holder = byHolder_.find(whose);
            if (holder != byHolder_.end() && now - holder->second.movedAt < patience_) {
                entered_.emplace_back(holder->second.movedAt, ticket);
                continue;
            }
            told.emplace_back(remove(ticket), End::patiencePassed);
        }
    }
    tell(told);
}

std::size_t AnswerTurns::stop() {
    Told told;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        while (!entries_.empty()) {
            told.emplace_back(remove(entries_.begin()->first), End::stopped);
        }
    }
    tell(told);
    return told.size();
}

bool AnswerTurns::waitsBefore(Road road, std::uint64_t party, std::uint64_t arrival) const {
    if (party == 0 || waitingCount_.load() == 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    const auto found = byParty_.find({road, party});
    return found != byParty_.end() && *found->second.begin() < arrival;
}

bool AnswerTurns::wantedBesides(Road road, std::uint64_t party) const {
    if (waitingCount_.load() == 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    std::size_t own = 0;
    if (party != 0) {
        if (const auto found = byParty_.find({road, party}); found != byParty_.end()) {
            own = found->second.size();
        }
    }
    return onRoad_[static_cast<std::size_t>(road)] > own;
}

std::string AnswerTurns::endedWhy(End end) const {
    return end == End::stopped
               ? "Quorvel is stopping, so this answer was not made: it waited for its turn to be made alone. "
                 "Send the call again once Quorvel runs again."
               : notCome();
}

AnswerTurns::Handed AnswerTurns::waking(std::function<void(std::optional<std::string>)> wake) const {
    return [wake = std::move(wake), notCome = endedWhy(End::patiencePassed),
            stopping = endedWhy(End::stopped)](End end) {
        if (end == End::given) {
            wake(std::nullopt);
        } else {
            wake(end == End::stopped ? stopping : notCome);
        }
    };
}

std::string AnswerTurns::notCome() const {
    return "Quorvel stopped making this answer: it is larger than what Quorvel holds for answers has left, "
           "and it waited " +
           InWords::duration(std::chrono::duration_cast<std::chrono::milliseconds>(patience_)) +
           " in line behind other large answers that their readers had not taken yet. Send the call again "
           "in a minute, or ask for less (a smaller \"limit\", a narrower range).";
}

} // namespace quorvel
