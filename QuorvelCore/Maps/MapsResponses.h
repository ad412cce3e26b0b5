// The answers of the maps tools.
#pragma once

#include "QuorvelCore/Maps/PlaceSummary.h"
#include "QuorvelCore/Maps/RouteSummary.h"
#include "QuorvelCore/Maps/TravelMode.h"

#include <cstdint>
#include <vector>

namespace quorvel {

/// The answer of `maps_search_places`.
struct PlacesResponse {
    std::string query;
    std::string near;
    std::int64_t count = 0;
    std::vector<PlaceSummary> places;

    PlacesResponse(std::string query, std::string near, std::vector<PlaceSummary> places);
    void encode(JsonWriter& writer) const;
    static PlacesResponse decode(const nlohmann::json& json);
    bool operator==(const PlacesResponse&) const = default;
};

/// The answer of `maps_directions`.
struct DirectionsResponse {
    std::string from;
    std::string to;
    /// The raw value of the travel mode used.
    std::string mode;
    std::int64_t stepCount = 0;
    RouteSummary route;

    DirectionsResponse(std::string from, std::string to, TravelMode mode, RouteSummary route);
    void encode(JsonWriter& writer) const;
    static DirectionsResponse decode(const nlohmann::json& json);
    bool operator==(const DirectionsResponse&) const = default;
};

} // namespace quorvel
