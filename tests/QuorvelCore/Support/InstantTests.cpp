#include "QuorvelCore/Support/Instant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvel {
namespace {

TEST(CurrentInstant, IsTheSystemClockToTheMicrosecond) {
    const auto before = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    const Instant now = currentInstant();
    const auto after = std::chrono::system_clock::now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(Iso8601, ParsesInternetDateTimes) {
    struct Case {
        const char* text;
        Instant expected;
    };
    const Case cases[] = {
        {"2026-03-14T09:00:00Z", utcInstant(2026, 3, 14, 9, 0, 0)},
        {"2026-03-14T09:00:00+01:00", utcInstant(2026, 3, 14, 8, 0, 0)},
        {"2026-03-14T09:00:00-05:30", utcInstant(2026, 3, 14, 14, 30, 0)},
        {"2024-02-29T23:59:59+00:00", utcInstant(2024, 2, 29, 23, 59, 59)},
        {"2026-01-01T00:30:00+01:00", utcInstant(2025, 12, 31, 23, 30, 0)},
    };
    for (const auto& c : cases) {
        auto parsed = iso8601::parse(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(Iso8601, RefusesEverythingElse) {
    for (const char* text :
         {"", "2026-03-14", "2026-03-14T09:00:00", "2026-03-14T09:00:00.000Z", "2026-03-14 09:00:00Z",
          "2026-03-14T09:00Z", "2026-03-14T09:00:00+0100", "2026-03-14T09:00:00+01", "2026-02-30T09:00:00Z",
          "2026-13-01T09:00:00Z", "2026-03-14T24:00:00Z", "2026-03-14T09:60:00Z", "2026-03-14T09:00:60Z",
          "2026-03-14T09:00:00z", "2026-03-14T09:00:00Z ", " 2026-03-14T09:00:00Z",
          "2026-03-14T09:00:00+24:00", "+2026-03-14T09:00:00Z", "2026-3-14T09:00:00Z"}) {
        EXPECT_FALSE(iso8601::parse(text).has_value()) << text;
    }
}

TEST(Iso8601, ReadsOnlyInstantsOfTheYearsOneTo9999InUtc) {
    struct Case {
        const char* text;
        std::optional<Instant> expected;
    };
    const Case cases[] = {
        {"0001-01-01T00:00:00Z", utcInstant(1, 1, 1)},
        {"9999-12-31T23:59:59Z", utcInstant(9999, 12, 31, 23, 59, 59)},
        {"0001-01-01T00:59:00-01:00", utcInstant(1, 1, 1, 1, 59)},
        {"9999-12-31T23:59:00+23:30", utcInstant(9999, 12, 31, 0, 29)},
        // 10000-01-01T23:29:00Z and 0000-12-31T23:00:00Z: a year the writer cannot write in four digits.
        {"9999-12-31T23:59:00-23:30", std::nullopt},
        {"9999-12-31T23:00:00-01:00", std::nullopt},
        {"0001-01-01T00:00:00+01:00", std::nullopt},
        {"0000-12-31T23:59:59Z", std::nullopt},
        {"0000-06-01T12:00:00+05:00", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iso8601::parse(c.text), c.expected) << c.text;
    }
}

TEST(Iso8601, WritableMeansAYearFromOneTo9999BothInUtcAndWhereWritten) {
    const auto tokyo = TimeZone::named("Asia/Tokyo");
    const auto nineEast = TimeZone::named("Etc/GMT-9");
    const auto fiveWest = TimeZone::named("Etc/GMT+5");
    ASSERT_TRUE(tokyo && nineEast && fiveWest);
    struct Case {
        Instant instant;
        const TimeZone& zone;
        bool writable;
        const char* written;
    };
    const TimeZone utc = TimeZone::utc();
    const Case cases[] = {
        {utcInstant(9999, 12, 31, 14, 59, 59), *tokyo, true, "9999-12-31T23:59:59+09:00"},
        {utcInstant(9999, 12, 31, 15), *tokyo, false, "10000-01-01T00:00:00+09:00"},
        {utcInstant(1, 1, 1, 5), *fiveWest, true, "0001-01-01T00:00:00-05:00"},
        {utcInstant(1, 1, 1, 4, 59, 59), *fiveWest, false, "0000-12-31T23:59:59-05:00"},
        {utcInstant(10000, 1, 1, 2), *fiveWest, false, "9999-12-31T21:00:00-05:00"},
        {utcInstant(0, 12, 31, 23), *nineEast, false, "0001-01-01T08:00:00+09:00"},
        {utcInstant(10000, 1, 1), utc, false, "10000-01-01T00:00:00Z"},
        {utcInstant(2026, 3, 14), utc, true, "2026-03-14T00:00:00Z"},
    };
    for (const Case& c : cases) {
        const std::string written = iso8601::format(c.instant, c.zone);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(iso8601::writable(c.instant, c.zone), c.writable) << written;
        if (c.writable) {
            EXPECT_EQ(iso8601::parse(written), c.instant) << written;
        }
    }
}

TEST(Iso8601, FormatRoundTripsWholeSeconds) {
    auto paris = TimeZone::named("Europe/Paris");
    ASSERT_TRUE(paris);
    Instant instant = utcInstant(2026, 10, 25, 0, 59, 59);
    EXPECT_EQ(iso8601::format(instant, *paris), "2026-10-25T02:59:59+02:00");
    EXPECT_EQ(iso8601::format(instant + std::chrono::seconds{1}, *paris), "2026-10-25T02:00:00+01:00");
    EXPECT_EQ(iso8601::parse(iso8601::format(instant, *paris)), instant);
}

TEST(TimeZone, NamedZonesAndTheCurrentOne) {
    EXPECT_FALSE(TimeZone::named("Mars/Olympus").has_value());
    EXPECT_FALSE(TimeZone::named("").has_value());
    EXPECT_EQ(TimeZone::utc().offsetSeconds(utcInstant(2026, 1, 1)), 0);

    const char* saved = std::getenv("TZ");
    std::string savedValue = saved ? saved : "";
    setenv("TZ", "Asia/Tokyo", 1);
    EXPECT_EQ(TimeZone::current().identifier(), "Asia/Tokyo");
    setenv("TZ", ":Europe/Berlin", 1);
    EXPECT_EQ(TimeZone::current().identifier(), "Europe/Berlin");
    if (saved) {
        setenv("TZ", savedValue.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
}

} // namespace
} // namespace quorvel
