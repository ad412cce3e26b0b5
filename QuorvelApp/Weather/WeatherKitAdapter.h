#pragma once

#include "Platform/Maps/MapProvider.h"
#include "Platform/Weather/WeatherSource.h"
#include "QuorvelApp/Weather/WeatherAdapter.h"
#include "QuorvelCore/Support/Instant.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

/// The weather adapter over the system's services: the place text is resolved by a map search (first match
/// wins), then the weather source is asked for the current weather and the daily forecast there. Holds no
/// state of its own; every call blocks until both have answered. Fails with `WeatherAccessError`.
class WeatherKitAdapter final : public WeatherAdapter {
public:
    /// Ends the message of every failure of the weather source.
    static constexpr const char* weatherSourceFailureNote =
        ". If this is a locally built copy of Quorvel, Apple's WeatherKit refuses it: only builds signed by "
        "the paid "
        "team carry the WeatherKit entitlement. Quorvel never calls a third-party weather service, so there "
        "is no "
        "fallback source \u2014 every other Quorvel tool still works.";

    /// Over this system's map service and weather source.
    WeatherKitAdapter();
    /// `currentTimeZone` gives the zone in which forecast days are labelled (this machine's, not the
    /// place's).
    WeatherKitAdapter(std::shared_ptr<platform::MapProvider> maps,
                      std::shared_ptr<platform::WeatherSource> weather,
                      std::function<TimeZone()> currentTimeZone = &TimeZone::current);

    /// What the platform object behind it says of this system.
    std::optional<std::string> unreachable() const override;
    WeatherReport report(const std::string& place, std::int64_t days) override;

    /// The report's place name: the item's name, its locality and its country, each once, joined with ", ";
    /// the fallback when none is known.
    static std::string resolvedName(const platform::MapItem& item, const std::string& fallback);
    static WeatherConditions conditions(const platform::CurrentWeather& current);
    /// One forecast day, labelled with the calendar date of its start in `zone`.
    static WeatherDay day(const platform::DayWeather& forecastDay, const TimeZone& zone);

private:
    platform::MapItem resolve(const std::string& place);

    std::shared_ptr<platform::MapProvider> maps_;
    std::shared_ptr<platform::WeatherSource> weather_;
    std::function<TimeZone()> currentTimeZone_;
};

} // namespace quorvel
