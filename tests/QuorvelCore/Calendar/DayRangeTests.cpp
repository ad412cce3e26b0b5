/*
 * Checks how day texts and moments become spans of local time, and which day texts are refused.
 * DayRange turns a first and an optional last day into instants through a LocalCalendar, while
 * TodayWindow does the same for the day that holds a moment. Both spans run from the start of
 * their first day to the start of the day after their last, so their length follows daylight
 * saving changes. Refusals go through rangeRefusal, which hands the thrown DayRangeError back for
 * comparison, and the overlap rule is one template run on both span types.
 */
#include "QuorvelCore/Calendar/DayRange.h"
#include "QuorvelCore/Calendar/TodayWindow.h"

#include "LocalCalendars.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvel {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using testing::calendarIn;

/// The error a range of these texts throws; fails the test when it builds.
DayRangeError rangeRefusal(const std::string& from, const std::optional<std::string>& to,
                           const LocalCalendar& calendar) {
    try {
        DayRange range(from, to, calendar);
        // ADD_FAILURE records the failure and carries on; FAIL could not be used here, because it
        // returns without a value and this function has a result.
        ADD_FAILURE() << "built a range from " << from << " to " << to.value_or("(none)");
    } catch (const DayRangeError& error) {
        return error;
    }
    // Reached only when a range was built and the failure is already recorded. A count of -1
    // equals none of the day counts the callers expect.
    return DayRangeError::tooLong(-1);
}

TEST(DayRange, OneDayWhenTheLastDayIsLeftOut) {
    LocalCalendar berlin = calendarIn("Europe/Berlin");
    DayRange range("2026-03-14", std::nullopt, berlin);
    EXPECT_EQ(range.fromDay, "2026-03-14");
    EXPECT_EQ(range.toDay, "2026-03-14");
    // Berlin is one hour ahead of UTC here, so 14 March begins at 23:00 UTC on the 13th and ends
    // where the 15th begins.
    EXPECT_EQ(range.start, utcInstant(2026, 3, 13, 23));
    EXPECT_EQ(range.end, utcInstant(2026, 3, 14, 23));
}

TEST(DayRange, RefusesTextsThatAreNotCalendarDays) {
    LocalCalendar utc(TimeZone::utc());
    // The texts fail in different ways: the wrong shape or stray spaces, days that do not exist
    // such as 29 February in the common year 2026, year zero, digits outside ASCII, and signs with
    // no digit to follow or one sign too many.
    for (const char* text : {"2026-3-14",
                             "26-03-14",
                             "2026-03-14T00:00",
                             "2026/03/14",
                             " 2026-03-14",
                             "2026-03-14 ",
                             "2026-02-29",
                             "2026-04-31",
                             "2026-13-01",
                             "2026-00-10",
                             "2026-03-00",
                             "0000-01-01",
                             "",
                             "2026-03",
                             "2026-03-14-",
                             "-2026-03-14",
                             "2026--3-14",
                             "2026-+-14",
                             "2026-03-1\xd9\xa4",
                             "٢٠٢٦-03-14",
                             "2026-03-1a",
                             "++26-03-14",
                             "2026-03-+"}) {
        DayRangeError error = rangeRefusal(text, std::nullopt, utc);
        EXPECT_EQ(error.kind(), DayRangeError::Case::badDay) << text;
        // The error gives the text back as it came, so the leading space in " 2026-03-14" is still
        // there.
        EXPECT_EQ(error.day(), text);
    }
}

TEST(DayRange, AcceptsLeapDaysAndLeadingPlusSigns) {
    LocalCalendar utc(TimeZone::utc());
    EXPECT_EQ(DayRange("2024-02-29", std::nullopt, utc).start, utcInstant(2024, 2, 29));

    // The sign takes the place of a digit: "+3" fills the two places of the month and reads as 3.
    // The day text is kept as given and is not rewritten to "03".
    DayRange plusMonth("2026-+3-14", std::nullopt, utc);
    EXPECT_EQ(plusMonth.start, utcInstant(2026, 3, 14));
    EXPECT_EQ(plusMonth.fromDay, "2026-+3-14");

    // "+026" fills the four places of the year and reads as year 26. toDay repeats the text of the
    // first day, since no last day was given.
    DayRange plusYear("+026-03-14", std::nullopt, utc);
    EXPECT_EQ(plusYear.start, utcInstant(26, 3, 14));
    EXPECT_EQ(plusYear.toDay, "+026-03-14");
}

