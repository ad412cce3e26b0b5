#include "QuorvelCore/Shortcuts/ShortcutListing.h"

#include <nlohmann/json.hpp>

namespace quorvel {

void ShortcutListing::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("name", name);
    w.endObject();
}

ShortcutListing ShortcutListing::decode(const nlohmann::json& json) {
    return ShortcutListing{JsonReader(json, "ShortcutListing").string("name")};
}

} // namespace quorvel
