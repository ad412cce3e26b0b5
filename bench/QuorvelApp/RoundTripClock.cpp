#include "RoundTripClock.h"

#include <algorithm>
#include <cmath>

namespace quorvel::bench {

RoundTripClock::RoundTripClock(benchmark::State& state)
    : state_(state)
    , began_(std::chrono::steady_clock::now()) {
    microseconds_.reserve(1 << 16);
}

void RoundTripClock::record(std::chrono::steady_clock::time_point start) {
    microseconds_.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
}

void RoundTripClock::report(std::int64_t calls) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
    state_.counters["calls_per_second"] = seconds > 0 ? static_cast<double>(calls) / seconds : 0;
    if (microseconds_.empty()) {
        return;
    }
    std::sort(microseconds_.begin(), microseconds_.end());
    const auto at = [&](double quantile) {
        const auto rank =
            static_cast<std::size_t>(std::ceil(quantile * static_cast<double>(microseconds_.size())));
        return microseconds_[std::clamp<std::size_t>(rank, 1, microseconds_.size()) - 1];
    };
    state_.counters["p50_us"] = at(0.50);
    state_.counters["p99_us"] = at(0.99);
}

} // namespace quorvel::bench
