// The Linux map provider and the in-memory double the maps and weather adapter tests drive.

#include "Platform/Maps/InMemoryMapProvider.h"
#include "Platform/Maps/UnavailableMapProvider.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace quorvel::platform {
namespace {

// Bounds the wait so that a completion that is late shows up as a failed expectation. get() moves
// the result out, so a future can be passed here once.
template <typename Outcome> Outcome waitFor(std::future<Outcome>& future) {
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
}

TEST(UnavailableMapProvider, EverySearchAndRouteFailsAsUnavailable) {
    UnavailableMapProvider provider;
    std::optional<MapProvider::SearchOutcome> search;
    provider.search({"coffee", std::nullopt}, [&](MapProvider::SearchOutcome outcome) { search = outcome; });
    // Checked straight after the call with no waiting: this provider completes before search()
    // returns, which also keeps the captured local valid.
    ASSERT_TRUE(search);
    // get_if yields null when the outcome holds items instead of an error, so the next line can
    // fail cleanly before the pointer is used.
    const auto* error = std::get_if<MapServiceError>(&*search);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription, "map search and directions are not available on this system");
    // Not the "nothing found" code: the adapters must not blame the user's place name.
    EXPECT_FALSE(error->is(MapServiceError::placemarkNotFound));

    std::optional<MapProvider::DirectionsOutcome> route;
    provider.calculateDirections({}, [&](MapProvider::DirectionsOutcome outcome) { route = outcome; });
    ASSERT_TRUE(route);
    // Asserted first because std::get below would throw on the other alternative.
    ASSERT_TRUE(std::holds_alternative<MapServiceError>(*route));
    EXPECT_FALSE(std::get<MapServiceError>(*route).is(MapServiceError::directionsNotFound));
}

TEST(MapServiceError, IsMatchesOnlyTheMapServiceDomain) {
    EXPECT_TRUE(
        (MapServiceError{MapServiceError::mapKitDomain, 4, ""}.is(MapServiceError::placemarkNotFound)));
    // Code 4 is the placemark code in the first check, yet under another domain it must not match;
    // the number alone decides nothing.
    EXPECT_FALSE((MapServiceError{"NSURLErrorDomain", 4, ""}.is(MapServiceError::placemarkNotFound)));
    EXPECT_FALSE(
        (MapServiceError{MapServiceError::mapKitDomain, 5, ""}.is(MapServiceError::placemarkNotFound)));
}

TEST(InMemoryMapProvider, AnswersKnownQueriesAndReportsUnknownOnesAsNotFound) {
    InMemoryMapProvider provider;
    MapItem pier;
    pier.name = "Pier";
    // The answer is stored under the exact query text: "pier" finds it, while "Pier" below differs
    // in case and counts as unknown.
    provider.answerSearch("pier", std::vector<MapItem>{pier});

    std::optional<MapProvider::SearchOutcome> known, unknown;
    provider.search({"pier", std::nullopt}, [&](MapProvider::SearchOutcome outcome) { known = outcome; });
    // The region makes this request differ from the first one, so the recorded requests can be
    // told apart.
    provider.search({"Pier", MapRegion{{1, 2}, 3, 4}},
                    [&](MapProvider::SearchOutcome outcome) { unknown = outcome; });

    ASSERT_TRUE(known && unknown);
    EXPECT_EQ(std::get<std::vector<MapItem>>(*known), std::vector<MapItem>{pier});
    EXPECT_TRUE(std::get<MapServiceError>(*unknown).is(MapServiceError::placemarkNotFound));
    // Both searches are recorded, the one that found nothing included. The size is asserted before
    // index 1 is used.
    ASSERT_EQ(provider.searchRequests().size(), 2u);
    EXPECT_EQ(provider.searchRequests()[1].region, (MapRegion{{1, 2}, 3, 4}));
}

TEST(InMemoryMapProvider, DirectionsWithoutAnAnswerAreNotFound) {
    InMemoryMapProvider provider;
    std::optional<MapProvider::DirectionsOutcome> route;
    // No answer was set beforehand, so the provider falls back to the not-found error but still
    // records the request with its transport type.
    provider.calculateDirections({.transportType = TransportType::walking},
                                 [&](MapProvider::DirectionsOutcome outcome) { route = outcome; });
    ASSERT_TRUE(route);
    EXPECT_TRUE(std::get<MapServiceError>(*route).is(MapServiceError::directionsNotFound));
    ASSERT_EQ(provider.directionsRequests().size(), 1u);
    EXPECT_EQ(provider.directionsRequests()[0].transportType, TransportType::walking);
}

TEST(InMemoryMapProvider, CompletesOnAThreadOfItsOwnWhenAsked) {
    InMemoryMapProvider provider;
    // Without this the provider completes inside the call, as the searches above show, and the ids
    // compared at the end would be equal.
    provider.setCompletesLater(true);
    provider.answerDirections(MapDirections{{MapRoute{10, 20, {}}}});
    // The completion runs on another thread, so the promise both carries the id across and lets
    // the test wait for it.
    std::promise<std::thread::id> completedOn;
    auto future = completedOn.get_future();
    provider.calculateDirections(
        {}, [&](MapProvider::DirectionsOutcome) { completedOn.set_value(std::this_thread::get_id()); });
    // waitFor() returns once the completion has run, so the promise it captured by reference is
    // still alive at that time.
    EXPECT_NE(waitFor(future), std::this_thread::get_id());
}

} // namespace
} // namespace quorvel::platform
