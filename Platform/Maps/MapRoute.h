// Directions as the map service answers them: routes and their steps.
#pragma once

#include "Platform/Maps/MapItem.h"

#include <string>
#include <vector>

namespace quorvel::platform {

/// How a route is travelled.
enum class TransportType { automobile, walking };

/// A request for directions between two map items.
struct DirectionsRequest {
    MapItem source;
    MapItem destination;
    TransportType transportType = TransportType::automobile;
    bool requestsAlternateRoutes = false;
    bool operator==(const DirectionsRequest&) const = default;
};

/// One turn of a route.
struct MapRouteStep {
    std::string instructions;
    /// Metres.
    double distance = 0;
    bool operator==(const MapRouteStep&) const = default;
};

/// One route the map service calculated.
struct MapRoute {
    /// Metres.
    double distance = 0;
    /// Seconds.
    double expectedTravelTime = 0;
    std::vector<MapRouteStep> steps;
    bool operator==(const MapRoute&) const = default;
};

/// The routes of a directions request, best first.
struct MapDirections {
    std::vector<MapRoute> routes;
    bool operator==(const MapDirections&) const = default;
};

} // namespace quorvel::platform
