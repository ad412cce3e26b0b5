#pragma once

#include "QuorvelApp/Admission/AnswerTurns.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvel {

/// What answers cost. What an answer of each kind of call (`CallKind`) is expected to cost before it exists:
/// the largest of its recent answers, at least `smallest`. Each kind keeps the largest answer of the window
/// of `window` answers it is in and of the window before it, so a large answer rules its kind until it has
/// been followed by one to two windows of smaller ones, and what the kind answers now decides after that. And
/// the one turn at a time to make an answer past what the sums have left (`AnswerTurns`). One for the
/// process, shared by both roads; the expectations lock-free.
class AnswerCosts {
public:
    explicit AnswerCosts(AnswerTurns::Clock::duration turnPatience = std::chrono::seconds(45));
    AnswerCosts(const AnswerCosts&) = delete;
    AnswerCosts& operator=(const AnswerCosts&) = delete;

    std::size_t expected(std::uint32_t kind) const;
    /// An answer of `kind` cost `bytes`. A larger one raises the expectation at once; smaller ones lower it
    /// only once the large one has left the two windows kept, so a short run of them cannot open the way for
    /// many large ones at once.
    void learn(std::uint32_t kind, std::size_t bytes);

    /// The turn to make an answer past what the sums have left.
    AnswerTurns& turns() { return turns_; }
    const AnswerTurns& turns() const { return turns_; }

    /// What an expectation never goes below, also for a kind not seen yet.
    static constexpr std::size_t smallest = 1024;
    /// How many answers of a kind make one window.
    static constexpr std::uint32_t window = 16;

private:
    /// One kind: the largest answer of the current window (low half) and of the window before (high half),
    /// in one word so that a window's end moves both at once; and how many answers the kind has had.
    struct Kind {
        std::atomic<std::uint64_t> largest{0};
        std::atomic<std::uint32_t> answers{0};
    };

    const std::uint32_t count_;
    const std::unique_ptr<Kind[]> kinds_;
    AnswerTurns turns_;
};

} // namespace quorvel
