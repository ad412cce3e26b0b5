#pragma once

#include <functional>

namespace quorvel::mcp {

/// Runs request handlers off the transport's thread.
class Executor {
public:
    virtual ~Executor() = default;

    /// Runs `work` once, later, on some thread. Work that an executor drops unrun must be destroyed,
    /// not leaked: the server counts on the destruction to settle the request.
    virtual void execute(std::function<void()> work) = 0;
};

} // namespace quorvel::mcp
