#pragma once

#include "MCP/Server/Executor.h"
#include "MCP/Server/GroupLine.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quorvel::mcp {

/// A fixed pool of named worker threads. Work is kept in one queue per group, and the workers serve the
/// groups in rounds (round robin over the groups that have work, `GroupLine`), each group's work in the
/// order it was given; work given without a group is one group of its own. A group that comes with work
/// after it had none queued goes ahead of the groups served since the oldest waiting came, and a group with
/// nothing running goes before those whose work runs now (among the next `lookAhead` in line), so that a
/// session making one call at a time never waits behind every other session's queued calls. The threads are
/// made once: nothing that waits adds one.
class ThreadPoolExecutor final : public Executor {
    struct State;

public:
    /// Starts `threadCount` (at least one) threads named `threadName` followed by "-" and their number,
    /// within the 15 characters that Linux keeps: a long `threadName` is cut, the number never. When the
    /// system cannot make them all, the pool runs on those it made; it throws `std::system_error` only when
    /// it could make none.
    explicit ThreadPoolExecutor(std::size_t threadCount, std::string threadName = "mcp-worker");
    /// Shuts down (`shutdown` with its default deadline).
    ~ThreadPoolExecutor() override;

    ThreadPoolExecutor(const ThreadPoolExecutor&) = delete;
    ThreadPoolExecutor& operator=(const ThreadPoolExecutor&) = delete;

    /// What a shutdown left behind at its deadline: work still running (its threads are let go, and end
    /// once it returns) and work given that never started (destroyed unrun).
    struct Abandoned {
        std::size_t running = 0;
        std::size_t queued = 0;
        bool operator==(const Abandoned&) const = default;
    };

    /// Runs the work already given and joins the threads, from a thread that is not one of them, waiting at
    /// most `deadline` for them; later work is dropped (destroyed unrun). Safe to call more than once: a
    /// later call says nothing more.
    Abandoned shutdown(std::chrono::milliseconds deadline = std::chrono::seconds(5));

    /// Waits at most `deadline` until no work is queued or running: whether it came to that.
    bool settle(std::chrono::milliseconds deadline);

    /// Queues `work`; after shutdown has begun the work is dropped (destroyed unrun).
    void execute(std::function<void()> work) override;
    void executeInRounds(std::function<void()> work, const void* group) override;

    /// How many threads the pool runs.
    std::size_t threadCount() const { return threads_.size(); }

    /// The process-wide pool that servers use by default: twice the hardware threads, 8 to 32. It lives
    /// until the process exits, so a handler still blocked at exit does not hold the exit up.
    static std::shared_ptr<Executor> shared();

private:
    // Shared with the workers, so that a worker let go by a shutdown stays valid.
    struct State {
        std::mutex mutex;
        std::condition_variable available;
        std::condition_variable ended;
        /// Told when the last work running returned with none queued.
        std::condition_variable settled;
        std::unordered_map<const void*, std::deque<std::function<void()>>> lanes;
        /// The groups with work, in the order the rounds serve them.
        GroupLine line;
        /// How many of each group's works run now; only groups with some have an entry.
        std::unordered_map<const void*, std::size_t> running;
        bool stopping = false;
        /// Workers that have not returned yet.
        std::size_t alive = 0;
    };

    static void runWorker(const std::shared_ptr<State>& state, const std::string& name);

    /// How many of the next groups in line are looked at for one with nothing running.
    static constexpr std::size_t lookAhead = 64;

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<std::thread> threads_;
    bool shutDown_ = false;
};

} // namespace quorvel::mcp
