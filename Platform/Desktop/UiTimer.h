#pragma once

#include <chrono>
#include <functional>

namespace quorvel::platform {

/// Delays on the main thread: every pause of the interface goes through one of these, so tests can step time.
class UiTimer {
public:
    virtual ~UiTimer() = default;
    /// Runs `work` once on the main thread when `delay` has passed. Main thread only.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

} // namespace quorvel::platform
