// Unit conversion of the weather source's measurements, the Linux source and the in-memory double.

#include "Platform/Weather/InMemoryWeatherSource.h"
#include "Platform/Weather/UnavailableWeatherSource.h"

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

TEST(Temperature, ConvertsToCelsius) {
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_DOUBLE_EQ((Temperature{12.34, Temperature::Unit::celsius}.celsius()), 12.34);
    EXPECT_DOUBLE_EQ((Temperature{50, Temperature::Unit::fahrenheit}.celsius()), 10);
    // The two scales meet at this point: (-40 - 32) * 5 / 9 is -40 again, so a wrong offset or
    // factor shows even below zero.
    EXPECT_DOUBLE_EQ((Temperature{-40, Temperature::Unit::fahrenheit}.celsius()), -40);
    EXPECT_DOUBLE_EQ((Temperature{273.15, Temperature::Unit::kelvin}.celsius()), 0);
}

TEST(Speed, ConvertsToKilometresPerHour) {
    EXPECT_DOUBLE_EQ((Speed{12.5, Speed::Unit::kilometersPerHour}.kilometersPerHour()), 12.5);
    EXPECT_DOUBLE_EQ((Speed{10, Speed::Unit::metersPerSecond}.kilometersPerHour()), 36);
    // A mile is 1.609344 km and a knot 1.852 km/h, both exact by definition, so the expected
    // values carry no rounding of their own.
    EXPECT_DOUBLE_EQ((Speed{10, Speed::Unit::milesPerHour}.kilometersPerHour()), 16.09344);
    EXPECT_DOUBLE_EQ((Speed{10, Speed::Unit::knots}.kilometersPerHour()), 18.52);
}

TEST(UnavailableWeatherSource, RefusesEveryQuery) {
    UnavailableWeatherSource source;
    std::optional<WeatherSource::Outcome> outcome;
    source.weather(51.5, -0.1, [&](WeatherSource::Outcome answer) { outcome = answer; });
    // The outcome is read right after the call, with no waiting, so the callback has to run before
    // `weather` returns.
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<WeatherSourceError>(*outcome));
    EXPECT_EQ(std::get<WeatherSourceError>(*outcome).localizedDescription, UnavailableWeatherSource::message);
}

TEST(InMemoryWeatherSource, RefusesUntilAnsweredAndRecordsPositions) {
    InMemoryWeatherSource source;
    std::optional<WeatherSource::Outcome> first, second;
    source.weather(1, 2, [&](WeatherSource::Outcome answer) { first = answer; });
    WeatherQueryResult result;
    result.current.conditionDescription = "Clear";
    // The answer is set between the two queries: the first keeps its refusal, the second gets the
    // result, and both positions are recorded, the refused one too.
    source.answer(result);
    source.weather(3, 4, [&](WeatherSource::Outcome answer) { second = answer; });

    ASSERT_TRUE(first && second);
    EXPECT_TRUE(std::holds_alternative<WeatherSourceError>(*first));
    EXPECT_EQ(std::get<WeatherQueryResult>(*second), result);
    EXPECT_EQ(source.queries(), (std::vector<std::pair<double, double>>{{1, 2}, {3, 4}}));
}

} // namespace
} // namespace quorvel::platform
