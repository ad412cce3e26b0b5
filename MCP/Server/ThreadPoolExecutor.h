#pragma once

#include "MCP/Server/Executor.h"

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

/// A fixed pool of named worker threads. Work is kept in one queue per group, and the workers take the
/// groups in turn (round robin over the groups that have work), each group's work in the order it was given;
/// work given without a group is one group of its own. A group with nothing running goes before those whose
/// work runs now (among the next `lookAhead` turns), so that a session making one call at a time never
/// waits behind every other session's long calls.
class ThreadPoolExecutor final : public Executor {
    struct State;

public:
    /// Starts `threadCount` (at least one) threads named `threadName` followed by "-" and their number,
    /// within the 15 characters that Linux keeps: a long `threadName` is cut, the number never.
    explicit ThreadPoolExecutor(std::size_t threadCount, std::string threadName = "mcp-worker");
    /// Runs the work already given, then joins the threads.
    ~ThreadPoolExecutor() override;

    ThreadPoolExecutor(const ThreadPoolExecutor&) = delete;
    ThreadPoolExecutor& operator=(const ThreadPoolExecutor&) = delete;

    /// Runs the work already given and joins the threads, from a thread that is not one of them; later work
    /// is dropped (destroyed unrun). Safe to call more than once.
    void shutdown();

    /// Queues `work`; after shutdown has begun the work is dropped (destroyed unrun).
    void execute(std::function<void()> work) override;
    void executeInTurn(std::function<void()> work, const void* group) override;

    /// The process-wide pool that servers use by default: twice the hardware threads, 8 to 32. It lives
    /// until the process exits, so a handler still blocked at exit does not hold the exit up.
    static std::shared_ptr<Executor> shared();

    /// For its life, the current thread, when it is one of a pool's workers, waits for something other than
    /// its pool's work (a turn another worker gives back): the pool runs a spare thread in its place
    /// meanwhile, so that the rest of its work does not wait behind it. Elsewhere it does nothing.
    class WaitingScope {
    public:
        WaitingScope();
        ~WaitingScope();
        WaitingScope(const WaitingScope&) = delete;
        WaitingScope& operator=(const WaitingScope&) = delete;

    private:
        std::shared_ptr<State> state_;
    };

private:
    // Shared with the workers, so that a worker detached by a destructor running on it stays valid.
    struct State {
        std::mutex mutex;
        std::condition_variable available;
        std::unordered_map<const void*, std::deque<std::function<void()>>> lanes;
        /// The groups with work, in the order they take their next turn.
        std::deque<const void*> turns;
        /// How many of each group's works run now; only groups with some have an entry.
        std::unordered_map<const void*, std::size_t> running;
        bool stopping = false;
        /// Workers waiting inside a `WaitingScope`, and the spares running in their place.
        std::size_t waiting = 0;
        std::size_t spares = 0;
        std::condition_variable sparesEnded;
        std::string spareName;
    };

    static void runWorker(const std::shared_ptr<State>& state, const std::string& name, bool spare);
    static std::weak_ptr<State>& currentPool();

    /// How many of the next turns are looked at for a group with nothing running.
    static constexpr std::size_t lookAhead = 64;

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<std::thread> threads_;
};

} // namespace quorvel::mcp
