#include "MCP/Server/ThreadPoolExecutor.h"

#include <algorithm>
#include <pthread.h>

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
    state_->spareName = threadNamed(threadName, "-s");
    for (std::size_t index = 1; index <= threadCount; ++index) {
        // The number always survives the cut: the base gives way.
        threads_.emplace_back([state = state_, name = threadNamed(threadName, "-" + std::to_string(index))] {
            runWorker(state, name, false);
        });
    }
}

ThreadPoolExecutor::~ThreadPoolExecutor() {
    shutdown();
}

void ThreadPoolExecutor::shutdown() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->available.notify_all();
    bool onWorker = false;
    for (auto& thread : threads_) {
        if (thread.get_id() == std::this_thread::get_id()) {
            // The last owner let go inside a task: this worker finishes the queue and ends by itself.
            thread.detach();
            onWorker = true;
        } else if (thread.joinable()) {
            thread.join();
        }
    }
    if (!onWorker) {
        // Spares end once the queue is done and no worker waits; a worker still waiting ends its wait first.
        std::unique_lock lock(state_->mutex);
        state_->sparesEnded.wait(lock, [this] { return state_->spares == 0; });
    }
}

void ThreadPoolExecutor::execute(std::function<void()> work) {
    executeInTurn(std::move(work), nullptr);
}

void ThreadPoolExecutor::executeInTurn(std::function<void()> work, const void* group) {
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
            state->turns.push_back(group);
        }
        lane.push_back(std::move(work));
    }
    state->available.notify_one();
}

std::weak_ptr<ThreadPoolExecutor::State>& ThreadPoolExecutor::currentPool() {
    // The pool whose worker the current thread is, if any.
    thread_local std::weak_ptr<State> pool;
    return pool;
}

void ThreadPoolExecutor::runWorker(const std::shared_ptr<State>& state, const std::string& name, bool spare) {
    pthread_setname_np(pthread_self(), name.c_str());
    currentPool() = state;
    for (;;) {
        std::function<void()> work;
        const void* group = nullptr;
        {
            std::unique_lock lock(state->mutex);
            // A spare runs only while more workers wait than spares run.
            const auto needed = [&state, spare] { return !spare || state->spares <= state->waiting; };
            state->available.wait(lock,
                                  [&] { return state->stopping || !state->turns.empty() || !needed(); });
            if (state->turns.empty() || !needed()) {
                if (spare) {
                    --state->spares;
                    state->sparesEnded.notify_all();
                }
                return;
            }
            // The first group with nothing running, else the first in line.
            auto turn = state->turns.begin();
            if (!state->running.empty()) {
                const auto end = state->turns.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(state->turns.size(), lookAhead));
                const auto idle = std::find_if(turn, end, [&state](const void* candidate) {
                    return !state->running.contains(candidate);
                });
                if (idle != end) {
                    turn = idle;
                }
            }
            group = *turn;
            state->turns.erase(turn);
            const auto lane = state->lanes.find(group);
            work = std::move(lane->second.front());
            lane->second.pop_front();
            if (lane->second.empty()) {
                state->lanes.erase(lane);
            } else {
                state->turns.push_back(group);
            }
            ++state->running[group];
        }
        try {
            work();
        } catch (...) {
            // Work reports its own failures; one that escapes must not end the worker.
        }
        work = nullptr;
        {
            std::lock_guard lock(state->mutex);
            if (const auto running = state->running.find(group);
                running != state->running.end() && --running->second == 0) {
                state->running.erase(running);
            }
        }
    }
}

ThreadPoolExecutor::WaitingScope::WaitingScope()
    : state_(currentPool().lock()) {
    if (!state_) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    ++state_->waiting;
    if (state_->spares < state_->waiting) {
        ++state_->spares;
        std::thread([state = state_] { runWorker(state, state->spareName, true); }).detach();
    }
}

ThreadPoolExecutor::WaitingScope::~WaitingScope() {
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        --state_->waiting;
    }
    // A spare no longer needed ends once it is done with its work.
    state_->available.notify_all();
}

std::shared_ptr<Executor> ThreadPoolExecutor::shared() {
    static auto* const pool = new std::shared_ptr<Executor>(std::make_shared<ThreadPoolExecutor>(
        std::clamp<std::size_t>(2 * std::thread::hardware_concurrency(), 8, 32), "mcp-worker"));
    return *pool;
}

} // namespace quorvel::mcp
