#include "QuorvelApp/Weather/WeatherService.h"

#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Weather/WeatherResponses.h"

#include <algorithm>

namespace quorvel {

WeatherService::WeatherService(std::shared_ptr<WeatherAdapter> adapter,
                               std::function<TimeZone()> currentTimeZone)
    : adapter_(std::move(adapter))
    , currentTimeZone_(std::move(currentTimeZone)) {}

std::string WeatherService::currentJSON(const std::string& place) {
    const TimeZone zone = currentTimeZone_();
    WeatherReport report = adapter_->report(place, 0);
    const WeatherCurrentResponse response{place, std::move(report.place), zone.identifier(),
                                          std::move(report.conditions)};
    return ResponseEncoding::encode(response, zone);
}

std::string WeatherService::forecastJSON(const std::string& place, std::optional<std::int64_t> days) {
    const std::int64_t requested = days ? std::clamp<std::int64_t>(*days, 1, maximumDays) : defaultDays;
    const TimeZone zone = currentTimeZone_();
    WeatherReport report = adapter_->report(place, requested);
    if (static_cast<std::int64_t>(report.days.size()) > requested) {
        report.days.resize(static_cast<std::size_t>(requested));
    }
    const WeatherForecastResponse response(place, std::move(report.place), zone.identifier(), requested,
                                           std::move(report.days));
    return ResponseEncoding::encode(response, zone);
}

} // namespace quorvel
