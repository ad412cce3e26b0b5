#pragma once

#include "QuorvelApp/Weather/WeatherAdapter.h"
#include "QuorvelCore/Encoding/JsonReader.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {

/// The weather adapter of fake runs: the reports of "weather/weather.json", fixed at construction.
class FixtureWeatherAdapter final : public WeatherAdapter {
public:
    /// One place's report as the file holds it.
    struct Record {
        /// Compared in lower case; the name reported back.
        std::string place;
        /// Other names of the place, in lower case.
        std::vector<std::string> aliases;
        WeatherConditions conditions;
        /// The forecast days in the order to report.
        std::vector<WeatherDay> days;

        static Record decode(const nlohmann::json& json);
        bool operator==(const Record&) const = default;
    };

    /// Reads the weather file under `fixtureDirectory`; throws `FixtureError`.
    explicit FixtureWeatherAdapter(const std::filesystem::path& fixtureDirectory);

    /// The first report whose place (in lower case) or one of whose aliases is `place` in lower case, under
    /// the file's own place name, with its first `days` days. `noSuchPlace` with `place` as asked when none
    /// is.
    WeatherReport report(const std::string& place, std::int64_t days) override;

private:
    const std::vector<Record> reports_;
};

} // namespace quorvel
