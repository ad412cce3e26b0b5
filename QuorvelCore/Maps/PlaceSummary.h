#pragma once

#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Encoding/JsonWriter.h"

#include <optional>
#include <string>

namespace quorvel {

/// One place found by the map service. Coordinates are WGS 84 degrees, never rounded.
struct PlaceSummary {
    std::string name;
    std::optional<std::string> category;
    std::optional<std::string> address;
    double latitude = 0;
    double longitude = 0;
    std::optional<std::string> phone;
    std::optional<std::string> url;

    void encode(JsonWriter& writer) const;
    static PlaceSummary decode(const nlohmann::json& json);
    bool operator==(const PlaceSummary&) const = default;
};

} // namespace quorvel
