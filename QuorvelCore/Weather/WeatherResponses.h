// The answers of the weather tools.
#pragma once

#include "QuorvelCore/Weather/WeatherReport.h"

namespace quorvel {

/// The answer of `weather_current`.
struct WeatherCurrentResponse {
    std::string requestedPlace;
    std::string place;
    std::string timezone;
    WeatherConditions conditions;

    void encode(JsonWriter& writer) const;
    static WeatherCurrentResponse decode(const nlohmann::json& json);
    bool operator==(const WeatherCurrentResponse&) const = default;
};

/// The answer of `weather_forecast`.
struct WeatherForecastResponse {
    std::string requestedPlace;
    std::string place;
    std::string timezone;
    std::int64_t requestedDays = 0;
    std::int64_t count = 0;
    std::vector<WeatherDay> days;

    WeatherForecastResponse(std::string requestedPlace, std::string place, std::string timezone,
                            std::int64_t requestedDays, std::vector<WeatherDay> days);
    void encode(JsonWriter& writer) const;
    static WeatherForecastResponse decode(const nlohmann::json& json);
    bool operator==(const WeatherForecastResponse&) const = default;
};

} // namespace quorvel
