// One route and its instructions, as every maps adapter reports them.
#pragma once

#include "QuorvelCore/Maps/PlaceSummary.h"

#include <cstdint>
#include <vector>

namespace quorvel {

/// One instruction of a route.
struct RouteStep {
    std::string instruction;
    std::int64_t distanceMeters = 0;

    void encode(JsonWriter& writer) const;
    static RouteStep decode(const nlohmann::json& json);
    bool operator==(const RouteStep&) const = default;
};

/// One route with its turn list in route order.
struct RouteSummary {
    PlaceSummary origin;
    PlaceSummary destination;
    std::int64_t distanceMeters = 0;
    std::int64_t expectedTravelSeconds = 0;
    std::vector<RouteStep> steps;

    void encode(JsonWriter& writer) const;
    static RouteSummary decode(const nlohmann::json& json);
    bool operator==(const RouteSummary&) const = default;
};

} // namespace quorvel
