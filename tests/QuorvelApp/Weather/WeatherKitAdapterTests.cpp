// The WeatherKit adapter over the in-memory map provider and weather source: resolution, conversions,
// rounding, day labels in this machine's zone, and the two error cases with their texts.

#include "Platform/Maps/InMemoryMapProvider.h"
#include "Platform/Weather/InMemoryWeatherSource.h"
#include "Platform/Weather/UnavailableWeatherSource.h"
#include "QuorvelApp/Weather/WeatherKitAdapter.h"
#include "QuorvelApp/Weather/WeatherService.h"
#include "QuorvelCore/Weather/WeatherAccessError.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using platform::CurrentWeather;
using platform::DayWeather;
using platform::InMemoryMapProvider;
using platform::InMemoryWeatherSource;
using platform::MapItem;
using platform::MapServiceError;
using platform::Speed;
using platform::Temperature;
using platform::WeatherQueryResult;
using platform::WeatherSourceError;

Temperature celsius(double value) {
    return Temperature{value, Temperature::Unit::celsius};
}

// The default coordinates are the ones the weather source is expected to be asked about. Name,
// locality and country are optional because the map provider may leave out any of them.
MapItem placeItem(std::optional<std::string> name, std::optional<std::string> locality,
                  std::optional<std::string> country, double latitude = 51.46, double longitude = -0.14) {
    MapItem item;
    item.name = std::move(name);
    item.placemark.locality = std::move(locality);
    item.placemark.country = std::move(country);
    item.placemark.coordinate = {latitude, longitude};
    return item;
}

// The chance is a fraction from 0 to 1, so the default of 0.2 is reported as 20 percent.
DayWeather dayStarting(Instant start, double chance = 0.2) {
    return DayWeather{start, "Rain", celsius(14.75), celsius(6.5), chance};
}

// Returns the error by value, so that a test can compare it after the catch block has ended.
// Exceptions of other types pass through and fail the test by themselves.
template <typename Call> WeatherAccessError weatherErrorOf(Call call) {
    try {
        call();
    } catch (const WeatherAccessError& error) {
        return error;
    }
    // ADD_FAILURE records the failure and carries on; FAIL would not compile in a function that
    // returns a value. The placeholder returned next only satisfies the return type.
    ADD_FAILURE() << "no WeatherAccessError";
    return WeatherAccessError::lookupFailed("(none)");
}

class WeatherKitAdapterTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryMapProvider> maps = std::make_shared<InMemoryMapProvider>();
    std::shared_ptr<InMemoryWeatherSource> weather = std::make_shared<InMemoryWeatherSource>();
    // The zone is passed as a callable and fixed to London, so the day labels do not depend on the
    // machine that runs the tests.
    WeatherKitAdapter adapter{maps, weather, [] { return *TimeZone::named("Europe/London"); }};
    WeatherQueryResult result;

    void SetUp() override {
        // Two places match, and the second lies at 52, 0, so a query there would reveal that the
        // wrong item had been picked.
        maps->answerSearch("Clapham",
                           std::vector<MapItem>{placeItem("Clapham", "London", "United Kingdom"),
                                                placeItem("Clapham", "Bedford", "United Kingdom", 52, 0)});
        // The time is 09:00 UTC on 14 March 2026. The two temperatures use different units on
        // purpose of conversion: one must pass unchanged and the other must become Celsius.
        result.current = CurrentWeather{instantFromUnixSeconds(1773478800),
                                        "Mostly Cloudy",
                                        celsius(12.34),
                                        Temperature{50, Temperature::Unit::fahrenheit},
                                        0.125,
                                        Speed{5, Speed::Unit::metersPerSecond}};
        // The days start at midnight UTC on 14, 15 and 16 March. London keeps UTC at that time of
        // year, so the labels match these dates.
        for (int i = 0; i < 3; ++i) {
            result.daily.push_back(dayStarting(utcInstant(2026, 3, 14 + i)));
        }
        // Tests that change the result afterwards call answer again, so that the source works from
        // the new values.
        weather->answer(result);
    }
};

