#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvel::testing {

/// The one lock and condition that the bridge's doubles share, so that a test can wait for any combination
/// of their states. Every change happens under `mutex` and is followed by `changed.notify_all()`.
struct FakeWorld {
    std::mutex mutex;
    std::condition_variable changed;
    /// Seconds on the manual clock, which only the bridge's waits advance.
    double clock = 1000;

    /// Waits until `ready()` holds (evaluated under `mutex`); false after a generous deadline.
    template <typename Predicate>
    bool waitUntil(Predicate ready, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, limit, ready);
    }
};

} // namespace quorvel::testing
