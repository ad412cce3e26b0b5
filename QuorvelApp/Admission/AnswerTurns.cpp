#include "QuorvelApp/Admission/AnswerTurns.h"

#include "MCP/Server/ThreadPoolExecutor.h"
#include "QuorvelCore/Support/InWords.h"

#include <algorithm>

namespace quorvel {

AnswerTurns::AnswerTurns(Clock::duration patience)
    : patience_(patience) {}

void AnswerTurns::setRoom(Road road, std::function<bool()> hasRoom) {
    std::lock_guard lock(mutex_);
    room_[static_cast<std::size_t>(road)] = std::move(hasRoom);
    handOn();
}

void AnswerTurns::roomFreed() {
    if (waitingCount_.load() == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    handOn();
}

bool AnswerTurns::roomOn(Road road) const {
    const auto& hasRoom = room_[static_cast<std::size_t>(road)];
    return !hasRoom || hasRoom();
}

bool AnswerTurns::mayTake(Road road) const {
    std::lock_guard lock(mutex_);
    return !taken_ && waiters_.empty() && roomOn(road);
}

bool AnswerTurns::tryTake(std::uint64_t holder, Road road) {
    std::lock_guard lock(mutex_);
    if (taken_ || !waiters_.empty() || !roomOn(road)) {
        return false;
    }
    taken_ = true;
    given(holder);
    return true;
}

bool AnswerTurns::await(std::uint64_t holder, Road road, std::uint64_t party, std::uint64_t arrival) {
    // The worker waits; its pool runs a spare meanwhile, so that other sessions' calls do not wait too.
    const mcp::ThreadPoolExecutor::WaitingScope waiting;
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = ++tickets_;
    waiters_.push_back({holder, road, party, arrival == 0 ? arrived() : arrival, ticket});
    ++waitingCount_;
    handOn();
    const bool given = handed_.wait_for(lock, patience_, [&] { return handedTo_ && *handedTo_ == ticket; });
    if (given) {
        handedTo_.reset();
        return true;
    }
    if (std::erase_if(waiters_, [ticket](const Waiter& waiter) { return waiter.ticket == ticket; }) > 0) {
        --waitingCount_;
    }
    return false;
}

void AnswerTurns::release() {
    std::lock_guard lock(mutex_);
    taken_ = false;
    handOn();
}

void AnswerTurns::handOn() {
    if (taken_ || waiters_.empty()) {
        return;
    }
    // Of those whose road has room, the one that had the turn least lately; the call that came first of
    // equals.
    auto next = waiters_.end();
    std::uint64_t nextHad = 0;
    for (auto at = waiters_.begin(); at != waiters_.end(); ++at) {
        if (!roomOn(at->road)) {
            continue;
        }
        const auto had = hadTurn_.find(at->holder);
        const std::uint64_t when = had == hadTurn_.end() ? 0 : had->second;
        if (next == waiters_.end() || when < nextHad || (when == nextHad && at->arrival < next->arrival)) {
            next = at;
            nextHad = when;
        }
    }
    if (next == waiters_.end()) {
        return;
    }
    taken_ = true;
    given(next->holder);
    handedTo_ = next->ticket;
    waiters_.erase(next);
    --waitingCount_;
    handed_.notify_all();
}

void AnswerTurns::given(std::uint64_t holder) {
    hadTurn_[holder] = ++turnsGiven_;
    // Holders come and go: those that had it longest ago are forgotten, as if they never had.
    constexpr std::size_t kept = 4096;
    if (hadTurn_.size() > 2 * kept) {
        std::erase_if(hadTurn_, [this](const auto& entry) { return entry.second + kept < turnsGiven_; });
    }
}

std::size_t AnswerTurns::waiting() const {
    return waitingCount_.load();
}

bool AnswerTurns::waitsBefore(Road road, std::uint64_t party, std::uint64_t arrival) const {
    if (party == 0 || waitingCount_.load() == 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return std::ranges::any_of(waiters_, [&](const Waiter& waiter) {
        return waiter.road == road && waiter.party == party && waiter.arrival < arrival;
    });
}

bool AnswerTurns::wantedBesides(Road road, std::uint64_t party) const {
    if (waitingCount_.load() == 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return std::ranges::any_of(waiters_, [&](const Waiter& waiter) {
        return waiter.road == road && (waiter.party == 0 || waiter.party != party);
    });
}

std::string AnswerTurns::notCome() const {
    return "Quorvel stopped making this answer: it is larger than what Quorvel holds for answers has left, "
           "and its turn to be made alone did not come within " +
           InWords::duration(std::chrono::duration_cast<std::chrono::milliseconds>(patience_)) +
           ", as other large answers were being made or waited to be read. Send the call again.";
}

} // namespace quorvel
