// The maps tools' JSON layer over a recording adapter: limit clamps, travel-mode parsing before any request,
// texts echoed as received and adapter errors passed unchanged.

#include "QuorvelApp/Maps/MapsService.h"
#include "QuorvelCore/Maps/MapsAccessError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace quorvel {
namespace {

using nlohmann::json;

// Stands in for the maps behind MapsService. Each call notes its limit or mode before it can
// throw, so a test can tell that a request was made even when it failed. A call that does not fail
// answers with whatever the test put in places or route.
class RecordingMapsAdapter final : public MapsAdapter {
public:
    std::vector<std::int64_t> limits;
    std::vector<TravelMode> modes;
    std::vector<PlaceSummary> places;
    RouteSummary route;
    // While set, searches and directions alike throw a copy of it, and it takes precedence over
    // routeless.
    std::optional<MapsAccessError> failure;
    /// The modes that have no route between any two places.
    std::vector<TravelMode> routeless;

    std::vector<PlaceSummary> searchPlaces(const std::string&, const std::string&,
                                           std::int64_t limit) override {
        limits.push_back(limit);
        if (failure) {
            throw *failure;
        }
        return places;
    }
    RouteSummary directions(const std::string& from, const std::string& to, TravelMode mode) override {
        modes.push_back(mode);
        if (failure) {
            throw *failure;
        }
        // The error is built from the texts exactly as the service handed them over, so a test can
        // compare the whole message.
        if (std::find(routeless.begin(), routeless.end(), mode) != routeless.end()) {
            throw MapsAccessError::noRoute(from, to, mode);
        }
        return route;
    }
};

// An empty asked is a call without a limit; passed is the limit the adapter must then see.
struct LimitCase {
    std::optional<std::int64_t> asked;
    std::int64_t passed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LimitCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << (c.asked ? std::to_string(*c.asked) : std::string("absent"));
}

class MapsServiceLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MapsServiceLimit, IsTenWhenAbsentElseClampedToOneThroughTwentyFive) {
    auto adapter = std::make_shared<RecordingMapsAdapter>();
    MapsService(adapter).placesJSON("coffee", "Soho", GetParam().asked);
    // Comparing the whole vector also checks that the adapter was asked exactly once. The braces
    // make a vector holding that one value; parentheses would make one of that many zeros.
    EXPECT_EQ(adapter->limits, std::vector<std::int64_t>{GetParam().passed});
}

// The values sit on both sides of each bound: 0 becomes 1 and 1 stays, 25 stays and 26 becomes 25.
// INT64_MAX also shows that the limit is clamped at full width: cut to 32 bits it would be -1 and
// come out as 1, not 25.
INSTANTIATE_TEST_SUITE_P(Limits, MapsServiceLimit,
                         ::testing::Values(LimitCase{std::nullopt, 10}, LimitCase{0, 1}, LimitCase{-3, 1},
                                           LimitCase{1, 1}, LimitCase{7, 7}, LimitCase{25, 25},
                                           LimitCase{26, 25}, LimitCase{1000, 25}, LimitCase{INT64_MIN, 1},
                                           LimitCase{INT64_MAX, 25}));

TEST(MapsService, PlacesEchoTheTextsAsReceived) {
    auto adapter = std::make_shared<RecordingMapsAdapter>();
    adapter->places = {PlaceSummary{.name = "Bar Italia", .latitude = 51.5136, .longitude = -0.1318}};
    const json answer = json::parse(MapsService(adapter).placesJSON(" Espresso ", "soho, LONDON", 3));
    EXPECT_EQ(answer["query"], " Espresso ");
    EXPECT_EQ(answer["near"], "soho, LONDON");
    EXPECT_EQ(answer["count"], 1);
    EXPECT_EQ(answer["places"][0]["name"], "Bar Italia");
    // Compared exactly, so the coordinate must survive being written as text and parsed again
    // without losing a digit.
    EXPECT_EQ(answer["places"][0]["latitude"], 51.5136);
}

TEST(MapsService, AnEmptyListIsCountZero) {
    auto adapter = std::make_shared<RecordingMapsAdapter>();
    const json answer = json::parse(MapsService(adapter).placesJSON("q", "n", std::nullopt));
    EXPECT_EQ(answer["count"], 0);
    // An empty array does not equal null, so the key must hold a list even when nothing was found.
    EXPECT_EQ(answer["places"], json::array());
}

// The parsed mode is expected twice: as the one the adapter gets and, through its rawValue, as the
// text in the answer.
struct ModeCase {
    std::optional<std::string> asked;
    TravelMode parsed;
};

void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << (c.asked ? "\"" + *c.asked + "\"" : std::string("absent"));
}

class MapsServiceMode : public ::testing::TestWithParam<ModeCase> {};

// Unlike the places' texts, the mode is not echoed: a request for "WALKING" is answered with the
// rawValue of TravelMode::walking.
TEST_P(MapsServiceMode, ParsesLeniently) {
    auto adapter = std::make_shared<RecordingMapsAdapter>();
    const json answer = json::parse(MapsService(adapter).directionsJSON("A", "B", GetParam().asked));
    EXPECT_EQ(adapter->modes, std::vector<TravelMode>{GetParam().parsed});
    EXPECT_EQ(answer["mode"], std::string(GetParam().parsed.rawValue()));
}

// An absent mode and an empty one both mean driving, and letter case does not matter.
INSTANTIATE_TEST_SUITE_P(Modes, MapsServiceMode,
                         ::testing::Values(ModeCase{std::nullopt, TravelMode::driving},
                                           ModeCase{"", TravelMode::driving},
                                           ModeCase{"WALKING", TravelMode::walking},
                                           ModeCase{"Walking", TravelMode::walking},
                                           ModeCase{"Driving", TravelMode::driving}));

