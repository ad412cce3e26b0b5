// The timer whose clock moves only when a test advances it.
#include "Platform/Desktop/ManualTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::platform {
namespace {

using std::chrono::milliseconds;

TEST(ManualTimer, RunsWorkInDueOrderOnlyOnceItsTimeHasPassed) {
    ManualTimer timer;
    std::vector<std::string> ran;
    timer.after(milliseconds(2500), [&] { ran.push_back("restore"); });
    timer.after(milliseconds(600), [&] { ran.push_back("next card"); });
    timer.after(milliseconds(600), [&] { ran.push_back("same time, later"); });

    // advance returns how many pieces of work it ran. 599 ms is one short of the first due time.
    EXPECT_EQ(timer.advance(milliseconds(599)), 0u);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(timer.advance(milliseconds(1)), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"next card", "same time, later"}));
    // The clock goes from 600 to 2499, again one short, so the next millisecond releases
    // "restore".
    EXPECT_EQ(timer.advance(milliseconds(1899)), 0u);
    EXPECT_EQ(timer.advance(milliseconds(1)), 1u);
    EXPECT_EQ(ran.back(), "restore");
    EXPECT_EQ(timer.pendingCount(), 0u);
    EXPECT_EQ(timer.now(), milliseconds(2500));
}

TEST(ManualTimer, WorkScheduledWhileAdvancingRunsWhenItFallsDueWithinTheStep) {
    ManualTimer timer;
    std::vector<milliseconds> ranAt;
    timer.after(milliseconds(100), [&] {
        ranAt.push_back(timer.now());
        timer.after(milliseconds(100), [&] { ranAt.push_back(timer.now()); });
        timer.after(milliseconds(500), [&] { ranAt.push_back(timer.now()); });
    });
    // The outer work runs at 100, so the work it schedules falls due at 200 and 600. The step to
    // 300 covers the first and leaves the second pending. While work runs, now() gives its due
    // time, not the end of the step, hence 100 and 200.
    EXPECT_EQ(timer.advance(milliseconds(300)), 2u);
    EXPECT_EQ(ranAt, (std::vector<milliseconds>{milliseconds(100), milliseconds(200)}));
    EXPECT_EQ(timer.pendingCount(), 1u);
}

} // namespace
} // namespace quorvel::platform
