#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quorvel::testing {

/// Waits until `done` holds, polling; false when `limit` passes first. Tests wait on conditions, never on
/// time.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

} // namespace quorvel::testing
