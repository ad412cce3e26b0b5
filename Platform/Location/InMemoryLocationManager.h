#pragma once

#include "Platform/Location/LocationManager.h"
#include "QuorvelCore/Support/MainQueue.h"

#include <mutex>

namespace quorvel::platform {

/// Test double: holds an authorization status the test sets, counts the requests it receives, and tells its
/// delegate what the test makes the system say, through the main queue, as the real manager does.
class InMemoryLocationManager final : public LocationManager {
public:
    /// `mainQueue` carries the delegate's callbacks and must outlive the manager.
    explicit InMemoryLocationManager(
        MainQueue& mainQueue, LocationAuthorizationStatus status = LocationAuthorizationStatus::notDetermined)
        : mainQueue_(mainQueue)
        , status_(status) {}

    /// Sets the status without telling the delegate.
    void setAuthorizationStatus(LocationAuthorizationStatus status);
    /// Sets the status and tells the delegate of the change (the user answered the prompt, or changed
    /// settings).
    void changeAuthorization(LocationAuthorizationStatus status);
    /// Tells the delegate of new positions.
    void deliverLocations(std::vector<LocationReading> locations);
    /// Tells the delegate of a failure.
    void fail(LocationError error);

    int locationRequests() const;
    int authorizationRequests() const;
    double desiredAccuracy() const;
    bool hasDelegate() const;

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) override;
    void setDesiredAccuracy(double meters) override;
    LocationAuthorizationStatus authorizationStatus() override;
    void requestWhenInUseAuthorization() override;
    void requestLocation() override;

private:
    template <typename Call> void tellDelegate(Call call);

    MainQueue& mainQueue_;
    mutable std::mutex mutex_;
    LocationAuthorizationStatus status_;
    std::weak_ptr<LocationManagerDelegate> delegate_;
    double desiredAccuracy_ = 0;
    int locationRequests_ = 0;
    int authorizationRequests_ = 0;
};

} // namespace quorvel::platform
