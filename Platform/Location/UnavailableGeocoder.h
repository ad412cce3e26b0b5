#pragma once

#include "Platform/Location/Geocoder.h"
#include "QuorvelCore/Support/MainQueue.h"

namespace quorvel::platform {

/// The Linux geocoder: no place names are available here, so every lookup fails.
class UnavailableGeocoder final : public Geocoder {
public:
    static constexpr const char* message = "place names are not available on this system";

    /// `mainQueue` carries the completions and must outlive the geocoder.
    explicit UnavailableGeocoder(MainQueue& mainQueue)
        : mainQueue_(mainQueue) {}

    void reverseGeocodeLocation(double latitude, double longitude,
                                std::function<void(Outcome)> completion) override;

private:
    MainQueue& mainQueue_;
};

} // namespace quorvel::platform
