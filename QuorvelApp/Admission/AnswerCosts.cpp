// What answers cost: each kind of call's expected answer, learned from its recent answers.
#include "QuorvelApp/Admission/AnswerCosts.h"

#include "QuorvelApp/Admission/CallKind.h"

#include <algorithm>
#include <limits>

namespace quorvel {
namespace {

// An answer's bytes are kept in 32 bits; a larger answer counts as the largest that can be kept.
constexpr std::uint64_t halfMax = std::numeric_limits<std::uint32_t>::max();

std::uint64_t current(std::uint64_t word) {
    return word & halfMax;
}

std::uint64_t previous(std::uint64_t word) {
    return word >> 32;
}

std::uint64_t packed(std::uint64_t previousWindow, std::uint64_t currentWindow) {
    return (previousWindow << 32) | currentWindow;
}

} // namespace

AnswerCosts::AnswerCosts(AnswerTurns::Clock::duration turnPatience)
    : count_(CallKind::count())
    , kinds_(std::make_unique<Kind[]>(count_))
    , turns_(turnPatience) {}

std::size_t AnswerCosts::expected(std::uint32_t kind) const {
    if (kind >= count_) {
        return smallest;
    }
    const std::uint64_t word = kinds_[kind].largest.load(std::memory_order_relaxed);
    return std::max<std::size_t>(std::max(current(word), previous(word)), smallest);
}

void AnswerCosts::learn(std::uint32_t kind, std::size_t bytes) {
    if (kind >= count_) {
        return;
    }
    Kind& slot = kinds_[kind];
    const std::uint64_t size = std::min<std::uint64_t>(bytes, halfMax);
    // The answer that fills a window closes it: the window just filled becomes the one before, and the one
    // before that is forgotten.
    const bool closes = (slot.answers.fetch_add(1, std::memory_order_relaxed) + 1) % window == 0;
    std::uint64_t word = slot.largest.load(std::memory_order_relaxed);
    std::uint64_t next = 0;
    do {
        const std::uint64_t filled = std::max(current(word), size);
        next = closes ? packed(filled, 0) : packed(previous(word), filled);
    } while (next != word && !slot.largest.compare_exchange_weak(word, next, std::memory_order_relaxed));
}

} // namespace quorvel
