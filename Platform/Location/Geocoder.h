// The system's geocoder: place names from a position, and the placemarks it answers with.
#pragma once

#include "Platform/Location/LocationManager.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::platform {

/// The parts of an address that name a place.
struct Placemark {
    std::optional<std::string> name;
    std::optional<std::string> locality;
    std::optional<std::string> country;
    bool operator==(const Placemark&) const = default;
};

/// Names positions (reverse geocoding). Used on the main queue only.
class Geocoder {
public:
    using Outcome = std::variant<std::vector<Placemark>, LocationError>;

    virtual ~Geocoder() = default;

    /// Looks up the placemarks of a position; `completion` runs exactly once, later, on the main queue.
    virtual void reverseGeocodeLocation(double latitude, double longitude,
                                        std::function<void(Outcome)> completion) = 0;
};

} // namespace quorvel::platform
