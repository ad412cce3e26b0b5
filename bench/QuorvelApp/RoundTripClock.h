#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace quorvel::bench {

/// Times the round trips of one benchmark run and reports, as counters, the calls per second of wall time and
/// the p50 and p99 latencies of single calls in microseconds. Made just before the timed loop.
class RoundTripClock {
public:
    explicit RoundTripClock(benchmark::State& state);
    /// Records the latency of one call that started at `start`.
    void record(std::chrono::steady_clock::time_point start);
    /// Sets the counters; `calls` calls were made since the clock was made.
    void report(std::int64_t calls);

private:
    benchmark::State& state_;
    std::chrono::steady_clock::time_point began_;
    std::vector<double> microseconds_;
};

} // namespace quorvel::bench
