#pragma once

#include "QuorvelCore/Support/MainQueue.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quorvel::platform {

/// A main queue that runs only when asked (tests). Posting is safe from any thread.
class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override;

    /// Runs posted work in order on the calling thread until none is left, including work posted meanwhile;
    /// returns how many ran. Work that throws is taken off the queue and the exception propagates.
    std::size_t runAll();
    /// Work posted and not yet run.
    std::size_t pendingCount() const;

private:
    mutable std::mutex lock_;
    std::deque<std::function<void()>> pending_;
};

} // namespace quorvel::platform
