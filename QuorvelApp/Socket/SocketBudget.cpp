#include "QuorvelApp/Socket/SocketBudget.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace quorvel {

SocketBudget::SocketBudget(const SocketLimits& limits)
    : limits_(limits) {}

void SocketBudget::joined() {
    members_.fetch_add(1, std::memory_order_relaxed);
}

void SocketBudget::left() {
    members_.fetch_sub(1, std::memory_order_relaxed);
    // One fewer shares the sums: those waiting may now be within their share. A firm sum takes nothing for
    // being within a share, so its waiters stay in line: what the one that left held came back through the
    // sum, and woke those it has room for.
    wakeAllBut(Sum::answers);
}

bool SocketBudget::admits(std::size_t want, std::size_t mine, std::size_t total, const Bound& bound) const {
    return AdmissionRule::admits(Claim{want, mine, total, std::max<std::size_t>(members_.load(), 1)}, bound);
}

bool SocketBudget::claimAnswerCost(std::size_t mine, std::size_t cost, const Bound& bound) {
    std::size_t total = answerCost_.load();
    do {
        if (!admits(cost, mine, total, bound)) {
            return false;
        }
    } while (!answerCost_.compare_exchange_weak(total, total + cost));
    notePeak(total + cost);
    return true;
}

bool SocketBudget::claimExcess(std::size_t cost) {
    std::size_t total = answerCost_.load();
    do {
        if (!AdmissionRule::fits(cost, total, limits_.answers.sum)) {
            return false;
        }
    } while (!answerCost_.compare_exchange_weak(total, total + cost));
    notePeak(total + cost);
    return true;
}

void SocketBudget::addAnswerCost(std::size_t cost, std::size_t answers) {
    notePeak(answerCost_ += cost);
    queuedAnswers_ += answers;
}

void SocketBudget::notePeak(std::size_t total) {
    std::size_t peak = peakAnswerCost_.load(std::memory_order_relaxed);
    while (total > peak && !peakAnswerCost_.compare_exchange_weak(peak, total, std::memory_order_relaxed)) {
    }
}

void SocketBudget::removeAnswerCost(std::size_t cost, std::size_t answers) {
    answerCost_ -= cost;
    queuedAnswers_ -= answers;
    wakeIfRoom();
    if (cost > 0 && answersFell_) {
        answersFell_();
    }
}

