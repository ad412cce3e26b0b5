// The queue that reports usage events on a thread of its own.
#include "QuorvelDesktop/Shell/ReportQueue.h"

#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

/// A report that waits until the test lets it go, as one waiting for the analytics service does.
struct HeldReports {
    std::mutex lock;
    std::vector<std::string> done;
    std::thread::id thread;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};

    void report(TelemetryEvent event) {
        ++started;
        released.wait();
        std::lock_guard guard(lock);
        thread = std::this_thread::get_id();
        done.emplace_back(event.rawValue());
    }
    std::vector<std::string> finished() {
        std::lock_guard guard(lock);
        return done;
    }
};

TEST(ReportQueue, PostingNeverWaitsForAReportAndReportsRunInOrderOnTheirOwnThread) {
    HeldReports held;
    {
        ReportQueue queue([&](TelemetryEvent event) { held.report(event); });
        queue.post(TelemetryEvent::install);
        queue.post(TelemetryEvent::activation);
        ASSERT_TRUE(testing::eventually([&] { return held.started == 1; }));
        EXPECT_TRUE(held.finished().empty()) << "the caller went on while the report waits";
        held.release.set_value();
        ASSERT_TRUE(testing::eventually([&] { return held.finished().size() == 2; }));
    }
    EXPECT_EQ(held.finished(), (std::vector<std::string>{"install", "activation"}));
    EXPECT_NE(held.thread, std::this_thread::get_id());
}

TEST(ReportQueue, GoingAwayWaitsForTheReportUnderWay) {
    HeldReports held;
    std::thread releaser;
    {
        ReportQueue queue([&](TelemetryEvent event) { held.report(event); });
        queue.post(TelemetryEvent::install);
        queue.post(TelemetryEvent::activation);
        ASSERT_TRUE(testing::eventually([&] { return held.started == 1; }));
        // Released only once the queue is going away.
        releaser = std::thread([&] { held.release.set_value(); });
    }
    releaser.join();
    // The queue was gone only after the report under way had finished.
    ASSERT_FALSE(held.finished().empty());
    EXPECT_EQ(held.finished().front(), "install");
}

} // namespace
} // namespace quorvel
