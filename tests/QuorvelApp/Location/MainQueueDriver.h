// Waiting in tests for a condition, with or without running a hand-driven main queue.
#pragma once

#include "Platform/MainQueue/ManualMainQueue.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace quorvel {

inline constexpr std::chrono::seconds generousDeadline{20};

/// Waits, without running the queue, until `done` holds or a generous deadline passes. Returns whether it
/// held.
inline bool waitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + generousDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

/// Plays the main thread for callers on other threads: runs the queue until `done` holds or a generous
/// deadline passes. Returns whether `done` held.
inline bool driveMainQueueUntil(platform::ManualMainQueue& queue, const std::function<bool()>& done) {
    return waitUntil([&] {
        queue.runAll();
        return done();
    });
}

template <typename T> bool isReady(const std::future<T>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace quorvel
