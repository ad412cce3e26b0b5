#pragma once

#include "MCP/Server/Executor.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quorvel::testing {

/// An executor that holds its work until the test runs it; safe from any thread.
class HeldWork final : public mcp::Executor {
public:
    void execute(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }

    std::size_t queued() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

    /// Runs the held work in order, and work added meanwhile, on the calling thread.
    void runAll() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    return;
                }
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

} // namespace quorvel::testing
