// The MapKit adapter over the in-memory map provider: what it asks the map service, in which order, and how
// it turns items, routes and failures into places, route summaries and MapsAccessError.

#include "Platform/Maps/InMemoryMapProvider.h"
#include "QuorvelApp/Maps/MapKitMapsAdapter.h"
#include "QuorvelApp/Maps/MapsService.h"
#include "QuorvelCore/Maps/MapsAccessError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using platform::DirectionsRequest;
using platform::InMemoryMapProvider;
using platform::LocalSearchRequest;
using platform::MapDirections;
using platform::MapItem;
using platform::MapRegion;
using platform::MapRoute;
using platform::MapRouteStep;
using platform::MapServiceError;
using platform::TransportType;

// Sets only the name and the coordinate; every other field keeps its default, so a test can add
// just the ones it checks.
MapItem item(const std::string& name, double latitude, double longitude) {
    MapItem made;
    made.name = name;
    made.placemark.coordinate = {latitude, longitude};
    return made;
}

// An error in the map service's own domain. The domain matters as well as the code, because the
// adapter reads a code's meaning only together with it.
MapServiceError mapKitError(std::int64_t code, std::string text) {
    return MapServiceError{MapServiceError::mapKitDomain, code, std::move(text)};
}

// Returns the error so that a test can compare it whole or read its text. If the call throws
// nothing, the test is marked as failed but goes on with a placeholder error; other exception
// types are not caught.
template <typename Call> MapsAccessError mapsErrorOf(Call call) {
    try {
        call();
    } catch (const MapsAccessError& error) {
        return error;
    }
    ADD_FAILURE() << "no MapsAccessError";
    return MapsAccessError::searchFailed("(none)");
}

class MapKitMapsAdapterTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryMapProvider> provider = std::make_shared<InMemoryMapProvider>();
    MapKitMapsAdapter adapter{provider};

    // The search texts in the order they were sent, for tests that care about order and not about
    // regions.
    std::vector<std::string> searchedTexts() const {
        std::vector<std::string> texts;
        for (const auto& request : provider->searchRequests()) {
            texts.push_back(request.naturalLanguageQuery);
        }
        return texts;
    }
};

TEST_F(MapKitMapsAdapterTest, PlaceSearchResolvesNearThenSearchesTheQueryAroundIt) {
    // Two places match "Soho". The first one is taken, so the region checked below is centred on
    // 51.5136, -0.1365 and not on New York.
    provider->answerSearch("Soho",
                           std::vector<MapItem>{item("Soho", 51.5136, -0.1365), item("Soho NYC", 40.7, -74)});
    provider->answerSearch("coffee", std::vector<MapItem>{item("A", 1, 1), item("B", 2, 2), item("C", 3, 3)});

    const auto places = adapter.searchPlaces("coffee", "Soho", 2);

    const auto requests = provider->searchRequests();
    ASSERT_EQ(requests.size(), 2u);
    // The text for the surroundings is searched without a region; the query then follows, bound to
    // 3000 by 3000 around the place found.
    EXPECT_EQ(requests[0], (LocalSearchRequest{"Soho", std::nullopt}));
    EXPECT_EQ(requests[1], (LocalSearchRequest{"coffee", MapRegion{{51.5136, -0.1365}, 3000, 3000}}));
    // Three matches come back and the limit of 2 keeps the first two, in the service's order.
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].name, "A");
    EXPECT_EQ(places[1].name, "B");
}

TEST_F(MapKitMapsAdapterTest, PlaceSearchKeepsAllWhenFewerThanTheLimit) {
    provider->answerSearch("Soho", std::vector<MapItem>{item("Soho", 1, 2)});
    provider->answerSearch("tea", std::vector<MapItem>{item("A", 1, 1)});
    EXPECT_EQ(adapter.searchPlaces("tea", "Soho", 25).size(), 1u);
    // An empty list that the service returns as a success gives an empty result for the query.
    // Only the "near" text must find something.
    provider->answerSearch("tea", std::vector<MapItem>{});
    EXPECT_TRUE(adapter.searchPlaces("tea", "Soho", 25).empty());
}

TEST_F(MapKitMapsAdapterTest, ANearTextThatFindsNothingIsBlamedAndTheQueryNeverSearched) {
    // No answer is set for "Atlantis". The error names that text, and the single search recorded
    // shows that "coffee" was never sent.
    const auto error = mapsErrorOf([&] { adapter.searchPlaces("coffee", "Atlantis", 10); });
    EXPECT_EQ(error, MapsAccessError::noSuchPlace("Atlantis"));
    EXPECT_EQ(searchedTexts(), std::vector<std::string>{"Atlantis"});

    // A successful answer with no items is treated like the failure above, since either way there
    // is no place to search around.
    provider->answerSearch("Atlantis", std::vector<MapItem>{});
    EXPECT_EQ(mapsErrorOf([&] { adapter.searchPlaces("coffee", "Atlantis", 10); }),
              MapsAccessError::noSuchPlace("Atlantis"));
}

