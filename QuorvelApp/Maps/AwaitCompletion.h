#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace quorvel {

/// Starts an operation that reports through a completion handler and blocks the calling thread until the
/// handler has run, returning the value it was given. The handler may run on any thread, before or after
/// `start` returns; only its first call counts.
template <typename Outcome>
Outcome awaitCompletion(const std::function<void(std::function<void(Outcome)>)>& start) {
    struct Slot {
        std::promise<Outcome> promise;
        std::atomic<bool> done{false};
    };
    auto slot = std::make_shared<Slot>();
    auto result = slot->promise.get_future();
    start([slot](Outcome outcome) {
        if (!slot->done.exchange(true)) {
            slot->promise.set_value(std::move(outcome));
        }
    });
    return result.get();
}

} // namespace quorvel
