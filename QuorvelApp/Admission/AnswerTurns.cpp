/*
 * Hands one turn at a time to calls that wait in a line, across two roads. A call either takes the
 * free turn directly or waits in the line, and a release, a departure, freed room or a new wait
 * may pass the turn on. One mutex guards the owner, the line and the room checks, while atomics
 * let frequent calls return early without it. Methods that end waits collect the callbacks under
 * the lock and run them after letting it go.
 */
#include "QuorvelApp/Admission/AnswerTurns.h"

#include "QuorvelCore/Support/InWords.h"

namespace quorvel {

AnswerTurns::AnswerTurns(Clock::duration patience)
    : patience_(patience) {}

// Must run without the mutex: a callback may call back into this object, and the mutex is not
// recursive. Empty callbacks are skipped.
void AnswerTurns::tell(Told& told) {
    for (auto& [handed, end] : told) {
        if (handed) {
            handed(end);
        }
    }
}

void AnswerTurns::holderMoved(std::uint64_t holder) {
    if (line_.count() == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    line_.moved(holder, Clock::now());
}

// A new room check can open a road that waiters already stand on, so the turn is offered again at
// once.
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
    if (line_.count() == 0 || taken_.load()) {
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

// The whole line must be empty, not just this road's part, so a newcomer never overtakes a waiter,
// even one whose own road has no room.
bool AnswerTurns::freeFor(Road road) const {
    return !stopped_ && owner_ == 0 && line_.empty() && roomOn(road);
}

// The answer can be out of date once the lock is let go, so a caller still has to go through
// tryTake, which judges again and takes under one lock.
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
    // Tickets count up from 1, which leaves 0 free to mean no ticket and, in the owner, a free
    // turn.
    const Ticket taken = ++tickets_;
    given(holder, taken);
    return taken;
}

// The wait can end before this returns: with the line stopped, or with the turn free and room on
// the road, the callback runs on the calling thread. The caller must therefore know its ticket
// beforehand and hold no lock the callback needs.
void AnswerTurns::wait(Ticket ticket, const Waiter& waiter, Handed handed) {
    ++waitsBegun_;
    Told told;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            told.emplace_back(std::move(handed), End::stopped);
        } else {
            Waiter placed = waiter;
            // An arrival of 0 means the call was not numbered when it came; it is numbered now,
            // behind those numbered earlier.
            if (placed.arrival == 0) {
                placed.arrival = arrived();
            }
            line_.add(ticket, placed, std::move(handed), Clock::now());
            handOn(told);
        }
    }
    tell(told);
}

void AnswerTurns::leave(Ticket ticket) {
    if (ticket == 0) {
        return;
    }
    Told told;
    {
        std::lock_guard lock(mutex_);
        line_.remove(ticket); // untold: its waiter is gone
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
        // A ticket that is no longer the owner changes nothing, so a late or repeated release
        // cannot take the turn from whoever has it next.
        if (owner_ != ticket) {
            return;
        }
        owner_ = 0;
        taken_ = false;
        // Its answer is made: its holder moved.
        line_.moved(ownerHolder_, Clock::now());
        handOn(told);
    }
    tell(told);
}

void AnswerTurns::handOn(Told& told) {
    if (owner_ != 0 || line_.empty()) {
        return;
    }
    // When no waiter is chosen, the turn stays free and the line stays as it is until a later
    // event, such as freed room, tries again.
    const auto chosen = line_.next([this](Road road) { return roomOn(road); });
    if (!chosen) {
        return;
    }
    told.emplace_back(line_.remove(chosen->ticket), End::given);
    // Set under the same lock that removed the waiter, so no other call can find the turn free in
    // between, although the waiter is told only later.
    given(chosen->holder, chosen->ticket);
}

void AnswerTurns::given(std::uint64_t holder, Ticket ticket) {
    owner_ = ticket;
    ownerHolder_ = holder;
    taken_ = true;
    line_.turnGiven(holder, Clock::now());
}

void AnswerTurns::expire(Clock::time_point now) {
    if (line_.count() == 0) {
        return;
    }
    Told told;
    {
        std::lock_guard lock(mutex_);
        // The holder's number stays behind after a release, so it counts only while there is an
        // owner.
        const std::optional<std::uint64_t> making =
            owner_ != 0 ? std::optional<std::uint64_t>(ownerHolder_) : std::nullopt;
        for (Handed& handed : line_.expired(now, patience_, making)) {
            told.emplace_back(std::move(handed), End::patiencePassed);
        }
    }
    tell(told);
}

// An answer being made keeps its turn and can still release it. A second stop finds an empty line
// and returns 0.
std::size_t AnswerTurns::stop() {
    Told told;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        for (Handed& handed : line_.removeAll()) {
            told.emplace_back(std::move(handed), End::stopped);
        }
    }
    tell(told);
    return told.size();
}

bool AnswerTurns::waitsBefore(Road road, std::uint64_t party, std::uint64_t arrival) const {
    if (party == 0 || line_.count() == 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return line_.waitsBefore(road, party, arrival);
}

bool AnswerTurns::wantedBesides(Road road, std::uint64_t party) const {
    if (line_.count() == 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return line_.wantedBesides(road, party);
}

std::string AnswerTurns::endedWhy(End end) const {
    return end == End::stopped
               ? "Quorvel is stopping, so this answer was not made: it waited for its turn to be made alone. "
                 "Send the call again once Quorvel runs again."
               : notCome();
}

AnswerTurns::Handed AnswerTurns::waking(std::function<void(std::optional<std::string>)> wake) const {
    // Both texts are built now and captured by value, so the returned function does not use this
    // object and may outlive it.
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
