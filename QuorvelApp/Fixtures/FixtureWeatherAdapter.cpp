/*
 * Looks a place up by its lowercased name in reports that are const once loaded, so calls need no
 * lock. The first match in file order wins, and the answer is copied out of it with the forecast
 * cut to the days asked for.
 */
#include "QuorvelApp/Fixtures/FixtureWeatherAdapter.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"
#include "QuorvelApp/Fixtures/FixtureText.h"
#include "QuorvelCore/Weather/WeatherAccessError.h"

#include <algorithm>

namespace quorvel {

FixtureWeatherAdapter::Record FixtureWeatherAdapter::Record::decode(const nlohmann::json& json) {
    JsonReader r(json, "FixtureWeatherAdapter.Record");
    return Record{r.string("place"), r.strings("aliases"), r.record<WeatherConditions>("conditions"),
                  r.records<WeatherDay>("days")};
}

FixtureWeatherAdapter::FixtureWeatherAdapter(const std::filesystem::path& fixtureDirectory)
    : reports_(loadFixture<std::vector<Record>>(fixtureDirectory, "weather", "weather.json")) {}

WeatherReport FixtureWeatherAdapter::report(const std::string& place, std::int64_t days) {
    const std::string wanted = unicode::lowercased(place);
    for (const Record& record : reports_) {
        // Only the place is lowercased here; aliases are compared as the file holds them.
        if (!FixtureText::same(unicode::lowercased(record.place), wanted) &&
            !FixtureText::listed(record.aliases, wanted)) {
            continue;
        }
        // Negative days become 0 before the cast, since -1 as an unsigned size would select every
        // day. With 5 days stored, 3 gives 3, 9 gives 5 and -1 gives 0.
        const auto count =
            std::min(record.days.size(), static_cast<std::size_t>(std::max<std::int64_t>(days, 0)));
        return WeatherReport{record.place, record.conditions,
                             std::vector<WeatherDay>(record.days.begin(), record.days.begin() + count)};
    }
    throw WeatherAccessError::noSuchPlace(place);
}

} // namespace quorvel
