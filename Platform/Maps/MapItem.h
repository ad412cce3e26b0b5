// A place the map service found: its coordinate and its placemark.
#pragma once

#include <optional>
#include <string>

namespace quorvel::platform {

/// A position in WGS 84 degrees.
struct MapCoordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const MapCoordinate&) const = default;
};

/// The geographic part of a map item: where it is and how it is addressed.
struct MapPlacemark {
    std::optional<std::string> name;
    /// The one-line address.
    std::optional<std::string> title;
    std::optional<std::string> locality;
    std::optional<std::string> country;
    MapCoordinate coordinate;
    bool operator==(const MapPlacemark&) const = default;
};

/// One place the map service found.
struct MapItem {
    std::optional<std::string> name;
    MapPlacemark placemark;
    /// The point-of-interest category constant as the map service names it.
    std::optional<std::string> pointOfInterestCategory;
    std::optional<std::string> phoneNumber;
    /// The web site as an absolute URL string.
    std::optional<std::string> url;
    bool operator==(const MapItem&) const = default;
};

} // namespace quorvel::platform
