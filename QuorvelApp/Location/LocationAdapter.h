#pragma once

#include "QuorvelCore/Location/LocationFix.h"

namespace quorvel {

/// The seam through which the location tool obtains a position fix. Calls block until answered and may run
/// concurrently.
class LocationAdapter {
public:
    virtual ~LocationAdapter() = default;
    virtual LocationFix currentLocation() = 0;
};

} // namespace quorvel
