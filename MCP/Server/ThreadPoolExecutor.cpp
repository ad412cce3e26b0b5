#include "MCP/Server/ThreadPoolExecutor.h"

#include <algorithm>
#include <pthread.h>
#include <system_error>
#include <utility>

namespace quorvel::mcp {
namespace {

constexpr std::size_t kThreadNameLimit = 15;

// A name within the 15 characters Linux keeps: the base gives way, the suffix never.
std::string threadNamed(const std::string& base, const std::string& suffix) {
    return base.substr(0, kThreadNameLimit - std::min(suffix.size(), kThreadNameLimit)) + suffix;
}

} // namespace

ThreadPoolExecutor::ThreadPoolExecutor(std::size_t threadCount, std::string threadName) {
    threadCount = std::max<std::size_t>(threadCount, 1);
    threads_.reserve(threadCount);
    for (std::size_t index = 1; index <= threadCount; ++index) {
        {
            std::lock_guard lock(state_->mutex);
            ++state_->alive;
        }
        try {
            // The number always survives the cut: the base gives way.
            threads_.emplace_back(
                [state = state_, name = threadNamed(threadName, "-" + std::to_string(index))] {
                    runWorker(state, name);
                });
        } catch (const std::system_error&) {
            // Counted only once made: the pool runs on the threads it has.
            std::lock_guard lock(state_->mutex);
            --state_->alive;
            if (threads_.empty()) {
                throw;
            }
            break;
        }
    }
}

ThreadPoolExecutor::~ThreadPoolExecutor() {
    shutdown();
}

ThreadPoolExecutor::Abandoned ThreadPoolExecutor::shutdown(std::chrono::milliseconds deadline) {
    if (std::exchange(shutDown_, true)) {
        return {};
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->available.notify_all();
    const auto self = std::find_if(threads_.begin(), threads_.end(), [](const std::thread& thread) {
        return thread.get_id() == std::this_thread::get_id();
    });
    if (self != threads_.end()) {
        // The last owner let go inside a task: this worker finishes the queue and ends by itself.
        self->detach();
    }
    Abandoned abandoned;
    std::deque<std::function<void()>> dropped;
    {
        std::unique_lock lock(state_->mutex);
        const std::size_t mine = self != threads_.end() ? 1 : 0;
        if (!state_->ended.wait_for(lock, deadline, [this, mine] { return state_->alive <= mine; })) {
            // Past the deadline: what never started is dropped, what runs is let go.
            for (auto& [group, lane] : state_->lanes) {
                abandoned.queued += lane.size();
                std::move(lane.begin(), lane.end(), std::back_inserter(dropped));
            }
            state_->lanes.clear();
            state_->line.clear();
            abandoned.running = state_->alive - mine;
        }
    }
    // Destroyed unlocked: work dropped unrun may settle what it holds.
    dropped.clear();
    for (auto& thread : threads_) {
        if (!thread.joinable()) {
            continue;
        }
        if (abandoned.running > 0) {
            thread.detach(); // some still run: none is waited for past the deadline
        } else {
            thread.join();
        }
    }
    return abandoned;
}

bool ThreadPoolExecutor::settle(std::chrono::milliseconds deadline) {
    std::unique_lock lock(state_->mutex);
    return state_->settled.wait_for(lock, deadline,
                                    [this] { return state_->running.empty() && state_->line.empty(); });
}

void ThreadPoolExecutor::execute(std::function<void()> work) {
    executeInRounds(std::move(work), nullptr);
}

void ThreadPoolExecutor::executeInRounds(std::function<void()> work, const void* group) {
    // The local reference keeps the state alive for the notification even when the work ends the pool's last
    // owner as soon as a worker takes it; notifying after unlocking spares the woken worker a wait on the
    // lock.
    const auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        if (state->stopping) {
            return;
        }
        auto& lane = state->lanes[group];
        if (lane.empty()) {
            state->line.arrive(group);
        }
        lane.push_back(std::move(work));
    }
    state->available.notify_one();
}

void ThreadPoolExecutor::runWorker(const std::shared_ptr<State>& state, const std::string& name) {
    pthread_setname_np(pthread_self(), name.c_str());
    for (;;) {
        std::function<void()> work;
        const void* group = nullptr;
        {
            std::unique_lock lock(state->mutex);
            // An idle worker waits for work; `shutdown` sets `stopping` and wakes every one.
            state->available.wait(lock, [&] { return state->stopping || !state->line.empty(); });
            if (state->line.empty()) {
                --state->alive;
                state->ended.notify_all();
                return;
            }
            // The first group with nothing running, else the first in line.
            group = state->line.next(state->running.empty() ? 0 : lookAhead, [&state](const void* candidate) {
                return state->running.contains(candidate);
            });
            const auto lane = state->lanes.find(group);
            work = std::move(lane->second.front());
            lane->second.pop_front();
            if (lane->second.empty()) {
                state->lanes.erase(lane);
            } else {
                state->line.again(group);
            }
            ++state->running[group];
        }
        try {
            work();
        } catch (...) {
            // Work reports its own failures; one that escapes must not end the worker.
        }
        work = nullptr;
        bool settled = false;
        {
            std::lock_guard lock(state->mutex);
            if (const auto running = state->running.find(group);
                running != state->running.end() && --running->second == 0) {
                state->running.erase(running);
            }
            settled = state->running.empty() && state->line.empty();
        }
        if (settled) {
            state->settled.notify_all();
        }
    }
}

std::shared_ptr<Executor> ThreadPoolExecutor::shared() {
    static auto* const pool = new std::shared_ptr<Executor>(std::make_shared<ThreadPoolExecutor>(
        std::clamp<std::size_t>(2 * std::thread::hardware_concurrency(), 8, 32), "mcp-worker"));
    return *pool;
}

} // namespace quorvel::mcp
