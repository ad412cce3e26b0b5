/*
 * Runs scheduled work on a simulated clock, with no real waiting.
 */
#include "Platform/Desktop/ManualTimer.h"

#include <algorithm>

namespace quorvel::platform {

void ManualTimer::after(std::chrono::milliseconds delay, std::function<void()> work) {
    // A negative delay counts as zero, so work is never due before the current time.
    pending_.push_back({now_ + std::max(delay, std::chrono::milliseconds(0)), nextOrder_++, std::move(work)});
}

std::size_t ManualTimer::advance(std::chrono::milliseconds step) {
    const std::chrono::milliseconds end = now_ + step;
    std::size_t ran = 0;
    for (;;) {
        const auto next =
            std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
        if (next == pending_.end() || next->due > end) {
            break;
        }
        // The clock stands at the due time while work runs, so a follow-up delay counts from
        // there.
        now_ = next->due;
        std::function<void()> work = std::move(next->work);
        // Removed before it runs, because the work may call `after` and reallocate `pending_`.
        pending_.erase(next);
        work();
        ++ran;
    }
    now_ = end;
    return ran;
}

} // namespace quorvel::platform
