// The system's map service: place searches in a region, and directions.
#pragma once

#include "Platform/Maps/MapItem.h"
#include "Platform/Maps/MapRoute.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::platform {

/// An area on the map: a centre and its extent in metres north to south and east to west.
struct MapRegion {
    MapCoordinate center;
    double latitudinalMeters = 0;
    double longitudinalMeters = 0;
    bool operator==(const MapRegion&) const = default;
};

/// A free-text search, within a region when one is given.
struct LocalSearchRequest {
    std::string naturalLanguageQuery;
    std::optional<MapRegion> region;
    bool operator==(const LocalSearchRequest&) const = default;
};

/// A failure of the map service: its error domain and code, and its text as the system words it.
struct MapServiceError {
    static constexpr const char* mapKitDomain = "MKErrorDomain";
    /// The codes of the map service's own domain.
    enum Code : std::int64_t {
        unknown = 1,
        serverFailure = 2,
        loadingThrottled = 3,
        placemarkNotFound = 4,
        directionsNotFound = 5,
    };

    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;

    /// Whether this is the map service's own error with `mapKitCode`.
    bool is(Code mapKitCode) const { return domain == mapKitDomain && code == mapKitCode; }
    bool operator==(const MapServiceError&) const = default;
};

/// Natural-language local search and directions (MapKit on the Mac). Callable from any thread.
class MapProvider {
public:
    using SearchOutcome = std::variant<std::vector<MapItem>, MapServiceError>;
    using DirectionsOutcome = std::variant<MapDirections, MapServiceError>;

    virtual ~MapProvider() = default;

    /// Whether this system has a map service at all; false only where it has none: then nothing
    /// can be granted, read or saved. Callable from any thread.
    virtual bool reachable() const { return true; }

    /// Runs one search. `completion` is called exactly once, with the map items in the order the service
    /// delivers them or with an error, on a thread of the provider's choosing (possibly the calling one,
    /// possibly after this call returns).
    virtual void search(const LocalSearchRequest& request, std::function<void(SearchOutcome)> completion) = 0;
    /// Calculates routes; `completion` is called exactly once, as for `search`.
    virtual void calculateDirections(const DirectionsRequest& request,
                                     std::function<void(DirectionsOutcome)> completion) = 0;
};

} // namespace quorvel::platform