void SocketBudget::whenAnswersFall(std::function<void()> fell) {
    answersFell_ = std::move(fell);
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

void SocketBudget::addParked() {
    ++parked_;
    // One fewer call in the calls' sum: a session waiting for room in it may have it now.
    wakeIfRoom();
}

void SocketBudget::removeParked(std::size_t count) {
    parked_ -= count;
}

std::size_t SocketBudget::callsCounted() const {
    // Two counters read apart: never below nothing.
    const std::size_t parked = parked_.load();
    const std::size_t unsettled = unsettled_.load();
    return unsettled > parked ? unsettled - parked : 0;
}

void SocketBudget::addPartial(std::size_t bytes) {
    partial_ += bytes;
}

void SocketBudget::removePartial(std::size_t bytes) {
    partial_ -= bytes;
    wakeIfRoom();
}

bool SocketBudget::admitsReading(const Holding& mine, Sum& waitOn) const {
    // One more of each: an answer's byte, a request, its byte, a line's byte.
    // Only the sums: the session's own parts are its share's to judge.
    const std::size_t holders = std::max<std::size_t>(members_.load(), 1);
    const auto judge = [&](Sum sum, std::size_t held, std::size_t total, const Bound& bound) {
        if (AdmissionRule::fitsSum(Claim{1, held, total, holders}, bound)) {
            return true;
        }
        waitOn = sum;
        return false;
    };
    return judge(Sum::answers, mine.answerCost, answerCost_.load(), limits_.answers) &&
           judge(Sum::calls, mine.unsettledRequests - std::min(mine.parkedRequests, mine.unsettledRequests),
                 callsCounted(), limits_.calls) &&
           judge(Sum::calls, mine.unsettledBytes, unsettledBytes_.load(), limits_.incoming) &&
           judge(Sum::lines, mine.partialBytes, partial_.load(), limits_.lines);
}

std::size_t SocketBudget::readAllowance(std::size_t mine, std::size_t block) const {
    if (partial_.load() < limits_.lines.sum) {
        return block;
    }
    const std::size_t fair =
        std::max<std::size_t>(AdmissionRule::fairShare(limits_.lines, members_.load()), 1);
    return mine < fair ? std::min(block, fair - mine) : 0;
}

void SocketBudget::waitForRoom(std::uint64_t key, Sum sum, std::size_t need, std::function<void()> wake) {
    {
        std::lock_guard lock(mutex_);
        const auto counted = countedNeed(sum, need);
        const auto order = nextOrder_++;
        // A second wait for the same key replaces the first, in its line too.
        if (const auto at = waiting_.find(key); at != waiting_.end()) {
            queues_[static_cast<std::size_t>(at->second.sum)].erase(
                Place{at->second.counted, at->second.order, key});
            waiting_.erase(at);
        }
        waiting_.emplace(key, Waiter{sum, counted, order, std::move(wake)});
        queues_[static_cast<std::size_t>(sum)].insert(Place{counted, order, key});
        anyWaiting_ = true;
    }
    // Room may have come between the caller's check and now.
    wakeIfRoom();
}

void SocketBudget::stopWaiting(std::uint64_t key) {
    if (!anyWaiting_.load()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (const auto at = waiting_.find(key); at != waiting_.end()) {
        queues_[static_cast<std::size_t>(at->second.sum)].erase(
            Place{at->second.counted, at->second.order, key});
        waiting_.erase(at);
    }
    anyWaiting_ = !waiting_.empty();
}

std::size_t SocketBudget::heldByAnswers() const {
    std::lock_guard lock(mutex_);
    // A session's calls wait under its key with the top bit set, its reading under the key itself.
    std::unordered_set<std::uint64_t> sessions;
    for (const Place& place : queues_[static_cast<std::size_t>(Sum::answers)]) {
        sessions.insert(std::get<2>(place) & ~(std::uint64_t{1} << 63));
    }
    return sessions.size();
}

SocketBudget::Holding SocketBudget::total() const {
    return Holding{answerCost_.load(), queuedAnswers_.load(),  unsettled_.load(),
                   parked_.load(),     unsettledBytes_.load(), partial_.load()};
}

std::size_t SocketBudget::countedNeed(Sum sum, std::size_t need) const {
    // Only the answers' waiters say what they want; the others wait for the mark alone.
    return sum == Sum::answers ? SocketLimits::needCounted(need, limits_.answers.sum) : 0;
}

bool SocketBudget::fits(Sum sum, std::size_t counted) const {
    const auto under = [](std::size_t total, std::size_t bound, std::size_t need) {
        return total <= SocketLimits::sumWakes(bound) && total + need <= bound;
    };
    switch (sum) {
    case Sum::answers:
        return under(answerCost_.load(), limits_.answers.sum, counted);
    case Sum::calls:
        return under(callsCounted(), limits_.calls.sum, 0) &&
               under(unsettledBytes_.load(), limits_.incoming.sum, 0);
    case Sum::lines:
        return under(partial_.load(), limits_.lines.sum, 0);
    }
    return true;
}

void SocketBudget::takeFitting(std::vector<std::function<void()>>& woken) {
    for (std::size_t index = 0; index < sumCount; ++index) {
        auto& queue = queues_[index];
        // In order of need: once one does not fit, no later one does.
        while (!queue.empty() && fits(static_cast<Sum>(index), std::get<0>(*queue.begin()))) {
            const auto key = std::get<2>(*queue.begin());
            queue.erase(queue.begin());
            const auto at = waiting_.find(key);
            woken.push_back(std::move(at->second.wake));
            waiting_.erase(at);
        }
    }
    anyWaiting_ = !waiting_.empty();
}

void SocketBudget::wakeIfRoom() {
    // Most freeings leave every sum above its mark: then no waiter can fit, and the lock is not taken.
    if (!anyWaiting_.load() || (!fits(Sum::answers, 0) && !fits(Sum::calls, 0) && !fits(Sum::lines, 0))) {
        return;
    }
    std::vector<std::function<void()>> woken;
    {
        std::lock_guard lock(mutex_);
        takeFitting(woken);
    }
    for (auto& wake : woken) {
        wake();
    }
}

void SocketBudget::wakeAllBut(Sum kept) {
    std::vector<std::function<void()>> woken;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t index = 0; index < sumCount; ++index) {
            if (static_cast<Sum>(index) == kept) {
                continue;
            }
            for (const Place& place : queues_[index]) {
                const auto at = waiting_.find(std::get<2>(place));
                woken.push_back(std::move(at->second.wake));
                waiting_.erase(at);
            }
            queues_[index].clear();
        }
        anyWaiting_ = !waiting_.empty();
    }
    for (auto& wake : woken) {
        wake();
    }
}

} // namespace quorvel
