#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvel {

/// What an answer of each kind of call (`CallKind`) is expected to cost before it exists: the largest one
/// seen, at least `smallest`. One table for the process, shared by both roads; lock-free.
class AnswerCosts {
public:
    AnswerCosts();
    AnswerCosts(const AnswerCosts&) = delete;
    AnswerCosts& operator=(const AnswerCosts&) = delete;

    std::size_t expected(std::uint32_t kind) const;
    /// An answer of `kind` cost `bytes`. Smaller answers never lower the expectation, so a run of them cannot
    /// open the way for many large ones at once.
    void learn(std::uint32_t kind, std::size_t bytes);

    /// What an expectation never goes below, also for a kind not seen yet.
    static constexpr std::size_t smallest = 1024;

private:
    const std::uint32_t count_;
    const std::unique_ptr<std::atomic<std::size_t>[]> largest_;
};

} // namespace quorvel
