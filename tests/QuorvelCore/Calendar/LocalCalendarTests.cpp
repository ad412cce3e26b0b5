#include "QuorvelCore/Calendar/LocalCalendar.h"

#include "LocalCalendars.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::calendarIn;

TEST(LocalCalendar, DaysBeginAtLocalMidnightWhateverTheirLength) {
    struct Case {
        const char* zone;
        int year, month, day;
        Instant start;
        Instant nextStart;
    };
    const Case cases[] = {
        // A plain winter day in Berlin.
        {"Europe/Berlin", 2026, 3, 14, utcInstant(2026, 3, 13, 23), utcInstant(2026, 3, 14, 23)},
        // Spring forward: 23 hours.
        {"Europe/Berlin", 2026, 3, 29, utcInstant(2026, 3, 28, 23), utcInstant(2026, 3, 29, 22)},
        // Fall back: 25 hours.
        {"Europe/Berlin", 2026, 10, 25, utcInstant(2026, 10, 24, 22), utcInstant(2026, 10, 25, 23)},
        // Santiago skips midnight: the day begins at 01:00 local, when the shift ends.
        {"America/Santiago", 2026, 9, 6, utcInstant(2026, 9, 6, 4), utcInstant(2026, 9, 7, 3)},
        // Santiago repeats the last hour of 4 April: the 5th begins after the repeat.
        {"America/Santiago", 2026, 4, 4, utcInstant(2026, 4, 4, 3), utcInstant(2026, 4, 5, 4)},
        {"UTC", 2024, 2, 29, utcInstant(2024, 2, 29), utcInstant(2024, 3, 1)},
    };
    for (const auto& c : cases) {
        LocalCalendar calendar = calendarIn(c.zone);
        auto start = calendar.startOfDay(c.year, c.month, c.day);
        ASSERT_TRUE(start.has_value()) << c.zone << " " << c.month << "-" << c.day;
        EXPECT_EQ(*start, c.start) << c.zone << " " << c.month << "-" << c.day;
        EXPECT_EQ(calendar.startOfNextDay(*start), c.nextStart) << c.zone << " " << c.month << "-" << c.day;
        EXPECT_EQ(calendar.startOfDay(c.nextStart - std::chrono::seconds{1}), c.start) << c.zone;
    }
}

TEST(LocalCalendar, RefusesDatesThatDoNotExist) {
    LocalCalendar calendar = calendarIn("Europe/Berlin");
    EXPECT_FALSE(calendar.startOfDay(2026, 2, 29));
    EXPECT_FALSE(calendar.startOfDay(2026, 4, 31));
    EXPECT_FALSE(calendar.startOfDay(2026, 13, 1));
    EXPECT_FALSE(calendar.startOfDay(2026, 0, 1));
    EXPECT_FALSE(calendar.startOfDay(0, 1, 1));
    EXPECT_TRUE(calendar.startOfDay(2024, 2, 29));
}

TEST(LocalCalendar, ReadsTheLocalClock) {
    LocalCalendar calendar = calendarIn("Europe/Berlin");
    EXPECT_EQ(calendar.dateTime(utcInstant(2026, 10, 25, 0, 30)),
              (LocalCalendar::DateTime{2026, 10, 25, 2, 30, 0}));
    EXPECT_EQ(calendar.dateTime(utcInstant(2026, 10, 25, 1, 30)),
              (LocalCalendar::DateTime{2026, 10, 25, 2, 30, 0}));
    EXPECT_EQ(calendar.dateTime(utcInstant(2026, 3, 14, 22, 59, 59)),
              (LocalCalendar::DateTime{2026, 3, 14, 23, 59, 59}));
}

TEST(LocalCalendar, WallClockTimesAcrossShifts) {
    LocalCalendar calendar = calendarIn("Europe/Berlin");
    // An ordinary time.
    EXPECT_EQ(calendar.instant({2026, 3, 14, 9, 0, 0}), utcInstant(2026, 3, 14, 8, 0));
    // 02:30 on the spring-forward day does not exist: it moves forward by the hour skipped.
    EXPECT_EQ(calendar.instant({2026, 3, 29, 2, 30, 0}), utcInstant(2026, 3, 29, 1, 30));
    // 02:30 on the fall-back day is shown twice: the first one counts.
    EXPECT_EQ(calendar.instant({2026, 10, 25, 2, 30, 0}), utcInstant(2026, 10, 25, 0, 30));
    EXPECT_FALSE(calendar.instant({2026, 3, 14, 24, 0, 0}));
    EXPECT_FALSE(calendar.instant({2026, 3, 14, 9, 60, 0}));
    EXPECT_FALSE(calendar.instant({2026, 2, 30, 9, 0, 0}));
}

} // namespace
} // namespace quorvel
