#pragma once

#include "Platform/Weather/WeatherSource.h"

#include <mutex>
#include <optional>
#include <vector>

namespace quorvel::platform {

/// Test double: answers every query with the one set outcome (an unset source refuses, as a build without the
/// entitlement is refused) and records the positions asked for. Completes on the calling thread.
class InMemoryWeatherSource final : public WeatherSource {
public:
    static constexpr const char* refusal =
        "The operation couldn't be completed. (WeatherKit authorization failed.)";

    void answer(Outcome outcome);
    std::vector<std::pair<double, double>> queries() const;

    void weather(double latitude, double longitude, std::function<void(Outcome)> completion) override;

private:
    mutable std::mutex mutex_;
    std::optional<Outcome> outcome_;
    std::vector<std::pair<double, double>> queries_;
};

} // namespace quorvel::platform
