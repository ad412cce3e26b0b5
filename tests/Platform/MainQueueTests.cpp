/*
 * Exercises two work queues: one drained by hand on the calling thread, and one whose run() blocks
 * a thread until stop(). The manual queue is checked for order, for work posted while draining and
 * for what an exception leaves behind. The loop queue is fed by several threads at once, and the
 * tests read the shared results after joining the loop thread. Stopping is tried from inside work,
 * from another thread and before run() begins.
 */
#include "Platform/MainQueue/LoopMainQueue.h"
#include "Platform/MainQueue/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

TEST(ManualMainQueue, RunsNothingUntilAskedThenEverythingInOrderIncludingWorkPostedMeanwhile) {
    ManualMainQueue queue;
    std::vector<int> ran;
    queue.post([&] { ran.push_back(1); });
    queue.post([&] {
        ran.push_back(2);
        // Posted while runAll() is draining, behind work 3 which already waits. It therefore runs
        // last, and runAll() counts 4 although 3 were pending when it began.
        queue.post([&] { ran.push_back(4); });
    });
    queue.post([&] { ran.push_back(3); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(queue.pendingCount(), 3u);
    EXPECT_EQ(queue.runAll(), 4u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_EQ(queue.runAll(), 0u);
}

TEST(ManualMainQueue, WorkThatThrowsLeavesTheRestQueued) {
    ManualMainQueue queue;
    int ran = 0;
    queue.post([] { throw std::runtime_error("observer failed"); });
    queue.post([&] { ++ran; });
    // The throwing work leaves the queue before the exception gets out: one of the two posts
    // remains, and the second runAll() does not throw again.
    EXPECT_THROW(queue.runAll(), std::runtime_error);
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_EQ(queue.runAll(), 1u);
    EXPECT_EQ(ran, 1);
}

TEST(LoopMainQueue, RunsWorkPostedFromManyThreadsOnItsOwnThreadInEachPostersOrder) {
    LoopMainQueue queue;
    std::thread::id loopThread;
    std::vector<std::pair<int, int>> ran;
    std::promise<std::thread::id> started;
    std::thread loop([&] {
        started.set_value(std::this_thread::get_id());
        queue.run();
    });
    // Waiting for the id here means loopThread is written before a poster exists, so the work can
    // read it without a lock.
    loopThread = started.get_future().get();

    constexpr int posters = 4;
    constexpr int postsEach = 200;
    // Holds the posters back until all four have arrived, so that their posts really overlap.
    std::latch start(posters);
    std::vector<std::thread> threads;
    bool offThread = false;
    for (int p = 0; p < posters; ++p) {
        threads.emplace_back([&, p] {
            start.arrive_and_wait();
            for (int i = 0; i < postsEach; ++i) {
                queue.post([&, p, i] {
                    // offThread and ran have no lock: the work is expected to run on the loop
                    // thread alone, and the test reads them after loop.join().
                    offThread = offThread || std::this_thread::get_id() != loopThread;
                    ran.emplace_back(p, i);
                });
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::promise<void> drained;
    // Posted after the posters were joined, so it queues behind their 800 posts; once it has run,
    // so have they.
    queue.post([&] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    queue.stop();
    loop.join();

    EXPECT_FALSE(offThread);
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(posters * postsEach));
    std::map<int, int> next;
    for (const auto& [p, i] : ran) {
        // Posters may interleave freely, but one poster's numbers must come as 0, 1, 2 and so on.
        // next[p] starts at 0 and steps with each entry.
        EXPECT_EQ(i, next[p]++) << "poster " << p;
    }
}

TEST(LoopMainQueue, StopFromWorkOrAnotherThreadEndsRun) {
    LoopMainQueue queue;
    bool after = false;
    queue.post([&] { queue.stop(); });
    queue.post([&] { after = true; });
    queue.run();
    EXPECT_FALSE(after) << "work pending at stop stays unrun";

    LoopMainQueue idle;
    std::thread loop([&] { idle.run(); });
    // This may reach the queue before or after the other thread enters run(); run() has to return
    // in both cases.
    idle.stop();
    loop.join();

    // Returns at once when stopped before it runs.
    LoopMainQueue stopped;
    stopped.stop();
    stopped.run();
}

} // namespace
} // namespace quorvel::platform
