// The system's weather source: conditions now and by day at one place.
#pragma once

#include "Platform/Weather/WeatherMeasurement.h"
#include "QuorvelCore/Support/Instant.h"

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::platform {

/// The weather now at one place.
struct CurrentWeather {
    Instant date;
    /// The weather source's own short text for the condition.
    std::string conditionDescription;
    Temperature temperature;
    Temperature apparentTemperature;
    /// A fraction from 0 to 1.
    double humidity = 0;
    Speed windSpeed;
    bool operator==(const CurrentWeather&) const = default;
};

/// One day of a daily forecast.
struct DayWeather {
    /// The instant at which the day begins at the place.
    Instant date;
    std::string conditionDescription;
    Temperature highTemperature;
    Temperature lowTemperature;
    /// A fraction from 0 to 1.
    double precipitationChance = 0;
    bool operator==(const DayWeather&) const = default;
};

/// The answer to one query: the current weather and the daily forecast, earliest day first.
struct WeatherQueryResult {
    CurrentWeather current;
    std::vector<DayWeather> daily;
    bool operator==(const WeatherQueryResult&) const = default;
};

/// A failure of the weather source, with its text as the system words it.
struct WeatherSourceError {
    std::string localizedDescription;
    bool operator==(const WeatherSourceError&) const = default;
};

/// The platform's weather service (WeatherKit on the Mac). Callable from any thread.
class WeatherSource {
public:
    using Outcome = std::variant<WeatherQueryResult, WeatherSourceError>;

    virtual ~WeatherSource() = default;

    /// Whether this system has a weather service at all; false only where it has none: then nothing
    /// can be granted, read or saved. Callable from any thread.
    virtual bool reachable() const { return true; }

    /// Asks for the current weather and the daily forecast at a position, in one query. `completion` is
    /// called exactly once, on a thread of the source's choosing (possibly the calling one, possibly after
    /// this call returns).
    virtual void weather(double latitude, double longitude, std::function<void(Outcome)> completion) = 0;
};

} // namespace quorvel::platform
