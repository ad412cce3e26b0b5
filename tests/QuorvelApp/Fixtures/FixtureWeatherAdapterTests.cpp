/*
 * Checks an adapter that answers weather queries from a JSON fixture file of reports, each with a
 * place, aliases, current conditions and a run of days. Two helpers build the JSON, and the
 * fixture class writes three reports whose names overlap on purpose. The tests then ask by place
 * and number of days, and check which report is chosen, how many days come back and under which
 * name. Unknown places and incomplete files must end in errors that name the place or the file.
 */
#include "QuorvelApp/Fixtures/FixtureWeatherAdapter.h"

#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelApp/Fixtures/TemporaryFixtureFolder.h"
#include "QuorvelCore/Weather/WeatherAccessError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;
using testing::TemporaryFixtureFolder;

// Only the date and the high vary, which is enough to tell one day from another in the checks.
json day(const std::string& date, double high) {
    return json{{"date", date},
                {"summary", "Showers"},
                {"highCelsius", high},
                {"lowCelsius", 4.5},
                {"precipitationChancePercent", 60}};
}

// Builds one report with consecutive days from 2026-03-11, the highs rising from 10 by one a day.
// For days = 3 the dates end at 2026-03-13 with a high of 12. The day is made by adding a digit to
// "2026-03-1", so days must stay at 9 or below to give real dates.
json report(const std::string& place, json aliases, double temperature, int days) {
    json list = json::array();
    for (int d = 0; d < days; ++d) {
        list.push_back(day("2026-03-1" + std::to_string(d + 1), 10 + d));
    }
    return json{{"place", place},
                {"aliases", std::move(aliases)},
                {"conditions",
                 {{"asOf", "2026-03-11T09:00:00Z"},
                  {"summary", "Light rain"},
                  {"temperatureCelsius", temperature},
                  {"feelsLikeCelsius", temperature - 2},
                  {"humidityPercent", 81},
                  {"windSpeedKph", 17.5}}},
                {"days", std::move(list)}};
}

class FixtureWeatherAdapterTest : public ::testing::Test {
protected:
    FixtureWeatherAdapterTest() {
        // The third report, london, differs from the first only in case and has other figures, so
        // a test can tell which of the two answered. Big Smoke is the one alias with capitals.
        folder.write(
            "weather", "weather.json",
            json::array({report("London", json::array({"home", "london, uk", "Big Smoke"}), 9.5, 5),
                         report("Lisbon", json::array(), 16.0, 2), report("london", json::array(), 1.0, 1)}));
    }

    TemporaryFixtureFolder folder;
};

TEST_F(FixtureWeatherAdapterTest, FirstDaysOfTheFirstMatchingReport) {
    FixtureWeatherAdapter adapter(folder.path());
    // Both London and london match when case is ignored. The first has 9.5 degrees and five days,
    // the last 1.0 and one day, so the values below show that the earlier report wins.
    const WeatherReport london = adapter.report("LONDON", 3);
    EXPECT_EQ(london.place, "London");
    // The helper sets the felt temperature two degrees below the real one: 9.5 gives 7.5.
    EXPECT_EQ(london.conditions,
              (WeatherConditions{utcInstant(2026, 3, 11, 9), "Light rain", 9.5, 7.5, 81, 17.5}));
    ASSERT_EQ(london.days.size(), 3u);
    EXPECT_EQ(london.days[0], (WeatherDay{"2026-03-11", "Showers", 10, 4.5, 60}));
    EXPECT_EQ(london.days[2].date, "2026-03-13");
}

TEST_F(FixtureWeatherAdapterTest, DayCounts) {
    FixtureWeatherAdapter adapter(folder.path());
    EXPECT_TRUE(adapter.report("Lisbon", 0).days.empty());
    // Lisbon has two days, so asking for ten gives those two without an error or padding; asking
    // for none gives an empty list.
    EXPECT_EQ(adapter.report("Lisbon", 10).days.size(), 2u);
    EXPECT_EQ(adapter.report("Lisbon", 2).days.size(), 2u);
}

TEST_F(FixtureWeatherAdapterTest, AliasesAnswerUnderTheFilesPlaceName) {
    FixtureWeatherAdapter adapter(folder.path());
    // The place asked for is put in lower case before it is compared with the aliases, so Home
    // finds the alias home. The answer carries the report's own place name, not the alias.
    EXPECT_EQ(adapter.report("Home", 0).place, "London");
    EXPECT_EQ(adapter.report("London, UK", 0).place, "London");
}

TEST_F(FixtureWeatherAdapterTest, UnknownPlaceFailsWithThePlaceAsAsked) {
    FixtureWeatherAdapter adapter(folder.path());
    // An alias written with capitals in the file never matches.
    for (const std::string place : {"Big Smoke", "Atlantis", ""}) {
        try {
            adapter.report(place, 3);
            ADD_FAILURE() << place;
        } catch (const WeatherAccessError& error) {
            // The error keeps the place exactly as it was asked for, capitals included, even when
            // it is empty.
            EXPECT_EQ(error, WeatherAccessError::noSuchPlace(place));
            EXPECT_EQ(std::string(error.what()), "There is no weather for a place called \"" + place +
                                                     "\". Try a fuller name, e.g. \"Clapham, London\".");
        }
    }
}

TEST(FixtureWeatherAdapterLoadTest, ReportWithoutAliasesIsUnreadable) {
    TemporaryFixtureFolder folder;
    // Starts from a complete report and takes out one key, so the lack of aliases is the only
    // possible cause. Lisbon above shows that an empty array is accepted.
    json broken = report("X", json::array(), 1, 1);
    broken.erase("aliases");
    const auto file = folder.write("weather", "weather.json", json::array({broken}));
    try {
        FixtureWeatherAdapter adapter(folder.path());
        FAIL();
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.path(), file.string());
        EXPECT_THAT(error.underlying(), ::testing::HasSubstr("\"aliases\" is missing"));
    }
}

} // namespace
} // namespace quorvel
