#pragma once

#include "QuorvelApp/Maps/MapsAdapter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The JSON layer of `maps_search_places` and `maps_directions`. Keeps no state between calls; safe to call
/// from several threads at once.
class MapsService {
public:
    static constexpr std::int64_t defaultLimit = 10;
    static constexpr std::int64_t maximumLimit = 25;

    explicit MapsService(std::shared_ptr<MapsAdapter> adapter);

    /// Places around `near`; the limit is 10 when absent, else clamped to 1...25. Adapter errors pass
    /// unchanged.
    std::string placesJSON(const std::string& query, const std::string& near,
                           std::optional<std::int64_t> limit);
    /// A route; the mode is parsed first (a `TravelModeError` ends the call before any map request). With no
    /// route of that mode, the other modes are asked, and the refusal names those that have one.
    std::string directionsJSON(const std::string& from, const std::string& to,
                               const std::optional<std::string>& mode);

    /// Why this system gives no way to reach the app; nothing when it may be reached.
    std::optional<std::string> unreachable() const { return adapter_->unreachable(); }

private:
    std::vector<TravelMode> otherModesWithARoute(const std::string& from, const std::string& to,
                                                 TravelMode asked);

    std::shared_ptr<MapsAdapter> adapter_;
};

} // namespace quorvel
