/*
 * Turns tool arguments into adapter calls and the results into JSON in the current time zone. When
 * a route is missing, the directions path asks the adapter again for each other mode before it
 * reports the refusal.
 */
#include "QuorvelApp/Maps/MapsService.h"

#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Maps/MapsAccessError.h"
#include "QuorvelCore/Maps/MapsResponses.h"

#include <algorithm>

namespace quorvel {

MapsService::MapsService(std::shared_ptr<MapsAdapter> adapter)
    : adapter_(std::move(adapter)) {}

std::string MapsService::placesJSON(const std::string& query, const std::string& near,
                                    std::optional<std::int64_t> limit) {
    // A limit of 0 or -3 becomes 1 and 60 becomes 25, which keeps the adapter within its range of
    // 1 to 25.
    const std::int64_t clamped = limit ? std::clamp<std::int64_t>(*limit, 1, maximumLimit) : defaultLimit;
    auto places = adapter_->searchPlaces(query, near, clamped);
    return ResponseEncoding::encode(PlacesResponse(query, near, std::move(places)), TimeZone::current());
}

std::vector<TravelMode> MapsService::otherModesWithARoute(const std::string& from, const std::string& to,
                                                          TravelMode asked) {
    std::vector<TravelMode> modes;
    for (const TravelMode mode : TravelMode::allCases()) {
        if (mode == asked) {
            continue;
        }
        try {
            // The route itself is thrown away; returning without `noRoute` is what counts. Any
            // other failure ends the whole probe and reaches the caller in place of the refusal.
            adapter_->directions(from, to, mode);
            modes.push_back(mode);
        } catch (const MapsAccessError& error) {
            if (error.kind() != MapsAccessCase::noRoute) {
                throw;
            }
        }
    }
    return modes;
}

std::string MapsService::directionsJSON(const std::string& from, const std::string& to,
                                        const std::optional<std::string>& mode) {
    const TravelMode travelMode = TravelMode::parse(mode);
    std::optional<RouteSummary> route;
    try {
        route = adapter_->directions(from, to, travelMode);
    } catch (const MapsAccessError& error) {
        if (error.kind() != MapsAccessCase::noRoute) {
            throw;
        }
        throw MapsAccessError::noRoute(from, to, travelMode, otherModesWithARoute(from, to, travelMode));
    }
    // Every path through the catch above throws, so `route` holds a value here.
    return ResponseEncoding::encode(DirectionsResponse(from, to, travelMode, std::move(*route)),
                                    TimeZone::current());
}

} // namespace quorvel
