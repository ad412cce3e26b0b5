#include "QuorvelCore/Maps/PlaceSummary.h"

#include <nlohmann/json.hpp>

namespace quorvel {

void PlaceSummary::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("address", address);
    w.field("category", category);
    w.field("latitude", latitude);
    w.field("longitude", longitude);
    w.field("name", name);
    w.field("phone", phone);
    w.field("url", url);
    w.endObject();
}

PlaceSummary PlaceSummary::decode(const nlohmann::json& json) {
    JsonReader r(json, "PlaceSummary");
    return PlaceSummary{r.string("name"),       r.optionalString("category"), r.optionalString("address"),
                        r.number("latitude"),   r.number("longitude"),        r.optionalString("phone"),
                        r.optionalString("url")};
}

} // namespace quorvel
