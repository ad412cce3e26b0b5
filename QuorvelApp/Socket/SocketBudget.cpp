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

void SocketBudget::removeReserved(std::size_t cost) {
    reserved_ -= cost;
    wakeIfRoom();
}

void SocketBudget::addUnsettled(std::size_t bytes) {
    ++unsettled_;
    unsettledBytes_ += bytes;
}

void SocketBudget::removeUnsettled(std::size_t count, std::size_t bytes) {
    unsettled_ -= count;
    unsettledBytes_ -= bytes;
    wakeIfRoom();
}

void SocketBudget::addPartial(std::size_t bytes) {
    partial_ += bytes;
}

void SocketBudget::removePartial(std::size_t bytes) {
    partial_ -= bytes;
    wakeIfRoom();
}

std::size_t SocketBudget::share(std::size_t bound) const {
    return std::max<std::size_t>(bound / std::max<std::size_t>(members_.load(), 1), 1);
}

bool SocketBudget::admits(const Holding& mine, Room& waitOn) const {
    const auto over = [this](std::size_t total, std::size_t bound, std::size_t held) {
        return total >= bound && held >= share(bound);
    };
    if (over(queuedCost_.load() + reserved_.load(), bounds_.answerCost, mine.answerCost)) {
        waitOn = Room::answers;
        return false;
    }
    if (over(unsettled_.load(), bounds_.unsettledRequests, mine.unsettledRequests) ||
        over(unsettledBytes_.load(), bounds_.unsettledBytes, mine.unsettledBytes)) {
        waitOn = Room::calls;
        return false;
    }
    if (over(partial_.load(), bounds_.partialBytes, mine.partialBytes)) {
        waitOn = Room::lines;
        return false;
    }
    return true;
}

std::size_t SocketBudget::readAllowance(std::size_t mine, std::size_t block) const {
    if (partial_.load() < bounds_.partialBytes) {
        return block;
    }
    const std::size_t fair = share(bounds_.partialBytes);
    return mine < fair ? std::min(block, fair - mine) : 0;
}

bool SocketBudget::admitsStart(std::size_t mine, std::size_t cost) const {
    // An answer larger than half the bound is counted as half, so that it starts once the others drained.
    const std::size_t counted = std::min(cost, bounds_.answerCost / 2);
    return queuedCost_.load() + reserved_.load() + counted <= bounds_.answerCost ||
           mine + cost <= share(bounds_.answerCost);
}

bool SocketBudget::reserveStart(std::size_t mine, std::size_t cost) {
    std::lock_guard lock(startMutex_);
    if (!admitsStart(mine, cost)) {
        return false;
    }
    reserved_ += cost;
    return true;
}

std::optional<std::size_t> SocketBudget::estimate(const std::string& kind) const {
    std::lock_guard lock(kindsMutex_);
    const auto found = estimates_.find(kind);
    if (found == estimates_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void SocketBudget::learn(const std::string& kind, std::size_t cost) {
    std::lock_guard lock(kindsMutex_);
    auto found = estimates_.find(kind);
    if (found == estimates_.end()) {
        if (estimates_.size() >= rememberedKinds) {
            return;
        }
        estimates_.emplace(kind, std::max(cost, smallestEstimate));
        return;
    }
    // The largest seen: smaller answers do not lower it, so that a run of them cannot open the way for many
    // large ones at once.
    found->second = std::max(found->second, cost);
}

void SocketBudget::waitForRoom(std::uint64_t key, Room room, std::size_t need, std::function<void()> wake) {
    {
        std::lock_guard lock(mutex_);
        waiting_[key] = Waiter{room, need, std::move(wake)};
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
    return Holding{queuedCost_.load() + reserved_.load(), queuedAnswers_.load(), unsettled_.load(),
                   unsettledBytes_.load(), partial_.load()};
}

/// Whether a waiter's bound is back under three quarters (a margin, so that one answer written does not wake
/// every paused connection at once), with room for what it wants to add.
bool SocketBudget::fits(const Waiter& waiter) const {
    const auto under = [](std::size_t total, std::size_t bound, std::size_t need) {
        return total <= bound / 4 * 3 && total + std::min(need, bound / 2) <= bound;
    };
    switch (waiter.room) {
    case Room::answers:
        return under(queuedCost_.load() + reserved_.load(), bounds_.answerCost, waiter.need);
    case Room::calls:
        return under(unsettled_.load(), bounds_.unsettledRequests, 0) &&
               under(unsettledBytes_.load(), bounds_.unsettledBytes, 0);
    case Room::lines:
        return under(partial_.load(), bounds_.partialBytes, 0);
    }
    return true;
}

void SocketBudget::wakeIfRoom() {
    if (!anyWaiting_.load()) {
        return;
    }
    const auto under = [](std::size_t total, std::size_t bound) { return total <= bound / 4 * 3; };
    if (!under(queuedCost_.load() + reserved_.load(), bounds_.answerCost) &&
        !(under(unsettled_.load(), bounds_.unsettledRequests) &&
          under(unsettledBytes_.load(), bounds_.unsettledBytes)) &&
        !under(partial_.load(), bounds_.partialBytes)) {
        return;
    }
    std::vector<std::function<void()>> woken;
    {
        std::lock_guard lock(mutex_);
        for (auto at = waiting_.begin(); at != waiting_.end();) {
            if (fits(at->second)) {
                woken.push_back(std::move(at->second.wake));
                at = waiting_.erase(at);
            } else {
                ++at;
            }
        }
        anyWaiting_ = !waiting_.empty();
    }
    for (auto& wake : woken) {
        wake();
    }
}

void SocketBudget::wakeAll() {
    std::unordered_map<std::uint64_t, Waiter> woken;
    {
        std::lock_guard lock(mutex_);
        woken.swap(waiting_);
        anyWaiting_ = false;
    }
    for (auto& [key, waiter] : woken) {
        waiter.wake();
    }
}

} // namespace quorvel
