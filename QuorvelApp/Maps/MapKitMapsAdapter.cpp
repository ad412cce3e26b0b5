/*
 * Answers place searches and route requests by name, blocking on a provider that reports through
 * completion handlers. Both operations first check that the provider is reachable, then turn names
 * into map items through `resolve`, then send the request built from those items. Provider errors
 * leave as `MapsAccessError`, and `place` turns map items into the records callers get.
 */
#include "QuorvelApp/Maps/MapKitMapsAdapter.h"

#include "Platform/Maps/UnavailableMapProvider.h"
#include "QuorvelApp/Maps/AwaitCompletion.h"
#include "QuorvelCore/Maps/MapsAccessError.h"
#include "QuorvelCore/Maps/WholeNumber.h"

namespace quorvel {

using platform::MapProvider;
using platform::MapServiceError;

MapKitMapsAdapter::MapKitMapsAdapter()
    : MapKitMapsAdapter(std::make_shared<platform::UnavailableMapProvider>()) {}

MapKitMapsAdapter::MapKitMapsAdapter(std::shared_ptr<platform::MapProvider> provider)
    : provider_(std::move(provider)) {}

// `failedPlace` is the name a not-found error carries: `resolve` passes the name it looks up,
// `searchPlaces` the query.
std::vector<platform::MapItem> MapKitMapsAdapter::search(const platform::LocalSearchRequest& request,
                                                         const std::string& failedPlace) {
    // The provider has to call `done` on every path, since the calling thread waits without a time
    // limit.
    auto outcome = awaitCompletion<MapProvider::SearchOutcome>(
        [&](std::function<void(MapProvider::SearchOutcome)> done) {
            provider_->search(request, std::move(done));
        });
    if (const auto* error = std::get_if<MapServiceError>(&outcome)) {
        if (error->is(MapServiceError::placemarkNotFound)) {
            throw MapsAccessError::noSuchPlace(failedPlace);
        }
        throw MapsAccessError::searchFailed(error->localizedDescription);
    }
    return std::get<std::vector<platform::MapItem>>(std::move(outcome));
}

void MapKitMapsAdapter::ensureReachable() const {
    if (!provider_->reachable()) {
        throw MapsAccessError::unreachable();
    }
}

// Searches with no region, so a name is matched without regard to any other place; an empty answer
// counts as not found, just like `placemarkNotFound`.
platform::MapItem MapKitMapsAdapter::resolve(const std::string& name) {
    auto items = search(platform::LocalSearchRequest{name, std::nullopt}, name);
    if (items.empty()) {
        throw MapsAccessError::noSuchPlace(name);
    }
    return std::move(items.front());
}

PlaceSummary MapKitMapsAdapter::place(const platform::MapItem& item) {
    return PlaceSummary{
        .name = item.name.value_or(item.placemark.name.value_or(unnamedPlace)),
        .category = item.pointOfInterestCategory,
        .address = item.placemark.title,
        .latitude = item.placemark.coordinate.latitude,
        .longitude = item.placemark.coordinate.longitude,
        .phone = item.phoneNumber,
        .url = item.url,
    };
}

std::vector<PlaceSummary> MapKitMapsAdapter::searchPlaces(const std::string& query, const std::string& near,
                                                          std::int64_t limit) {
    ensureReachable();
    const platform::MapItem anchor = resolve(near);
    const platform::LocalSearchRequest request{
        query, platform::MapRegion{anchor.placemark.coordinate, searchSpanMeters, searchSpanMeters}};
    // No match here gives an empty list, unless the provider reports `placemarkNotFound`, which
    // throws `noSuchPlace` with the query.
    const auto items = search(request, query);
    std::vector<PlaceSummary> places;
    for (const auto& item : items) {
        // Tested before each push: with a limit of 10 and 14 items, the loop stops at the
        // eleventh; a limit of 0 would give none.
        if (static_cast<std::int64_t>(places.size()) >= limit) {
            break;
        }
        places.push_back(place(item));
    }
    return places;
}

RouteSummary MapKitMapsAdapter::directions(const std::string& from, const std::string& to, TravelMode mode) {
    ensureReachable();
    // The origin is resolved first, so when neither name is found the error names `from`.
    const platform::MapItem source = resolve(from);
    const platform::MapItem destination = resolve(to);
    const platform::DirectionsRequest request{
        source, destination,
        mode == TravelMode::walking ? platform::TransportType::walking : platform::TransportType::automobile,
        false};
    auto outcome = awaitCompletion<MapProvider::DirectionsOutcome>(
        [&](std::function<void(MapProvider::DirectionsOutcome)> done) {
            provider_->calculateDirections(request, std::move(done));
        });
    if (const auto* error = std::get_if<MapServiceError>(&outcome)) {
        if (error->is(MapServiceError::directionsNotFound)) {
            throw MapsAccessError::noRoute(from, to, mode);
        }
        throw MapsAccessError::searchFailed(error->localizedDescription);
    }
    const auto& routes = std::get<platform::MapDirections>(outcome).routes;
    // A missing route can arrive as a `directionsNotFound` error or as an empty list; both must
    // give `noRoute`, the kind `MapsService` catches to try other modes.
    if (routes.empty()) {
        throw MapsAccessError::noRoute(from, to, mode);
    }
    const platform::MapRoute& route = routes.front();
    RouteSummary summary{
        .origin = place(source),
        .destination = place(destination),
        .distanceMeters = WholeNumber::rounded(route.distance),
        .expectedTravelSeconds = WholeNumber::rounded(route.expectedTravelTime),
        .steps = {},
    };
    // Steps without instructions are dropped along with their distance, so the steps may add up to
    // less than `distanceMeters`.
    for (const auto& step : route.steps) {
        if (!step.instructions.empty()) {
            summary.steps.push_back(RouteStep{step.instructions, WholeNumber::rounded(step.distance)});
        }
    }
    return summary;
}

std::optional<std::string> MapKitMapsAdapter::unreachable() const {
    if (provider_->reachable()) {
        return std::nullopt;
    }
    return MapsAccessError::unreachable().what();
}

} // namespace quorvel