TEST(DayRange, TheFirstFailingCheckWins) {
    LocalCalendar utc(TimeZone::utc());
    // Both texts are bad, and the error must name the first one.
    DayRangeError bothBad = rangeRefusal("2026-02-30", std::string("2026-13-01"), utc);
    EXPECT_EQ(bothBad, DayRangeError::badDay("2026-02-30"));

    DayRangeError lastBad = rangeRefusal("2026-03-14", std::string("2026-3-15"), utc);
    EXPECT_EQ(lastBad, DayRangeError::badDay("2026-3-15"));

    // A bad last day is reported before the order of the days is looked at.
    DayRangeError badBeforeReversed = rangeRefusal("2026-03-15", std::string("2026-03-1"), utc);
    EXPECT_EQ(badBeforeReversed.kind(), DayRangeError::Case::badDay);

    DayRangeError reversed = rangeRefusal("2026-03-15", std::string("2026-03-14"), utc);
    EXPECT_EQ(reversed, DayRangeError::reversed("2026-03-15", "2026-03-14"));

    // Reversed and far apart: the order is checked before the length.
    DayRangeError reversedAndLong = rangeRefusal("2030-01-01", std::string("2020-01-01"), utc);
    EXPECT_EQ(reversedAndLong.kind(), DayRangeError::Case::reversed);
}

TEST(DayRange, CoversAtMost366Days) {
    LocalCalendar utc(TimeZone::utc());
    // Both end days count: 365 days from one New Year to the next, plus the last day, makes 366,
    // the longest range allowed.
    DayRange year("2026-01-01", std::string("2027-01-01"), utc);
    EXPECT_EQ(year.end - year.start, hours{24 * 366});

    DayRange leapYear("2024-01-01", std::string("2024-12-31"), utc);
    EXPECT_EQ(leapYear.end, utcInstant(2025, 1, 1));

    EXPECT_EQ(rangeRefusal("2024-01-01", std::string("2025-01-01"), utc), DayRangeError::tooLong(367));
    // Ten years of 365 days, three leap days (2020, 2024, 2028) and the last day itself: 3650 + 3
    // + 1 = 3654.
    EXPECT_EQ(rangeRefusal("2020-01-01", std::string("2030-01-01"), utc).days(), 3654);

    // Counted in calendar days, not in 24-hour steps: a year of Berlin days with a 23-hour one in it.
    LocalCalendar berlin = calendarIn("Europe/Berlin");
    EXPECT_NO_THROW(DayRange("2026-03-01", std::string("2027-03-01"), berlin));
    EXPECT_EQ(rangeRefusal("2026-03-01", std::string("2027-03-02"), berlin).days(), 367);
}

TEST(DayRange, EndsAtTheStartOfTheNextDayAcrossDaylightSavingChanges) {
    struct Case {
        const char* zone;
        const char* from;
        const char* to;
        Instant start;
        Instant end;
    };
    // The spans are not multiples of 24 hours: the Berlin rows last 23, 25 and 71 hours. Santiago
    // has no midnight on 6 September, so that day begins at 01:00 local, 04:00 UTC, which is also
    // where the 5th ends.
    const Case cases[] = {
        {"Europe/Berlin", "2026-03-29", "2026-03-29", utcInstant(2026, 3, 28, 23),
         utcInstant(2026, 3, 29, 22)},
        {"Europe/Berlin", "2026-10-25", "2026-10-25", utcInstant(2026, 10, 24, 22),
         utcInstant(2026, 10, 25, 23)},
        {"Europe/Berlin", "2026-03-28", "2026-03-30", utcInstant(2026, 3, 27, 23),
         utcInstant(2026, 3, 30, 22)},
        {"America/New_York", "2026-03-01", "2026-03-31", utcInstant(2026, 3, 1, 5),
         utcInstant(2026, 4, 1, 4)},
        {"America/Santiago", "2026-09-06", "2026-09-06", utcInstant(2026, 9, 6, 4),
         utcInstant(2026, 9, 7, 3)},
        {"America/Santiago", "2026-09-05", "2026-09-05", utcInstant(2026, 9, 5, 4),
         utcInstant(2026, 9, 6, 4)},
    };
    for (const auto& c : cases) {
        // The calendar is a temporary that is gone after this statement, so start and end must be
        // settled while the range is built.
        DayRange range(c.from, std::string(c.to), calendarIn(c.zone));
        EXPECT_EQ(range.start, c.start) << c.zone << " " << c.from;
        EXPECT_EQ(range.end, c.end) << c.zone << " " << c.to;
    }
}

