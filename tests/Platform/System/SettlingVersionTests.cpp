// A watch left with its default wall clock: its looks are dated by the system clock, so a file's age is the
// time since its modification on that clock.
#include "Platform/System/SettlingVersion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quorvel::platform {
namespace {

std::int64_t settlingNanosecondsAt(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

TEST(SettlingVersionWallClock, TheDefaultDatesEachLookOnTheSystemClock) {
    SettlingVersion watch(std::chrono::hours(1));
    const auto before =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    const auto wall = watch.now().wall;
    const auto after = std::chrono::system_clock::now();
    EXPECT_LE(before, wall);
    EXPECT_LE(wall, after);
}

TEST(SettlingVersionWallClock, TheDefaultJudgesAVersionByItsAgeOnTheSystemClock) {
    struct Case {
        const char* name;
        std::chrono::minutes age;
        bool settled;
    };
    const Case cases[] = {
        {"modified two hours before the look", std::chrono::minutes(120), true},
        {"modified just before the look", std::chrono::minutes(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettlingVersion watch(std::chrono::hours(1));
        StampedText version;
        version.stamp.exists = true;
        version.stamp.inode = 7;
        version.stamp.modified = settlingNanosecondsAt(std::chrono::system_clock::now() - c.age);
        version.text = "{\"half";
        EXPECT_EQ(watch.settled(version), c.settled);
    }
}

} // namespace
} // namespace quorvel::platform
