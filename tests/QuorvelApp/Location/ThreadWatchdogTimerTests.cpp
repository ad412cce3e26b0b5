// The thread-served watchdog timer: fires once after its delay, in deadline order, never after a cancel, and
// drops pending work when destroyed.

#include "MainQueueDriver.h"
#include "QuorvelApp/Location/ThreadWatchdogTimer.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(ThreadWatchdogTimer, FiresOnItsOwnNamedThread) {
    ThreadWatchdogTimer timer;
    std::promise<std::string> firedOn;
    auto name = firedOn.get_future();
    timer.start(1ms, [&] {
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        firedOn.set_value(buffer);
    });
    ASSERT_EQ(name.wait_for(generousDeadline), std::future_status::ready);
    EXPECT_EQ(name.get(), "quorvel.loc.wd");
}

TEST(ThreadWatchdogTimer, ACancelledTimerNeverFires) {
    ThreadWatchdogTimer timer;
    std::mutex mutex;
    std::vector<std::string> fired;
    std::promise<void> firstRunning;
    std::promise<void> releaseFirst;
    std::promise<void> lastFired;
    auto running = firstRunning.get_future();
    auto released = releaseFirst.get_future().share();
    auto done = lastFired.get_future();
    // The first callback holds the timer's thread, so the cancelled timer falls due while it waits and is
    // cancelled before the thread can look at it, however slowly this test runs.
    timer.start(0ms, [&, released] {
        {
            std::lock_guard lock(mutex);
            fired.push_back("first");
        }
        firstRunning.set_value();
        released.wait();
    });
    ASSERT_EQ(running.wait_for(generousDeadline), std::future_status::ready);
    auto cancelled = timer.start(1ms, [&] {
        std::lock_guard lock(mutex);
        fired.push_back("cancelled");
    });
    // Due after the cancelled one: had the cancel not held, "cancelled" would fire before it.
    timer.start(2ms, [&] {
        {
            std::lock_guard lock(mutex);
            fired.push_back("last");
        }
        lastFired.set_value();
    });
    cancelled->cancel();
    releaseFirst.set_value();
    ASSERT_EQ(done.wait_for(generousDeadline), std::future_status::ready);
    std::lock_guard lock(mutex);
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "last"}));
}

TEST(ThreadWatchdogTimer, DestructionDropsPendingWork) {
    auto fired = std::make_shared<bool>(false);
    std::unique_ptr<WatchdogTimer::Handle> handle;
    {
        ThreadWatchdogTimer timer;
        handle = timer.start(1h, [fired] { *fired = true; });
    }
    handle->cancel(); // harmless once the timer is gone
    EXPECT_FALSE(*fired);
}

} // namespace
} // namespace quorvel
