#pragma once

#include "Platform/Weather/WeatherSource.h"

namespace quorvel::platform {

/// The Linux source: the weather service only answers applications signed with its entitlement, which no
/// build for this system carries, so every query is refused.
class UnavailableWeatherSource final : public WeatherSource {
public:
    static constexpr const char* message =
        "the weather service refused this application: it is not signed with the WeatherKit entitlement";

    bool reachable() const override { return false; }
    void weather(double latitude, double longitude, std::function<void(Outcome)> completion) override;
};

} // namespace quorvel::platform
