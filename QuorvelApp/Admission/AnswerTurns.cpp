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
    last_ = holder;
    return true;
}

bool AnswerTurns::await(std::uint64_t holder, Road road) {
    // The worker waits; its pool runs a spare meanwhile, so that other sessions' calls do not wait too.
    const mcp::ThreadPoolExecutor::WaitingScope waiting;
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = ++tickets_;
    waiters_.push_back({holder, road, ticket});
    ++waitingCount_;
    handOn();
    const bool given = handed_.wait_for(lock, patience_, [&] { return handedTo_ && *handedTo_ == ticket; });
    if (given) {
        handedTo_.reset();
        last_ = holder;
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
    const auto eligible = [this](const Waiter& waiter) { return roomOn(waiter.road); };
    auto next = std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter& waiter) {
        return eligible(waiter) && (!last_ || waiter.holder != *last_);
    });
    if (next == waiters_.end()) {
        next = std::find_if(waiters_.begin(), waiters_.end(), eligible);
    }
    if (next == waiters_.end()) {
        return;
    }
    taken_ = true;
    handedTo_ = next->ticket;
    waiters_.erase(next);
    --waitingCount_;
    handed_.notify_all();
}

std::size_t AnswerTurns::waiting() const {
    return waitingCount_.load();
}

std::string AnswerTurns::notCome() const {
    return "Quorvel stopped making this answer: it is larger than what Quorvel holds for answers has left, "
           "and "
           "its turn to be made alone did not come within " +
           InWords::duration(std::chrono::duration_cast<std::chrono::milliseconds>(patience_)) +
           ", as other large answers were being made or waited to be read. Send the call again.";
}

} // namespace quorvel
