#pragma once

#include <functional>

namespace quorvel {

/// Told once after every successful tool call of a session; may be called from any thread.
struct ToolCallObserver {
    std::function<void()> succeeded;
};

} // namespace quorvel
