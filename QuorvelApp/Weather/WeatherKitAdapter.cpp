#include "QuorvelApp/Weather/WeatherKitAdapter.h"

#include "Platform/Maps/UnavailableMapProvider.h"
#include "Platform/Weather/UnavailableWeatherSource.h"
#include "QuorvelApp/Maps/AwaitCompletion.h"
#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Location/PlaceName.h"
#include "QuorvelCore/Maps/WholeNumber.h"
#include "QuorvelCore/Weather/WeatherAccessError.h"

#include <algorithm>

namespace quorvel {

using platform::MapProvider;
using platform::MapServiceError;
using platform::WeatherSource;

WeatherKitAdapter::WeatherKitAdapter()
    : WeatherKitAdapter(std::make_shared<platform::UnavailableMapProvider>(),
                        std::make_shared<platform::UnavailableWeatherSource>()) {}

WeatherKitAdapter::WeatherKitAdapter(std::shared_ptr<platform::MapProvider> maps,
                                     std::shared_ptr<platform::WeatherSource> weather,
                                     std::function<TimeZone()> currentTimeZone)
    : maps_(std::move(maps))
    , weather_(std::move(weather))
    , currentTimeZone_(std::move(currentTimeZone)) {}

platform::MapItem WeatherKitAdapter::resolve(const std::string& place) {
    const platform::LocalSearchRequest request{place, std::nullopt};
    auto outcome = awaitCompletion<MapProvider::SearchOutcome>(
        [&](std::function<void(MapProvider::SearchOutcome)> done) {
            maps_->search(request, std::move(done));
        });
    if (const auto* error = std::get_if<MapServiceError>(&outcome)) {
        if (error->is(MapServiceError::placemarkNotFound)) {
            throw WeatherAccessError::noSuchPlace(place);
        }
        throw WeatherAccessError::lookupFailed(error->localizedDescription);
    }
    auto& items = std::get<std::vector<platform::MapItem>>(outcome);
    if (items.empty()) {
        throw WeatherAccessError::noSuchPlace(place);
    }
    return std::move(items.front());
}

std::string WeatherKitAdapter::resolvedName(const platform::MapItem& item, const std::string& fallback) {
    return PlaceName::joined({item.name, item.placemark.locality, item.placemark.country}).value_or(fallback);
}

WeatherConditions WeatherKitAdapter::conditions(const platform::CurrentWeather& current) {
    return WeatherConditions{
        .asOf = current.date,
        .summary = current.conditionDescription,
        .temperatureCelsius = current.temperature.celsius(),
        .feelsLikeCelsius = current.apparentTemperature.celsius(),
        .humidityPercent = WholeNumber::percent(current.humidity),
        .windSpeedKph = current.windSpeed.kilometersPerHour(),
    };
}

WeatherDay WeatherKitAdapter::day(const platform::DayWeather& forecastDay, const TimeZone& zone) {
    return WeatherDay{
        .date = ResponseEncoding::dayString(forecastDay.date, zone),
        .summary = forecastDay.conditionDescription,
        .highCelsius = forecastDay.highTemperature.celsius(),
        .lowCelsius = forecastDay.lowTemperature.celsius(),
        .precipitationChancePercent = WholeNumber::percent(forecastDay.precipitationChance),
    };
}

WeatherReport WeatherKitAdapter::report(const std::string& place, std::int64_t days) {
    // Without a weather source, or without the place search that finds where to ask, nothing can answer.
    if (!weather_->reachable() || !maps_->reachable()) {
        throw WeatherAccessError::unreachable();
    }
    const platform::MapItem item = resolve(place);
    const platform::MapCoordinate at = item.placemark.coordinate;
    auto outcome =
        awaitCompletion<WeatherSource::Outcome>([&](std::function<void(WeatherSource::Outcome)> done) {
            weather_->weather(at.latitude, at.longitude, std::move(done));
        });
    if (const auto* error = std::get_if<platform::WeatherSourceError>(&outcome)) {
        throw WeatherAccessError::lookupFailed(error->localizedDescription + weatherSourceFailureNote);
    }
    const auto& answer = std::get<platform::WeatherQueryResult>(outcome);

    WeatherReport report{resolvedName(item, place), conditions(answer.current), {}};
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(days, 0));
    const std::size_t kept = std::min(wanted, answer.daily.size());
    if (kept > 0) {
        const TimeZone zone = currentTimeZone_();
        for (std::size_t i = 0; i < kept; ++i) {
            report.days.push_back(day(answer.daily[i], zone));
        }
    }
    return report;
}

std::optional<std::string> WeatherKitAdapter::unreachable() const {
    if (weather_->reachable() && maps_->reachable()) {
        return std::nullopt;
    }
    return WeatherAccessError::unreachable().what();
}

} // namespace quorvel