TEST_F(MapKitMapsAdapterTest, AQueryWithNoMatchesNearAKnownPlaceBlamesTheQuery) {
    provider->answerSearch("Soho", std::vector<MapItem>{item("Soho", 1, 2)});
    // "Soho" resolves and the query has no answer set, so the error has to name the query and not
    // the place.
    const auto error = mapsErrorOf([&] { adapter.searchPlaces("unicorn stables", "Soho", 10); });
    EXPECT_STREQ(error.what(),
                 "Maps could not find anywhere called \"unicorn stables\". Try a fuller name, e.g. "
                 "\"Borough Market, London\".");
}

TEST_F(MapKitMapsAdapterTest, OtherSearchFailuresCarryTheServiceText) {
    // Any failure other than "nothing found" keeps the service's own text, and so does not claim
    // that the place is unknown.
    provider->answerSearch("Soho", mapKitError(MapServiceError::serverFailure, "The server is busy."));
    EXPECT_EQ(mapsErrorOf([&] { adapter.searchPlaces("q", "Soho", 10); }),
              MapsAccessError::searchFailed("The server is busy."));
    // Code 4 of another domain is not the map service's "nothing found".
    provider->answerSearch("Soho", MapServiceError{"NSURLErrorDomain", 4, "offline"});
    EXPECT_EQ(mapsErrorOf([&] { adapter.searchPlaces("q", "Soho", 10); }),
              MapsAccessError::searchFailed("offline"));
}

TEST(MapKitMapsAdapterPlace, CopiesTheItemsFields) {
    MapItem full = item("Borough Market", 51.5055, -0.0910);
    full.pointOfInterestCategory = "MKPOICategoryFoodMarket";
    full.placemark.title = "8 Southwark St, London SE1 1TL, England";
    full.phoneNumber = "+44 20 7407 1002";
    full.url = "https://boroughmarket.org.uk/";
    EXPECT_EQ(
        MapKitMapsAdapter::place(full),
        (PlaceSummary{"Borough Market", "MKPOICategoryFoodMarket", "8 Southwark St, London SE1 1TL, England",
                      51.5055, -0.0910, "+44 20 7407 1002", "https://boroughmarket.org.uk/"}));
    // Fields the item lacks stay empty in the summary instead of being filled with some default
    // text.
    EXPECT_EQ(MapKitMapsAdapter::place(item("Bare", 1, 2)), (PlaceSummary{"Bare", {}, {}, 1, 2, {}, {}}));
}

TEST(MapKitMapsAdapterPlace, NameFallsBackOnlyWhenMissing) {
    // The name is chosen in three steps: the item's own, then the placemark's, then "Unnamed
    // place".
    MapItem fromPlacemark;
    fromPlacemark.placemark.name = "10 Downing St";
    EXPECT_EQ(MapKitMapsAdapter::place(fromPlacemark).name, "10 Downing St");
    EXPECT_EQ(MapKitMapsAdapter::place(MapItem{}).name, "Unnamed place");
    MapItem empty;
    // An empty name is still a name. The fallback applies only when none is set, so the
    // placemark's is not used.
    empty.name = "";
    empty.placemark.name = "ignored";
    EXPECT_EQ(MapKitMapsAdapter::place(empty).name, "");
}

// Sets up both ends of a route for the tests below. "kings x" has two matches, so a test can tell
// that the first one is used.
class MapKitDirectionsTest : public MapKitMapsAdapterTest {
protected:
    void SetUp() override {
        MapItem from = item("King's Cross", 51.53, -0.12);
        from.placemark.title = "Euston Rd, London N1 9AL";
        provider->answerSearch("kings x", std::vector<MapItem>{from, item("Other", 0, 0)});
        provider->answerSearch("euston", std::vector<MapItem>{item("Euston", 51.528, -0.133)});
    }
};

TEST_F(MapKitDirectionsTest, RoundsAndDropsEmptyInstructions) {
    // Halves round up: 1234.5 becomes 1235, 0.5 becomes 1 and 100.5 becomes 101. The step with no
    // text is dropped, and only the first of the two routes is used.
    provider->answerDirections(MapDirections{{
        MapRoute{1234.5,
                 0.5,
                 {MapRouteStep{"", 0}, MapRouteStep{"Turn left", 100.5}, MapRouteStep{"Arrive", 1134}}},
        MapRoute{1, 1, {}},
    }});
    const RouteSummary route = adapter.directions("kings x", "euston", TravelMode::driving);

    EXPECT_EQ(route.distanceMeters, 1235);
    EXPECT_EQ(route.expectedTravelSeconds, 1);
    EXPECT_EQ(route.steps, (std::vector<RouteStep>{{"Turn left", 101}, {"Arrive", 1134}}));
    // The ends are described by the places found, not by the texts typed in: "kings x" comes back
    // as "King's Cross" with its address.
    EXPECT_EQ(route.origin.name, "King's Cross");
    EXPECT_EQ(route.origin.address, "Euston Rd, London N1 9AL");
    EXPECT_EQ(route.destination.name, "Euston");
}

