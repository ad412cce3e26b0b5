#pragma once

#include "Platform/Location/LocationManager.h"
#include "QuorvelCore/Support/MainQueue.h"

#include <mutex>

namespace quorvel::platform {

/// The Linux manager: this system has no Location Services an application may be granted, so use is
/// restricted, a request for permission changes nothing, and a request for a position fails as refused.
class UnavailableLocationManager final : public LocationManager {
public:
    static constexpr const char* message = "Location Services are not available on this system";

    /// `mainQueue` carries the delegate's callbacks and must outlive the manager.
    explicit UnavailableLocationManager(MainQueue& mainQueue)
        : mainQueue_(mainQueue) {}

    bool reachable() const override { return false; }
    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) override;
    void setDesiredAccuracy(double meters) override;
    LocationAuthorizationStatus authorizationStatus() override;
    void requestWhenInUseAuthorization() override;
    void requestLocation() override;

private:
    MainQueue& mainQueue_;
    std::mutex mutex_;
    std::weak_ptr<LocationManagerDelegate> delegate_;
};

} // namespace quorvel::platform
