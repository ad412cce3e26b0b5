#pragma once

#include "QuorvelCore/Location/LocationFix.h"

#include <optional>
#include <string>

namespace quorvel {

/// The seam through which the location tool obtains a position fix. Calls block until answered and may run
/// concurrently.
class LocationAdapter {
public:
    virtual ~LocationAdapter() = default;
    /// Why this system gives no way to reach the app, in the words its tools answer with; nothing when it may
    /// be reached. Quick, and safe to call from any thread.
    virtual std::optional<std::string> unreachable() const { return std::nullopt; }
    virtual LocationFix currentLocation() = 0;
};

} // namespace quorvel
