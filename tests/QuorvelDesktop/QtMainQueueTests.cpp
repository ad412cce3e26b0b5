// The windowed application's main queue and interface timer on the Qt event loop.
#include "QuorvelDesktop/Platform/QtMainQueue.h"
#include "QuorvelDesktop/Platform/QtUiTimer.h"

#include "DesktopTestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

TEST(QtMainQueue, RunsWorkPostedFromOtherThreadsOnTheMainThreadInPostingOrder) {
    desktoptests::application();
    QtMainQueue queue;
    std::vector<int> ran;
    std::atomic<bool> offMain{false};
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            queue.post([&, i] {
                // Once true, the flag stays true, so a single run off the main thread is enough to
                // fail the test. It is atomic because such a run would write it from another
                // thread.
                offMain = offMain || QThread::currentThread() != QCoreApplication::instance()->thread();
                ran.push_back(i);
            });
        }
    });
    // The main thread handles no events while it waits here, so all 100 pieces of work are still
    // pending at the next check.
    poster.join();
    EXPECT_TRUE(ran.empty()) << "posting never runs work in place";
    ASSERT_TRUE(desktoptests::processEventsUntil([&] { return ran.size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ran[i], i);
    }
    EXPECT_FALSE(offMain);
}

TEST(QtMainQueue, WorkPendingWhenTheQueueGoesNeverRuns) {
    desktoptests::application();
    bool ran = false;
    {
        // The queue goes at the end of this block, before any event is handled, so its work is
        // surely still pending. `ran` outlives it and would show a late run.
        QtMainQueue queue;
        queue.post([&] { ran = true; });
    }
    // Pending events are flushed, so that `ran` staying false means the work was dropped and not
    // merely late.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);
}

TEST(QtUiTimer, RunsWorkAfterTheDelayAndNeverOnceTheTimerIsGone) {
    desktoptests::application();
    bool ran = false;
    bool dropped = false;
    QtUiTimer timer;
    timer.after(std::chrono::milliseconds(0), [&] { ran = true; });
    {
        // Even a delay of zero waits for the event loop, so this timer is destroyed before its
        // work could run.
        QtUiTimer gone;
        gone.after(std::chrono::milliseconds(0), [&] { dropped = true; });
    }
    EXPECT_FALSE(ran);
    ASSERT_TRUE(desktoptests::processEventsUntil([&] { return ran; }));
    EXPECT_FALSE(dropped);
}

} // namespace
} // namespace quorvel
