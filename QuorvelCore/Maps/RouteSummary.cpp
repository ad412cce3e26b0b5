#include "QuorvelCore/Maps/RouteSummary.h"

#include <nlohmann/json.hpp>

namespace quorvel {

void RouteStep::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("distanceMeters", distanceMeters);
    w.field("instruction", instruction);
    w.endObject();
}

RouteStep RouteStep::decode(const nlohmann::json& json) {
    JsonReader r(json, "RouteStep");
    return RouteStep{r.string("instruction"), r.integer("distanceMeters")};
}

void RouteSummary::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("destination", destination);
    w.field("distanceMeters", distanceMeters);
    w.field("expectedTravelSeconds", expectedTravelSeconds);
    w.field("origin", origin);
    w.field("steps", steps);
    w.endObject();
}

RouteSummary RouteSummary::decode(const nlohmann::json& json) {
    JsonReader r(json, "RouteSummary");
    return RouteSummary{r.record<PlaceSummary>("origin"), r.record<PlaceSummary>("destination"),
                        r.integer("distanceMeters"), r.integer("expectedTravelSeconds"),
                        r.records<RouteStep>("steps")};
}

} // namespace quorvel
