#include "QuorvelApp/Socket/SocketBudget.h"

#include <algorithm>
#include <vector>

namespace quorvel {

SocketBudget::SocketBudget(Bounds bounds)
    : bounds_(bounds) {}

void SocketBudget::joined() {
    ++members_;
}

void SocketBudget::left() {
    --members_;
    wakeAll();
}

void SocketBudget::addQueued(std::size_t cost) {
    queuedCost_ += cost;
    ++queuedAnswers_;
}

void SocketBudget::removeQueued(std::size_t cost, std::size_t answers) {
    queuedCost_ -= cost;
    queuedAnswers_ -= answers;
    wakeIfRoom();
}

void SocketBudget::addUnsettled() {
    ++unsettled_;
}

void SocketBudget::removeUnsettled(std::size_t count) {
    unsettled_ -= count;
    wakeIfRoom();
}

bool SocketBudget::admits(const Holding& mine) const {
    const std::size_t members = std::max<std::size_t>(members_.load(), 1);
    const auto over = [members](std::size_t total, std::size_t bound, std::size_t held) {
        return total >= bound && held >= std::max<std::size_t>(bound / members, 1);
    };
    return !over(queuedCost_.load(), bounds_.queuedCost, mine.queuedCost) &&
           !over(unsettled_.load(), bounds_.unsettledRequests, mine.unsettledRequests);
}

void SocketBudget::waitForRoom(std::uint64_t key, std::function<void()> wake) {
    {
        std::lock_guard lock(mutex_);
        waiting_[key] = std::move(wake);
        anyWaiting_ = true;
    }
    // Room may have come between the caller's check and now.
    wakeIfRoom();
}

void SocketBudget::stopWaiting(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    waiting_.erase(key);
    anyWaiting_ = !waiting_.empty();
}

SocketBudget::Holding SocketBudget::total() const {
    return Holding{queuedCost_.load(), queuedAnswers_.load(), unsettled_.load()};
}

void SocketBudget::wakeIfRoom() {
    if (!anyWaiting_.load()) {
        return;
    }
    // A margin under the bounds, so that one answer written does not wake every paused connection at once.
    if (queuedCost_.load() > bounds_.queuedCost / 4 * 3 ||
        unsettled_.load() > bounds_.unsettledRequests / 4 * 3) {
        return;
    }
    wakeAll();
}

void SocketBudget::wakeAll() {
    std::unordered_map<std::uint64_t, std::function<void()>> woken;
    {
        std::lock_guard lock(mutex_);
        woken.swap(waiting_);
        anyWaiting_ = false;
    }
    for (auto& [key, wake] : woken) {
        wake();
    }
}

} // namespace quorvel
