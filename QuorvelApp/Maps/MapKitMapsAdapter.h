#pragma once

#include "Platform/Maps/MapProvider.h"
#include "QuorvelApp/Maps/MapsAdapter.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvel {

/// The maps adapter over the system's map service: a place search is centred on the first match of the near
/// name within 3000 by 3000 metres; a route runs between the first matches of the two names. Holds no state
/// of its own; every call blocks until the map service has answered. Fails with `MapsAccessError`.
class MapKitMapsAdapter final : public MapsAdapter {
public:
    /// Metres north to south and east to west of a place search's region.
    static constexpr double searchSpanMeters = 3000;
    static constexpr const char* unnamedPlace = "Unnamed place";

    /// Over this system's map service.
    MapKitMapsAdapter();
    explicit MapKitMapsAdapter(std::shared_ptr<platform::MapProvider> provider);

    /// What the platform object behind it says of this system.
    std::optional<std::string> unreachable() const override;
    std::vector<PlaceSummary> searchPlaces(const std::string& query, const std::string& near,
                                           std::int64_t limit) override;
    RouteSummary directions(const std::string& from, const std::string& to, TravelMode mode) override;

    /// The place record of a map item.
    static PlaceSummary place(const platform::MapItem& item);

private:
    /// Throws `MapsAccessError::unreachable` where this system has no map service.
    void ensureReachable() const;
    std::vector<platform::MapItem> search(const platform::LocalSearchRequest& request,
                                          const std::string& failedPlace);
    platform::MapItem resolve(const std::string& name);

    std::shared_ptr<platform::MapProvider> provider_;
};

} // namespace quorvel
