#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvel {

/// What answers cost. What an answer of each kind of call (`CallKind`) is expected to cost before it exists:
/// the largest of its recent answers, at least `smallest`. Each kind keeps the largest answer of the window
/// of `window` answers it is in and of the window before it, so a large answer rules its kind until it has
/// been followed by one to two windows of smaller ones, and what the kind answers now decides after that. And
/// the one answer at a time that may be made past what the sums have left (its size is known only as it is
/// made), so that both roads hold at most their sums and the largest answer being made, whatever the number
/// of workers. One for the process, shared by both roads; lock-free.
class AnswerCosts {
public:
    AnswerCosts();
    AnswerCosts(const AnswerCosts&) = delete;
    AnswerCosts& operator=(const AnswerCosts&) = delete;

    std::size_t expected(std::uint32_t kind) const;
    /// An answer of `kind` cost `bytes`. A larger one raises the expectation at once; smaller ones lower it
    /// only once the large one has left the two windows kept, so a short run of them cannot open the way for
    /// many large ones at once.
    void learn(std::uint32_t kind, std::size_t bytes);

    /// Whether the caller may now make an answer past what its sum has left: one at a time, until
    /// `largeMade`.
    bool beginLarge() noexcept;
    void largeMade() noexcept;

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
    std::atomic<bool> large_{false};
};

} // namespace quorvel
