/*
 * Runs a thread pool and judges it by visible effects: thread names, work running side by side,
 * the order of queued work and what a shutdown abandons. Where order matters, a Gate holds the
 * workers while the test queues more work, so the order seen is the pool's choice and not an
 * accident of timing. Several tests keep the pool in an inner block: leaving it destroys the pool,
 * which finishes its work before the assertions read the results. The gates, counters and lists
 * used there are declared outside the block, so they outlive the tasks that refer to them.
 */
#include "MCP/Server/ThreadPoolExecutor.h"
#include "MCPTestSupport.h"
#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace quorvel::mcp {
namespace {

using testing::Gate;
using testing::kDeadline;

std::string currentThreadName() {
    // Sixteen bytes hold fifteen characters and the closing null, the longest thread name Linux
    // allows.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(MCPThreadPoolExecutor, RunsWorkOnNamedThreads) {
    ThreadPoolExecutor pool(2, "mcp-pool");
    std::promise<std::string> name;
    pool.execute([&name] { name.set_value(currentThreadName()); });
    // Taking the future after handing over the work is fine: the promise keeps its value in shared
    // state, so a set_value that comes first is not lost.
    auto future = name.get_future();
    ASSERT_EQ(future.wait_for(kDeadline), std::future_status::ready);
    const auto seen = future.get();
    // Either worker may take the task; their numbers start at 1.
    EXPECT_TRUE(seen == "mcp-pool-1" || seen == "mcp-pool-2") << seen;
}

TEST(MCPThreadPoolExecutor, CutsThreadNamesToFifteenCharactersKeepingTheNumber) {
    ThreadPoolExecutor pool(1, "a-rather-long-worker-name");
    std::promise<std::string> name;
    pool.execute([&name] { name.set_value(currentThreadName()); });
    auto future = name.get_future();
    ASSERT_EQ(future.wait_for(kDeadline), std::future_status::ready);
    // "-1" uses two of the fifteen characters, which leaves thirteen for the name:
    // "a-rather-long".
    EXPECT_EQ(future.get(), "a-rather-long-1");
}

TEST(MCPThreadPoolExecutor, RunsWorkConcurrently) {
    Gate together;
    std::atomic<int> met{0};
    {
        ThreadPoolExecutor pool(3);
        for (int index = 0; index < 3; ++index) {
            pool.execute([&] {
                // Each task waits for three arrivals, so met reaches 3 only when three workers are
                // inside at once; a pool that ran them in turn would leave the first one waiting.
                if (together.arriveAndWait(3)) {
                    ++met;
                }
            });
        }
    }
    EXPECT_EQ(met, 3);
}

TEST(MCPThreadPoolExecutor, DestructionFinishesTheQueuedWork) {
    std::atomic<int> done{0};
    Gate release;
    {
        ThreadPoolExecutor pool(1);
        // Holds the only worker, so the fifty increments pile up behind it and the destructor
        // meets a queue it has to run, not drop.
        pool.execute([&] { release.waitUntilOpen(); });
        for (int index = 0; index < 50; ++index) {
            pool.execute([&] { ++done; });
        }
        release.open();
    }
    EXPECT_EQ(done, 50);
}

TEST(MCPThreadPoolExecutor, GroupsTakeTurnsAndEachGroupKeepsItsOrder) {
    // One worker, held while the work is given, so the order it runs in is the pool's choice alone.
    const int sessionA = 0;
    // Only the addresses serve as group keys. The equal values don't matter, since distinct
    // objects have distinct addresses.
    const int sessionB = 0;
    const int sessionC = 0;
    struct Given {
        const void* group;
        std::string name;
    };
    const std::vector<Given> given{
        {&sessionA, "a1"}, {&sessionA, "a2"}, {&sessionA, "a3"}, {&sessionA, "a4"}, {&sessionB, "b1"},
        {nullptr, "u1"},   {&sessionC, "c1"}, {&sessionB, "b2"}, {nullptr, "u2"},
    };
    // Needs no lock: one worker does the appending, and the test reads the list after the pool is
    // gone.
    std::vector<std::string> ran;
    Gate taken;
    Gate release;
    {
        ThreadPoolExecutor pool(1);
        pool.execute([&] {
            taken.arrive();
            release.waitUntilOpen();
        });
        // Work is queued only once the worker sits in the blocking task; otherwise it could take
        // a1 before the other groups had anything waiting.
        ASSERT_TRUE(taken.waitForArrivals(1));
        for (const Given& work : given) {
            pool.executeInRounds([&ran, name = work.name] { ran.push_back(name); }, work.group);
        }
        release.open();
    }
    // Groups take turns in the order they first came: A, B, the null group, C. Round one gives a1
    // b1 u1 c1, round two a2 b2 u2 as C is used up, and then A alone has a3 and a4 left.
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1", "u1", "c1", "a2", "b2", "u2", "a3", "a4"}));
}

TEST(MCPThreadPoolExecutor, AGroupWithNothingRunningGoesBeforeOneWhoseWorkRuns) {
    // Session A's long calls hold both workers; A has more waiting when B's one call comes.
    const int sessionA = 0;
    const int sessionB = 0;
    // Guards ran, which two workers may append to while the test thread polls its size.
    std::mutex lock;
    std::vector<std::string> ran;
    Gate started;
    Gate firstDone;
    Gate secondDone;
    const auto record = [&](const std::string& name) {
        std::lock_guard guard(lock);
        ran.push_back(name);
    };
    {
        ThreadPoolExecutor pool(2);
        pool.executeInRounds(
            [&] {
                started.arrive();
                firstDone.waitUntilOpen();
            },
            &sessionA);
        pool.executeInRounds(
            [&] {
                started.arrive();
                secondDone.waitUntilOpen();
            },
            &sessionA);
        ASSERT_TRUE(started.waitForArrivals(2));
        pool.executeInRounds([&] { record("a3"); }, &sessionA);
        pool.executeInRounds([&] { record("b1"); }, &sessionB);
        // One worker is free again while A still has work running: B's call goes first.
        firstDone.open();
        // a3 was queued before b1, yet b1 must go ahead because B has nothing running. Waiting for
        // both entries while secondDone is closed makes the one free worker run them in turn, so
        // their order is certain.
        ASSERT_TRUE(::quorvel::testing::eventually([&] {
            std::lock_guard guard(lock);
            return ran.size() == 2;
        }));
        secondDone.open();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"b1", "a3"}));
}

