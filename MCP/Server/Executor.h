#pragma once

#include <functional>
#include <utility>

namespace quorvel::mcp {

/// Runs request handlers off the transport's thread.
class Executor {
public:
    virtual ~Executor() = default;

    /// Runs `work` once, later, on some thread. Work that an executor drops unrun must be destroyed,
    /// not leaked: the server counts on the destruction to settle the request.
    virtual void execute(std::function<void()> work) = 0;
    /// Runs `work` once, later, in rounds over the groups (a session, say): each round runs the next piece of
    /// each group with work, so work of one group waits behind at most one piece of each other group's, not
    /// behind all that was given before. An executor that keeps no rounds runs it as `execute` does.
    virtual void executeInRounds(std::function<void()> work, const void* group) {
        (void)group;
        execute(std::move(work));
    }
};

} // namespace quorvel::mcp
