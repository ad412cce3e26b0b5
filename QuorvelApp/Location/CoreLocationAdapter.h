#pragma once

#include "QuorvelApp/Location/CoreLocationBroker.h"
#include "QuorvelApp/Location/LocationAdapter.h"
#include "QuorvelCore/Support/MainQueue.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvel {

/// The location adapter of a normal run: asks the shared broker for a fix on the main queue and waits for it.
/// Never asks for permission. Must not be called from the main queue.
class CoreLocationAdapter final : public LocationAdapter {
public:
    CoreLocationAdapter(std::shared_ptr<CoreLocationBroker> broker, MainQueue& mainQueue);

    /// What the platform object behind it says of this system.
    std::optional<std::string> unreachable() const override;
    /// What the broker's `currentFix` gives; its `LocationAccessError` is thrown unchanged.
    LocationFix currentLocation() override;

private:
    std::shared_ptr<CoreLocationBroker> broker_;
    MainQueue& mainQueue_;
};

} // namespace quorvel
