#pragma once

#include "QuorvelApp/Location/LocationAdapter.h"
#include "QuorvelCore/Support/Instant.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

/// The JSON layer of `location_current`. Keeps no state between calls; safe to call from several threads at
/// once.
class LocationService {
public:
    /// `currentTimeZone` gives this machine's zone at the time of a call.
    explicit LocationService(std::shared_ptr<LocationAdapter> adapter,
                             std::function<TimeZone()> currentTimeZone = &TimeZone::current);

    /// The fix with the zone identifier, both written in the zone read once before the adapter is asked.
    /// Adapter errors pass unchanged.
    std::string currentJSON();

    /// Why this system gives no way to reach the app; nothing when it may be reached.
    std::optional<std::string> unreachable() const { return adapter_->unreachable(); }

private:
    std::shared_ptr<LocationAdapter> adapter_;
    std::function<TimeZone()> currentTimeZone_;
};

} // namespace quorvel