// Leniency ends at letter case: a leading space, a shortened word or another means of travel is
// refused, not trimmed or guessed at.
TEST(MapsService, AnUnknownModeFailsBeforeAnyMapRequest) {
    auto adapter = std::make_shared<RecordingMapsAdapter>();
    MapsService service(adapter);
    for (const char* mode : {"Bicycle", " walking", "walk", "car", "transit"}) {
        try {
            service.directionsJSON("A", "B", std::string(mode));
            // ADD_FAILURE lets the loop go on to the remaining modes, where FAIL would leave the
            // test.
            ADD_FAILURE() << mode << " was accepted";
        } catch (const TravelModeError& error) {
            EXPECT_EQ(error.raw(), mode);
        }
    }
    // Nothing recorded after five refusals shows that the mode is parsed before the adapter is
    // called.
    EXPECT_TRUE(adapter->modes.empty());
    try {
        service.directionsJSON("A", "B", std::string("Car"));
        ADD_FAILURE() << "Car was accepted";
    } catch (const TravelModeError& error) {
        // The message quotes the mode as it was typed, with its capital, although matching ignores
        // case.
        EXPECT_STREQ(error.what(), "\"Car\" is not a travel mode; use \"driving\" or \"walking\".");
    }
}

// The answer keeps two sets of names apart: from and to are the caller's words, while the route's
// origin and destination are what the adapter found. Here "kings x" and "King's Cross" must both
// appear.
TEST(MapsService, DirectionsCarryTheTextsAndTheRoute) {
    auto adapter = std::make_shared<RecordingMapsAdapter>();
    adapter->route.origin.name = "King's Cross";
    adapter->route.destination.name = "Euston";
    adapter->route.distanceMeters = 900;
    adapter->route.steps = {RouteStep{"Head west", 900}};
    const json answer = json::parse(MapsService(adapter).directionsJSON("kings x", "euston", "walking"));
    EXPECT_EQ(answer["from"], "kings x");
    EXPECT_EQ(answer["to"], "euston");
    EXPECT_EQ(answer["stepCount"], 1);
    EXPECT_EQ(answer["route"]["origin"]["name"], "King's Cross");
    EXPECT_EQ(answer["route"]["distanceMeters"], 900);
}

// When the mode asked for has no route, the service tries the other one, but only to word its
// error. A route found that way is not returned in place of the one asked for.
TEST(MapsService, NoRouteOfTheModeAskedNamesTheModesThatHaveOne) {
    struct Case {
        std::optional<std::string> mode;
        std::vector<TravelMode> routeless;
        std::string error;
        // The modes the adapter must be asked for, in order. The first is the one the error has to
        // be about.
        std::vector<TravelMode> asked;
    };
    // In the first case the absent mode becomes driving, which throws noRoute; walking then
    // succeeds, and the error names walking as the way to ask again. In the last case both throw,
    // so the message offers nothing.
    const Case cases[] = {
        {std::nullopt,
         {TravelMode::driving},
         "Maps has no driving route from \"Home\" to \"Quillon Street Market\"; it has a walking route: ask "
         "with \"mode\": \"walking\".",
         {TravelMode::driving, TravelMode::walking}},
        {"walking",
         {TravelMode::walking},
         "Maps has no walking route from \"Home\" to \"Quillon Street Market\"; it has a driving route: ask "
         "with \"mode\": \"driving\".",
         {TravelMode::walking, TravelMode::driving}},
        {"driving",
         {TravelMode::driving, TravelMode::walking},
         "Maps has no driving route from \"Home\" to \"Quillon Street Market\", and no route by any other "
         "mode "
         "either.",
         {TravelMode::driving, TravelMode::walking}},
    };
    for (const Case& c : cases) {
        auto adapter = std::make_shared<RecordingMapsAdapter>();
        adapter->routeless = c.routeless;
        try {
            MapsService(adapter).directionsJSON("Home", "Quillon Street Market", c.mode);
            ADD_FAILURE() << "no error";
        } catch (const MapsAccessError& error) {
            EXPECT_EQ(error.what(), c.error);
            // The first and last cases expect the same driving error here although their texts
            // differ, so equality does not take in the sentence about other modes.
            EXPECT_EQ(error, MapsAccessError::noRoute("Home", "Quillon Street Market", c.asked.front()));
        }
        EXPECT_EQ(adapter->modes, c.asked);
    }
}

TEST(MapsService, AdapterErrorsPassUnchanged) {
    auto adapter = std::make_shared<RecordingMapsAdapter>();
    adapter->failure = MapsAccessError::searchFailed("The network is down.");
    MapsService service(adapter);
    try {
        service.directionsJSON("A", "B", "walking");
        FAIL() << "no error";
    } catch (const MapsAccessError& error) {
        EXPECT_EQ(error, MapsAccessError::searchFailed("The network is down."));
        // A failed search is not a missing route: the other mode must not be tried, so one request
        // is recorded, not two.
        EXPECT_EQ(adapter->modes, std::vector<TravelMode>{TravelMode::walking});
    }
    // The service shares this adapter, so the new failure applies to its next call.
    adapter->failure = MapsAccessError::noSuchPlace("Soho");
    try {
        service.placesJSON("q", "Soho", 5);
        FAIL() << "no error";
    } catch (const MapsAccessError& error) {
        EXPECT_EQ(error, MapsAccessError::noSuchPlace("Soho"));
    }
}

} // namespace
} // namespace quorvel
