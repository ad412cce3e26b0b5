/*
 * Runs delayed callbacks on one background thread that sleeps until the earliest deadline. `start`
 * adds work to an ordered map, a handle's `cancel` removes it, and `serve` takes the first entry
 * once it is due, all under the mutex in the shared `State`. Callbacks run one at a time, so a
 * slow one delays those behind it.
 */
#include "QuorvelApp/Location/ThreadWatchdogTimer.h"

#include "QuorvelCore/Support/ThreadName.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace quorvel {

using Clock = std::chrono::steady_clock;

struct ThreadWatchdogTimer::State {
    std::mutex mutex;
    std::condition_variable changed;
    /// Pending work by (deadline, start order).
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> pending;
    // Breaks ties: two starts with the same deadline t get the keys (t, 0) and (t, 1), so both are
    // kept and fire in start order.
    std::uint64_t nextId = 0;
    bool stopping = false;
};

namespace {

class TimerHandle final : public WatchdogTimer::Handle {
public:
    TimerHandle(std::weak_ptr<ThreadWatchdogTimer::State> state,
                std::pair<Clock::time_point, std::uint64_t> key)
        : state_(std::move(state))
        , key_(key) {}

    void cancel() override {
        auto state = state_.lock();
        if (!state) {
            return;
        }
        std::function<void()> dropped;
        {
            std::lock_guard lock(state->mutex);
            // No entry means the work has already been taken to run or was cancelled before;
            // `cancel` does not wait for a callback in progress.
            if (auto found = state->pending.find(key_); found != state->pending.end()) {
                dropped = std::move(found->second);
                state->pending.erase(found);
            }
        }
        state->changed.notify_all();
        // `dropped` (and whatever it holds) is destroyed here, outside the lock.
    }

private:
    std::weak_ptr<ThreadWatchdogTimer::State> state_;
    std::pair<Clock::time_point, std::uint64_t> key_;
};

void serve(const std::shared_ptr<ThreadWatchdogTimer::State>& state) {
    setCurrentThreadName(ThreadWatchdogTimer::threadName);
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
        if (state->pending.empty()) {
            state->changed.wait(lock);
            continue;
        }
        auto first = state->pending.begin();
        const Clock::time_point deadline = first->first.first;
        if (Clock::now() < deadline) {
            state->changed.wait_until(lock, deadline);
            // Looks at the map afresh after each wake, since the first entry may have been
            // cancelled or an earlier one added meanwhile.
            continue;
        }
        // Moved out and erased before unlocking, so the callback itself may start or cancel work
        // without deadlock.
        std::function<void()> fire = std::move(first->second);
        state->pending.erase(first);
        lock.unlock();
        fire();
        // Destroys the captures while still unlocked, as their destructors may run other code.
        fire = nullptr;
        lock.lock();
    }
}

} // namespace

ThreadWatchdogTimer::ThreadWatchdogTimer()
    : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { serve(state); });
}

ThreadWatchdogTimer::~ThreadWatchdogTimer() {
    // Work still pending is dropped without running, and destroyed only after the lock is released
    // and the thread joined.
    decltype(State::pending) dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->pending);
    }
    state_->changed.notify_all();
    thread_.join();
}

std::unique_ptr<WatchdogTimer::Handle> ThreadWatchdogTimer::start(Clock::duration delay,
                                                                  std::function<void()> fire) {
    std::pair<Clock::time_point, std::uint64_t> key;
    {
        std::lock_guard lock(state_->mutex);
        key = {Clock::now() + delay, state_->nextId++};
        state_->pending.emplace(key, std::move(fire));
    }
    state_->changed.notify_all();
    return std::make_unique<TimerHandle>(state_, key);
}

} // namespace quorvel