TEST_F(WeatherKitAdapterTest, ResolvesByPlainSearchAndAsksAtTheFirstItem) {
    const WeatherReport report = adapter.report("Clapham", 2);
    ASSERT_EQ(maps->searchRequests().size(), 1u);
    // The request holds the text alone; its second member stays empty, so nothing else narrows the
    // search.
    EXPECT_EQ(maps->searchRequests()[0], (platform::LocalSearchRequest{"Clapham", std::nullopt}));
    EXPECT_EQ(weather->queries(), (std::vector<std::pair<double, double>>{{51.46, -0.14}}));
    EXPECT_EQ(report.place, "Clapham, London, United Kingdom");
}

TEST_F(WeatherKitAdapterTest, ConvertsTheCurrentWeather) {
    const WeatherConditions conditions = adapter.report("Clapham", 0).conditions;
    EXPECT_EQ(conditions.asOf, instantFromUnixSeconds(1773478800));
    EXPECT_EQ(conditions.summary, "Mostly Cloudy");
    EXPECT_DOUBLE_EQ(conditions.temperatureCelsius, 12.34);
    // 50 degrees Fahrenheit is (50 - 32) * 5 / 9 = 10 degrees Celsius.
    EXPECT_DOUBLE_EQ(conditions.feelsLikeCelsius, 10);
    // 0.125 is 12.5 percent, and the half rounds up to 13; rounding halves to the even number
    // would give 12.
    EXPECT_EQ(conditions.humidityPercent, 13);
    // 5 metres per second times 3.6 is 18 kilometres per hour.
    EXPECT_DOUBLE_EQ(conditions.windSpeedKph, 18);
}

TEST_F(WeatherKitAdapterTest, KeepsTheFirstDaysAskedFor) {
    // A count of zero or below gives an empty list and not an error, and the report still carries
    // the current conditions.
    EXPECT_TRUE(adapter.report("Clapham", 0).days.empty());
    EXPECT_TRUE(adapter.report("Clapham", -2).days.empty());
    const auto two = adapter.report("Clapham", 2).days;
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], (WeatherDay{"2026-03-14", "Rain", 14.75, 6.5, 20}));
    EXPECT_EQ(two[1].date, "2026-03-15");
    // Asking for more days than the source has gives those it has: here three, not five.
    EXPECT_EQ(adapter.report("Clapham", 5).days.size(), 3u);
}

TEST_F(WeatherKitAdapterTest, RoundsPercentagesHalvesAwayFromZero) {
    result.current.humidity = 0.124;
    // 0.005 is half a percent and must become 1, where rounding to even would give 0. The humidity
    // of 0.124 above is 12.4 percent and goes down to 12.
    result.daily = {dayStarting(utcInstant(2026, 3, 14), 0.005), dayStarting(utcInstant(2026, 3, 15), 0)};
    weather->answer(result);
    const WeatherReport report = adapter.report("Clapham", 2);
    EXPECT_EQ(report.conditions.humidityPercent, 12);
    EXPECT_EQ(report.days[0].precipitationChancePercent, 1);
    EXPECT_EQ(report.days[1].precipitationChancePercent, 0);
}

TEST_F(WeatherKitAdapterTest, LabelsDaysByTheirDateInThisMachinesZone) {
    // Midnight in Tokyo is still the previous afternoon in London.
    result.daily = {dayStarting(utcInstant(2026, 3, 13, 15))};
    weather->answer(result);
    EXPECT_EQ(adapter.report("Clapham", 1).days[0].date, "2026-03-13");

    // Tokyo is nine hours ahead of UTC, so 15:00 UTC on 13 March is 00:00 on 14 March there. The
    // same data thus gets a different label, decided by the adapter's zone alone.
    WeatherKitAdapter inTokyo{maps, weather, [] { return *TimeZone::named("Asia/Tokyo"); }};
    EXPECT_EQ(inTokyo.report("Clapham", 1).days[0].date, "2026-03-14");
}

struct NameCase {
    // The label becomes part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* label;
    MapItem item;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase. With it, a failing case is shown by its label and not as a dump of the struct.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.label;
}

class WeatherKitResolvedName : public ::testing::TestWithParam<NameCase> {};

TEST_P(WeatherKitResolvedName, JoinsDistinctPartsOrFallsBack) {
    // The second argument is the text the user asked for, used when the item offers no part at
    // all.
    EXPECT_EQ(WeatherKitAdapter::resolvedName(GetParam().item, "as asked"), GetParam().expected);
}

