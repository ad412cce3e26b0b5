#include "QuorvelApp/Maps/MapsService.h"

#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Maps/MapsResponses.h"

#include <algorithm>

namespace quorvel {

MapsService::MapsService(std::shared_ptr<MapsAdapter> adapter)
    : adapter_(std::move(adapter)) {}

std::string MapsService::placesJSON(const std::string& query, const std::string& near,
                                    std::optional<std::int64_t> limit) {
    const std::int64_t clamped = limit ? std::clamp<std::int64_t>(*limit, 1, maximumLimit) : defaultLimit;
    auto places = adapter_->searchPlaces(query, near, clamped);
    return ResponseEncoding::encode(PlacesResponse(query, near, std::move(places)), TimeZone::current());
}

std::string MapsService::directionsJSON(const std::string& from, const std::string& to,
                                        const std::optional<std::string>& mode) {
    const TravelMode travelMode = TravelMode::parse(mode);
    auto route = adapter_->directions(from, to, travelMode);
    return ResponseEncoding::encode(DirectionsResponse(from, to, travelMode, std::move(route)),
                                    TimeZone::current());
}

} // namespace quorvel
