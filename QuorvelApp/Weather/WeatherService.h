#pragma once

#include "QuorvelApp/Weather/WeatherAdapter.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

/// The JSON layer of `weather_current` and `weather_forecast`. Every answer is written in this machine's time
/// zone, read once per call, whatever the place. Keeps no state between calls; safe to call from several
/// threads at once.
class WeatherService {
public:
    static constexpr std::int64_t defaultDays = 5;
    static constexpr std::int64_t maximumDays = 10;

    /// `currentTimeZone` gives this machine's zone at the time of a call.
    explicit WeatherService(std::shared_ptr<WeatherAdapter> adapter,
                            std::function<TimeZone()> currentTimeZone = &TimeZone::current);

    /// Current conditions; asks the adapter for 0 days.
    std::string currentJSON(const std::string& place);
    /// The forecast; 5 days when `days` is absent, else `days` clamped to 1...10.
    std::string forecastJSON(const std::string& place, std::optional<std::int64_t> days);

    /// Why this system gives no way to reach the app; nothing when it may be reached.
    std::optional<std::string> unreachable() const { return adapter_->unreachable(); }

private:
    std::shared_ptr<WeatherAdapter> adapter_;
    std::function<TimeZone()> currentTimeZone_;
};

} // namespace quorvel