// A part equal to one already taken is dropped, so London, London, United Kingdom becomes London,
// United Kingdom. An empty name counts like an absent one and leaves no stray comma.
INSTANTIATE_TEST_SUITE_P(
    Names, WeatherKitResolvedName,
    ::testing::Values(NameCase{"nameIsLocality", placeItem("London", "London", "United Kingdom"),
                               "London, United Kingdom"},
                      NameCase{"allThree", placeItem("Clapham", "London", "United Kingdom"),
                               "Clapham, London, United Kingdom"},
                      NameCase{"emptyName", placeItem("", "Paris", "France"), "Paris, France"},
                      NameCase{"nothing", placeItem(std::nullopt, std::nullopt, std::nullopt), "as asked"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(WeatherKitAdapterTest, APlaceThatFindsNothingIsNoSuchPlaceWithTheTextAsAsked) {
    // No answer was set for this name. The quotes inside it reach the message unescaped, exactly
    // as the user typed them.
    EXPECT_STREQ(weatherErrorOf([&] { adapter.report("Nowhere \"Special\"", 0); }).what(),
                 "There is no weather for a place called \"Nowhere \"Special\"\". Try a fuller name, e.g. "
                 "\"Clapham, London\".");
    // A search that succeeds with no items must end in the same error as one that finds no such
    // place.
    maps->answerSearch("Empty", std::vector<MapItem>{});
    EXPECT_EQ(weatherErrorOf([&] { adapter.report("Empty", 0); }), WeatherAccessError::noSuchPlace("Empty"));
    // The place is resolved first, so neither failed lookup may lead to a weather query.
    EXPECT_TRUE(weather->queries().empty());
}

TEST_F(WeatherKitAdapterTest, OtherMapFailuresCarryTheMapServicesText) {
    // This replaces the answer from SetUp with an error other than "not found", which must keep
    // the map service's own text instead of claiming that the place does not exist.
    maps->answerSearch(
        "Clapham", MapServiceError{MapServiceError::mapKitDomain, MapServiceError::serverFailure, "Busy."});
    EXPECT_EQ(weatherErrorOf([&] { adapter.report("Clapham", 0); }),
              WeatherAccessError::lookupFailed("Busy."));
}

TEST_F(WeatherKitAdapterTest, AWeatherSourceRefusalExplainsTheEntitlement) {
    // The text has no full stop at its end; the adapter adds one before its explanation of the
    // entitlement.
    weather->answer(WeatherSourceError{"The operation couldn't be completed"});
    EXPECT_STREQ(
        weatherErrorOf([&] { adapter.report("Clapham", 3); }).what(),
        "Weather could not be reached: The operation couldn't be completed. If this is a locally built copy "
        "of Quorvel, Apple's WeatherKit refuses it: only builds signed by the paid team carry the "
        "WeatherKit entitlement. Quorvel never calls a third-party weather service, so there is no fallback "
        "source \u2014 every other Quorvel tool still works.");
}

TEST(WeatherKitAdapterOnLinux, SaysThisSystemHasNoWeatherToReach) {
    // The adapter is built with its defaults, not the in-memory providers, and is called through
    // WeatherService, so the error also has to pass through the service unchanged.
    WeatherService service(std::make_shared<WeatherKitAdapter>());
    try {
        service.currentJSON("Clapham");
        FAIL() << "no error";
    } catch (const WeatherAccessError& error) {
        EXPECT_STREQ(error.what(), "Quorvel cannot reach Weather on this system.");
    }
}

// Without a weather source the answer is Weather's own, even where the place search would work.
TEST_F(WeatherKitAdapterTest, AWeatherSourceThisSystemLacksIsWeathersReasonNotThePlaceSearchs) {
    maps->answerSearch("Clapham", std::vector<MapItem>{placeItem("Clapham", "London", "United Kingdom")});
    // No zone is given here, because the report fails before any day needs a label.
    WeatherKitAdapter withoutSource(maps, std::make_shared<platform::UnavailableWeatherSource>());
    EXPECT_EQ(weatherErrorOf([&] { withoutSource.report("Clapham", 1); }), WeatherAccessError::unreachable());
}

} // namespace
} // namespace quorvel