TEST(MCPThreadPoolExecutor, AShutdownWaitsForRunningWorkAtMostItsDeadlineAndSaysWhatItLeft) {
    // Shared with the work, which outlives the pool's wait for it.
    const auto stuck = std::make_shared<Gate>();
    const auto returned = std::make_shared<std::promise<void>>();
    auto pool = std::make_shared<ThreadPoolExecutor>(1, "mcp-pool");
    pool->execute([stuck, returned] {
        stuck->arrive();
        stuck->waitUntilOpen();
        returned->set_value();
    });
    ASSERT_TRUE(stuck->waitForArrivals(1));
    const auto ranLater = std::make_shared<std::atomic<int>>(0);
    pool->execute([ranLater] { ++*ranLater; });
    pool->execute([ranLater] { ++*ranLater; });
    const auto start = std::chrono::steady_clock::now();
    const ThreadPoolExecutor::Abandoned abandoned = pool->shutdown(std::chrono::milliseconds(100));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kDeadline);
    // The stuck task still runs after 100 ms, and the two increments behind it never started.
    EXPECT_EQ(abandoned, (ThreadPoolExecutor::Abandoned{.running = 1, .queued = 2}));
    EXPECT_EQ(pool->shutdown(), ThreadPoolExecutor::Abandoned{}) << "said once";
    // The gate is still closed here, so a destructor that waited for the stuck task once more
    // would hang the test.
    pool.reset();
    // The work let go ends once it returns; what was dropped never runs.
    stuck->open();
    EXPECT_EQ(returned->get_future().wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(ranLater->load(), 0);
    // A pool whose work ends in time leaves nothing.
    ThreadPoolExecutor quick(2);
    quick.execute([] {});
    EXPECT_EQ(quick.shutdown(), ThreadPoolExecutor::Abandoned{});
}

TEST(MCPThreadPoolExecutor, ToleratesItsLastOwnerLettingGoInsideATask) {
    auto pool = std::make_shared<ThreadPoolExecutor>(1);
    std::promise<void> finished;
    auto* raw = pool.get();
    // The closure takes over the test's only owning pointer, so reset() destroys the pool on its
    // own worker, a thread that cannot join itself. The closure must survive that, because it goes
    // on to use finished.
    raw->execute([pool = std::move(pool), &finished]() mutable {
        pool.reset();
        finished.set_value();
    });
    EXPECT_EQ(finished.get_future().wait_for(kDeadline), std::future_status::ready);
}

} // namespace
} // namespace quorvel::mcp
