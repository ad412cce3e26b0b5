#pragma once

#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Encoding/JsonWriter.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

/// Current conditions at a place. Temperatures and wind are not rounded.
struct WeatherConditions {
    Instant asOf;
    std::string summary;
    double temperatureCelsius = 0;
    double feelsLikeCelsius = 0;
    std::int64_t humidityPercent = 0;
    double windSpeedKph = 0;

    void encode(JsonWriter& writer) const;
    static WeatherConditions decode(const nlohmann::json& json);
    bool operator==(const WeatherConditions&) const = default;
};

/// One day of a daily forecast; `date` is "yyyy-MM-dd" text.
struct WeatherDay {
    std::string date;
    std::string summary;
    double highCelsius = 0;
    double lowCelsius = 0;
    std::int64_t precipitationChancePercent = 0;

    void encode(JsonWriter& writer) const;
    static WeatherDay decode(const nlohmann::json& json);
    bool operator==(const WeatherDay&) const = default;
};

/// What a weather adapter returns for one place: its resolved name, current conditions and forecast days.
struct WeatherReport {
    std::string place;
    WeatherConditions conditions;
    std::vector<WeatherDay> days;

    void encode(JsonWriter& writer) const;
    static WeatherReport decode(const nlohmann::json& json);
    bool operator==(const WeatherReport&) const = default;
};

} // namespace quorvel