TEST_F(MapKitDirectionsTest, RoundsDownBelowTheHalf) {
    // Just below the half the values go down: 1234.49 to 1234 and 59.4 to 59. A route without
    // steps is still a valid answer.
    provider->answerDirections(MapDirections{{MapRoute{1234.49, 59.4, {}}}});
    const RouteSummary route = adapter.directions("kings x", "euston", TravelMode::driving);
    EXPECT_EQ(route.distanceMeters, 1234);
    EXPECT_EQ(route.expectedTravelSeconds, 59);
    EXPECT_TRUE(route.steps.empty());
}

TEST_F(MapKitDirectionsTest, AsksForOneRouteOfTheModeBetweenTheFirstMatches) {
    provider->answerDirections(MapDirections{{MapRoute{}}});
    adapter.directions("kings x", "euston", TravelMode::walking);
    adapter.directions("kings x", "euston", TravelMode::driving);

    // The start is searched before the destination, and the second call repeats both searches, so
    // no place is remembered between calls.
    EXPECT_EQ(searchedTexts(), (std::vector<std::string>{"kings x", "euston", "kings x", "euston"}));
    const auto requests = provider->directionsRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].source.name, "King's Cross");
    EXPECT_EQ(requests[0].destination.name, "Euston");
    // The travel mode is translated for the service: walking stays walking and driving becomes
    // `automobile`.
    EXPECT_EQ(requests[0].transportType, TransportType::walking);
    EXPECT_FALSE(requests[0].requestsAlternateRoutes);
    EXPECT_EQ(requests[1].transportType, TransportType::automobile);
}

TEST_F(MapKitDirectionsTest, AFromThatFindsNothingIsBlamedBeforeToIsSearched) {
    // Neither end can be found, but the error names the start, because it is resolved first and
    // its failure ends the call.
    const auto error =
        mapsErrorOf([&] { adapter.directions("nowhere", "also nowhere", TravelMode::driving); });
    EXPECT_EQ(error, MapsAccessError::noSuchPlace("nowhere"));
    EXPECT_EQ(searchedTexts(), std::vector<std::string>{"nowhere"});
    EXPECT_EQ(mapsErrorOf([&] { adapter.directions("kings x", "nowhere", TravelMode::driving); }),
              MapsAccessError::noSuchPlace("nowhere"));
    // A route is requested only when both ends are known, so neither of these two calls got that
    // far.
    EXPECT_TRUE(provider->directionsRequests().empty());
}

TEST_F(MapKitDirectionsTest, NoRouteFromTheServiceOrAnEmptyAnswer) {
    // No answer set: the provider reports directionsNotFound.
    EXPECT_STREQ(mapsErrorOf([&] { adapter.directions("kings x", "euston", TravelMode::walking); }).what(),
                 "Maps has no walking route from \"kings x\" to \"euston\".");
    // A successful answer holding no routes must end in the same error as the service's "not
    // found". The error repeats the caller's texts, not the names of the places.
    provider->answerDirections(MapDirections{});
    EXPECT_EQ(mapsErrorOf([&] { adapter.directions("kings x", "euston", TravelMode::driving); }),
              MapsAccessError::noRoute("kings x", "euston", TravelMode::driving));
    // Being throttled says nothing about whether a route exists, so it is reported as a failed
    // search with the service's text.
    provider->answerDirections(mapKitError(MapServiceError::loadingThrottled, "Too many requests."));
    EXPECT_EQ(mapsErrorOf([&] { adapter.directions("kings x", "euston", TravelMode::driving); }),
              MapsAccessError::searchFailed("Too many requests."));
}

TEST_F(MapKitDirectionsTest, WaitsForCompletionsDeliveredOnAnotherThread) {
    // From here the provider delivers its answers later, not during the request. The adapter's
    // calls still return results directly, so each has to wait for its completion, for failures as
    // well as successes.
    provider->setCompletesLater(true);
    provider->answerDirections(MapDirections{{MapRoute{10, 20, {}}}});
    EXPECT_EQ(adapter.directions("kings x", "euston", TravelMode::driving).distanceMeters, 10);
    EXPECT_EQ(mapsErrorOf([&] { adapter.searchPlaces("q", "nowhere", 1); }),
              MapsAccessError::noSuchPlace("nowhere"));
}

TEST(MapKitMapsAdapterOnLinux, SaysThisSystemHasNoMapsToReach) {
    // Built without a provider, unlike in the fixture, so the calls below depend on what the
    // system itself offers.
    MapKitMapsAdapter adapter; // the system's map service
    EXPECT_EQ(mapsErrorOf([&] { adapter.searchPlaces("coffee", "Soho", 5); }),
              MapsAccessError::unreachable());
    EXPECT_EQ(mapsErrorOf([&] { adapter.directions("Soho", "Bank", TravelMode::walking); }),
              MapsAccessError::unreachable());
    // The service must let the adapter's error through with its type and text intact, because that
    // text is what the caller gets to see.
    MapsService service(std::make_shared<MapKitMapsAdapter>());
    try {
        service.placesJSON("coffee", "Soho", std::nullopt);
        FAIL() << "no error";
    } catch (const MapsAccessError& error) {
        EXPECT_STREQ(error.what(), "Quorvel cannot reach Maps on this system.");
    }
}

} // namespace
} // namespace quorvel
