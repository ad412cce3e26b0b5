#include "QuorvelCore/Notes/NoteSummary.h"

#include <nlohmann/json.hpp>

namespace quorvel {

void NoteListing::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("id", id);
    w.field("name", name);
    w.endObject();
}

NoteListing NoteListing::decode(const nlohmann::json& json) {
    JsonReader r(json, "NoteListing");
    return NoteListing{r.string("id"), r.string("name")};
}

void NoteSummary::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("body", body);
    w.field("id", id);
    w.field("name", name);
    w.endObject();
}

NoteSummary NoteSummary::decode(const nlohmann::json& json) {
    JsonReader r(json, "NoteSummary");
    return NoteSummary{r.string("id"), r.string("name"), r.string("body")};
}

} // namespace quorvel
