#pragma once

#include "QuorvelCore/Support/MainQueue.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quorvel::platform {

/// The main queue of a process without an event loop (the headless mode): `run` serves it on the calling
/// thread until `stop`. Posting and stopping are safe from any thread.
class LoopMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override;

    /// Runs posted work in order, waiting for more, until `stop` is called; returns after the work that was
    /// running then. Returns at once when stopped already. Work that throws ends `run` with its exception.
    void run();
    /// Makes `run` return; work still pending stays unrun.
    void stop();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> pending_;
    bool stopped_ = false;
};

} // namespace quorvel::platform
