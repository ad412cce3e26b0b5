#pragma once

#include "QuorvelCore/Maps/PlaceSummary.h"
#include "QuorvelCore/Maps/RouteSummary.h"
#include "QuorvelCore/Maps/TravelMode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The seam between the maps tools and a map service. Calls block until answered and may run concurrently.
class MapsAdapter {
public:
    virtual ~MapsAdapter() = default;
    /// Why this system gives no way to reach the app, in the words its tools answer with; nothing when it may
    /// be reached. Quick, and safe to call from any thread.
    virtual std::optional<std::string> unreachable() const { return std::nullopt; }
    /// Places matching `query` around the place called `near`, at most `limit` (1 to 25) of them.
    virtual std::vector<PlaceSummary> searchPlaces(const std::string& query, const std::string& near,
                                                   std::int64_t limit) = 0;
    /// A route between the places called `from` and `to`.
    virtual RouteSummary directions(const std::string& from, const std::string& to, TravelMode mode) = 0;
};

} // namespace quorvel
