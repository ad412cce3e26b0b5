#pragma once

#include "QuorvelCore/Support/WatchdogTimer.h"

#include <memory>
#include <thread>

namespace quorvel {

/// A watchdog timer served by one named thread of its own, on the monotonic clock. Work that has not fired
/// when the timer is destroyed never fires.
class ThreadWatchdogTimer final : public WatchdogTimer {
public:
    static constexpr const char* threadName = "quorvel.loc.wd";

    ThreadWatchdogTimer();
    ~ThreadWatchdogTimer() override;
    ThreadWatchdogTimer(const ThreadWatchdogTimer&) = delete;
    ThreadWatchdogTimer& operator=(const ThreadWatchdogTimer&) = delete;

    std::unique_ptr<Handle> start(std::chrono::steady_clock::duration delay,
                                  std::function<void()> fire) override;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace quorvel
