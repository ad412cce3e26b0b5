#include "QuorvelApp/Admission/AnswerCosts.h"

#include "QuorvelApp/Admission/CallKind.h"

#include <algorithm>

namespace quorvel {

AnswerCosts::AnswerCosts()
    : count_(CallKind::count())
    , largest_(std::make_unique<std::atomic<std::size_t>[]>(count_)) {}

std::size_t AnswerCosts::expected(std::uint32_t kind) const {
    if (kind >= count_) {
        return smallest;
    }
    return std::max(largest_[kind].load(std::memory_order_relaxed), smallest);
}

void AnswerCosts::learn(std::uint32_t kind, std::size_t bytes) {
    if (kind >= count_) {
        return;
    }
    std::atomic<std::size_t>& largest = largest_[kind];
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (bytes > seen && !largest.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
    }
}

} // namespace quorvel