TEST(DayRange, RefusesADayTheZoneSkips) {
    // Samoa moved across the date line: 30 December 2011 never happened there.
    LocalCalendar apia = calendarIn("Pacific/Apia");
    // A well-formed date that the zone left out gets the same error as one that exists nowhere.
    EXPECT_EQ(rangeRefusal("2011-12-30", std::nullopt, apia).kind(), DayRangeError::Case::badDay);
    DayRange before("2011-12-29", std::nullopt, apia);
    DayRange after("2011-12-31", std::nullopt, apia);
    // The 29th ends where the 31st begins, so the skipped day leaves neither a gap nor an overlap.
    EXPECT_EQ(before.end, after.start);
}

TEST(DayRangeError, Sentences) {
    EXPECT_STREQ(DayRangeError::badDay("2026-3-14").what(),
                 "\"2026-3-14\" is not a calendar day; use YYYY-MM-DD (e.g. 2026-03-14).");
    EXPECT_STREQ(DayRangeError::reversed("2026-03-15", "2026-03-14").what(),
                 "The range is reversed: from 2026-03-15 is after to 2026-03-14.");
    EXPECT_STREQ(DayRangeError::tooLong(367).what(), "The range covers 367 days; ask for 366 or fewer.");
}

TEST(DayRangeError, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(DayRangeError::badDay("x"), DayRangeError::badDay("x"));
    EXPECT_NE(DayRangeError::badDay("x"), DayRangeError::badDay("y"));
    // The two errors share their first day, so the second has to be compared as well.
    EXPECT_NE(DayRangeError::reversed("a", "b"), DayRangeError::reversed("a", "c"));
    EXPECT_NE(DayRangeError::tooLong(367), DayRangeError::tooLong(368));
}

/// The overlap rule is the same for both spans.
template <typename Span> void checkOverlapRule(const Span& span) {
    // The expectations fit one rule: something overlaps when it begins before the end and finishes
    // after the start, with both comparisons strict. That is why zero length counts inside the
    // span but not exactly at its start.
    const Instant start = span.start;
    const Instant end = span.end;
    EXPECT_FALSE(span.overlaps(start - hours{1}, start)) << "ends exactly at the start";
    EXPECT_FALSE(span.overlaps(end, end + hours{1})) << "starts exactly at the end";
    EXPECT_TRUE(span.overlaps(start - hours{5}, start + seconds{1})) << "began before, ends inside";
    EXPECT_TRUE(span.overlaps(end - seconds{1}, end + hours{5})) << "begins inside, ends after";
    EXPECT_TRUE(span.overlaps(start + hours{3}, start + hours{3})) << "zero length inside";
    EXPECT_FALSE(span.overlaps(start, start)) << "zero length at the start";
    EXPECT_TRUE(span.overlaps(start - hours{48}, end + hours{48})) << "covers the span";
    EXPECT_FALSE(span.overlaps(end + hours{1}, end + hours{2})) << "after";
}

TEST(DayRange, OverlapRule) {
    checkOverlapRule(DayRange("2026-03-14", std::nullopt, calendarIn("Europe/Berlin")));
}

TEST(TodayWindow, OverlapRule) {
    // Noon UTC on 14 March lies in the same Berlin day that the DayRange test uses.
    checkOverlapRule(TodayWindow(utcInstant(2026, 3, 14, 12), calendarIn("Europe/Berlin")));
}

TEST(TodayWindow, TheLocalDayThatHoldsTheMoment) {
    LocalCalendar berlin = calendarIn("Europe/Berlin");
    // 23:59:59 and midnight local belong to different days.
    TodayWindow late(utcInstant(2026, 3, 14, 22, 59, 59), berlin);
    TodayWindow midnight(utcInstant(2026, 3, 14, 23), berlin);
    EXPECT_EQ(late.start, utcInstant(2026, 3, 13, 23));
    EXPECT_EQ(late.end, utcInstant(2026, 3, 14, 23));
    EXPECT_EQ(midnight.start, utcInstant(2026, 3, 14, 23));
    EXPECT_NE(late, midnight);

    // The fall-back day is 25 hours long, the spring-forward day 23.
    TodayWindow fallBack(utcInstant(2026, 10, 25, 12), berlin);
    EXPECT_EQ(fallBack.end - fallBack.start, hours{25});
    TodayWindow springForward(utcInstant(2026, 3, 29, 12), berlin);
    EXPECT_EQ(springForward.end - springForward.start, hours{23});

    // Same moment, another zone, another day.
    TodayWindow tokyo(utcInstant(2026, 3, 14, 22, 59, 59), calendarIn("Asia/Tokyo"));
    // In Tokyo, nine hours ahead, the moment is 07:59:59 on 15 March, a day that began at 15:00
    // UTC on the 14th.
    EXPECT_EQ(tokyo.start, utcInstant(2026, 3, 14, 15));
}

} // namespace
} // namespace quorvel
