#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvel::mcp {

/// A flag that goes from running to cancelled once, and that a handler can wait on.
class CancellationToken {
public:
    void cancel();
    bool isCancelled() const;
    /// Blocks until cancelled or until `timeout` has passed; true when cancelled.
    bool waitForCancellation(std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool cancelled_ = false;
};

} // namespace quorvel::mcp
