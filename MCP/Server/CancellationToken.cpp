/*
 * Guards a one-way flag with a mutex; a wait begun after cancel() returns at once.
 */
#include "MCP/Server/CancellationToken.h"

namespace quorvel::mcp {

void CancellationToken::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

bool CancellationToken::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool CancellationToken::waitForCancellation(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is rechecked on each wake, so spurious wakeups don't end the wait.
    return changed_.wait_for(lock, timeout, [this] { return cancelled_; });
}

} // namespace quorvel::mcp
