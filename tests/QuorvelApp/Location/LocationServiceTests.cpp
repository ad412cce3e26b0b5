// The location tool's JSON layer: the zone read once, before the adapter, for both the identifier and the
// timestamp; no "place" key without a place; errors passed unchanged.

#include "QuorvelApp/Location/LocationService.h"
#include "QuorvelCore/Location/LocationAccessError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace quorvel {
namespace {

using nlohmann::json;

class ScriptedLocationAdapter final : public LocationAdapter {
public:
    // Has no default, so a test must set it before the service asks: calling an empty
    // std::function throws std::bad_function_call.
    std::function<LocationFix()> answer;
    LocationFix currentLocation() override { return answer(); }
};

TEST(LocationService, ReadsTheZoneOnceBeforeAskingTheAdapter) {
    auto adapter = std::make_shared<ScriptedLocationAdapter>();
    int zoneReads = 0;
    // Starts at -1 so that a failure tells two cases apart: -1 if the adapter was never asked, 0
    // if it was asked before the zone was read.
    int zoneReadsWhenAsked = -1;
    adapter->answer = [&] {
        zoneReadsWhenAsked = zoneReads;
        return LocationFix{59.9139, 10.7522, 20, "Oslo, Norway", instantFromUnixSeconds(1773478800)};
    };
    LocationService service(adapter, [&] {
        ++zoneReads;
        // A second read would return Tokyo, so an identifier or timestamp taken from a later read
        // would fail the checks below.
        return *TimeZone::named(zoneReads == 1 ? "America/New_York" : "Asia/Tokyo");
    });

    const std::string text = service.currentJSON();
    EXPECT_EQ(zoneReads, 1);
    EXPECT_EQ(zoneReadsWhenAsked, 1);
    const json answer = json::parse(text);
    EXPECT_EQ(answer["timezone"], "America/New_York");
    // 1773478800 is 09:00 UTC on that day, and New York is then on daylight time, four hours
    // behind.
    EXPECT_EQ(answer["fix"]["timestamp"], "2026-03-14T05:00:00-04:00");
    EXPECT_EQ(answer["fix"]["latitude"], 59.9139);
    EXPECT_EQ(answer["fix"]["accuracyMeters"], 20);
    EXPECT_EQ(answer["fix"]["place"], "Oslo, Norway");
}

TEST(LocationService, AFixWithoutAPlaceHasNoPlaceKey) {
    auto adapter = std::make_shared<ScriptedLocationAdapter>();
    adapter->answer = [] { return LocationFix{1, 2, 0, std::nullopt, instantFromUnixSeconds(0)}; };
    const json answer = json::parse(LocationService(adapter, &TimeZone::utc).currentJSON());
    EXPECT_FALSE(answer["fix"].contains("place"));
    EXPECT_EQ(answer["fix"]["timestamp"], "1970-01-01T00:00:00Z");
}

TEST(LocationService, AdapterErrorsPassUnchanged) {
    auto adapter = std::make_shared<ScriptedLocationAdapter>();
    // The return type is spelled out because a body that only throws deduces void, which
    // std::function<LocationFix()> does not accept.
    adapter->answer = []() -> LocationFix { throw LocationAccessError::timedOut(15); };
    try {
        LocationService(adapter).currentJSON();
        FAIL() << "no error";
    } catch (const LocationAccessError& error) {
        EXPECT_EQ(error, LocationAccessError::timedOut(15));
    }
}

} // namespace
} // namespace quorvel
