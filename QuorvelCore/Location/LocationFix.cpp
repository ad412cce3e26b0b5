/*
 * Writes a position answer to JSON and reads it back, the response nesting its fix as a record of
 * its own. Both directions must use the same keys.
 */
#include "QuorvelCore/Location/LocationFix.h"

#include <nlohmann/json.hpp>

namespace quorvel {

void LocationFix::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("accuracyMeters", accuracyMeters);
    w.field("latitude", latitude);
    w.field("longitude", longitude);
    w.field("place", place);
    w.field("timestamp", timestamp);
    w.endObject();
}

LocationFix LocationFix::decode(const nlohmann::json& json) {
    JsonReader r(json, "LocationFix");
    // The values follow the order of the struct's members, not that of the JSON keys; latitude and
    // longitude are both doubles, so a swap would still compile.
    return LocationFix{r.number("latitude"), r.number("longitude"), r.integer("accuracyMeters"),
                       r.optionalString("place"), r.instant("timestamp")};
}

void LocationResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("fix", fix);
    w.field("timezone", timezone);
    w.endObject();
}

LocationResponse LocationResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "LocationResponse");
    return LocationResponse{r.string("timezone"), r.record<LocationFix>("fix")};
}

} // namespace quorvel
