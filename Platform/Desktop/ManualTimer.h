#pragma once

#include "Platform/Desktop/UiTimer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::platform {

/// A timer whose clock moves only when a test advances it.
class ManualTimer final : public UiTimer {
public:
    void after(std::chrono::milliseconds delay, std::function<void()> work) override;

    /// Moves the clock on by `step` and runs, in order of their due time (then of scheduling), the work that
    /// falls due, including work scheduled meanwhile that falls due within the step. Returns how many ran.
    std::size_t advance(std::chrono::milliseconds step);
    /// Work scheduled and not yet run.
    std::size_t pendingCount() const { return pending_.size(); }
    /// Time since the timer was made.
    std::chrono::milliseconds now() const { return now_; }

private:
    struct Pending {
        std::chrono::milliseconds due;
        std::uint64_t order;
        std::function<void()> work;
    };
    std::chrono::milliseconds now_{0};
    std::uint64_t nextOrder_ = 0;
    std::vector<Pending> pending_;
};

} // namespace quorvel::platform
