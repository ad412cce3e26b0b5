#pragma once

#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Encoding/JsonWriter.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

/// One position fix of this machine.
struct LocationFix {
    double latitude = 0;
    double longitude = 0;
    /// Radius of uncertainty in whole metres; 0 when the system gave no valid accuracy.
    std::int64_t accuracyMeters = 0;
    std::optional<std::string> place;
    Instant timestamp;

    void encode(JsonWriter& writer) const;
    static LocationFix decode(const nlohmann::json& json);
    bool operator==(const LocationFix&) const = default;
};

/// The answer of `location_current`.
struct LocationResponse {
    std::string timezone;
    LocationFix fix;

    void encode(JsonWriter& writer) const;
    static LocationResponse decode(const nlohmann::json& json);
    bool operator==(const LocationResponse&) const = default;
};

} // namespace quorvel
