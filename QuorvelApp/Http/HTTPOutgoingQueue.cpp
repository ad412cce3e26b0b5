#include "QuorvelApp/Http/HTTPOutgoingQueue.h"

#include <algorithm>
#include <utility>

namespace quorvel {

HTTPOutgoingBudget::HTTPOutgoingBudget(std::size_t limit, std::size_t alwaysTaken)
    : limit_(limit)
    , alwaysTaken_(alwaysTaken) {}

std::uint64_t HTTPOutgoingBudget::whenUnder(std::function<void()> resume) {
    const std::uint64_t key = ++nextWait_;
    if (!isOver()) {
        resume();
        return key;
    }
    waiting_.emplace(key, std::move(resume));
    return key;
}

void HTTPOutgoingBudget::forget(std::uint64_t key) {
    waiting_.erase(key);
}

void HTTPOutgoingBudget::removed(std::size_t bytes) {
    queued_ -= std::min(bytes, queued_);
    if (isOver() || resuming_) {
        return;
    }
    // A resumed connection may queue again (and be held again): each waiter is taken off before it runs.
    resuming_ = true;
    while (!waiting_.empty() && !isOver()) {
        auto resume = std::move(waiting_.begin()->second);
        waiting_.erase(waiting_.begin());
        resume();
    }
    resuming_ = false;
}

void HTTPOutgoingBudget::left(HTTPOutgoingQueue& queue) {
    streams_.erase(&queue);
}

HTTPOutgoingQueue::HTTPOutgoingQueue(HTTPOutgoingBudget& budget, std::size_t limit,
                                     std::function<void()> overflow)
    : budget_(budget)
    , limit_(limit)
    , overflow_(std::move(overflow)) {}

HTTPOutgoingQueue::~HTTPOutgoingQueue() {
    clear();
    budget_.left(*this);
}

void HTTPOutgoingQueue::pushWhole(Piece piece) {
    const std::size_t size = piece.size();
    pieces_.push_back(std::move(piece));
    bytes_ += size;
    budget_.queued_ += size;
}

bool HTTPOutgoingQueue::pushStreamed(Piece piece) {
    const std::size_t size = piece.size();
    pieces_.push_back(std::move(piece));
    bytes_ += size;
    budget_.queued_ += size;
    budget_.streams_[this] = bytes_;
    if (bytes_ > limit_) {
        overflow_();
        return false;
    }
    if (!budget_.isOver()) {
        return true;
    }
    // Over the sum: the stream holding the most is the one nobody reads.
    const auto most =
        std::ranges::max_element(budget_.streams_, {}, [](const auto& entry) { return entry.second; });
    HTTPOutgoingQueue* const slowest = most->first;
    slowest->overflow_();
    return slowest != this;
}

void HTTPOutgoingQueue::pop() {
    const std::size_t size = pieces_.front().size();
    pieces_.pop_front();
    bytes_ -= size;
    if (const auto stream = budget_.streams_.find(this); stream != budget_.streams_.end()) {
        stream->second = bytes_;
    }
    budget_.removed(size);
}

void HTTPOutgoingQueue::clear() {
    const std::size_t size = bytes_;
    pieces_.clear();
    bytes_ = 0;
    budget_.left(*this);
    budget_.removed(size);
}

} // namespace quorvel
