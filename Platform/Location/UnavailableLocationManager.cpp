/*
 * Keeps nothing but a weak delegate under a mutex: the status is constant, the accuracy is
 * dropped, and a position request posts one `denied` failure to the main queue.
 */
#include "Platform/Location/UnavailableLocationManager.h"

namespace quorvel::platform {

void UnavailableLocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void UnavailableLocationManager::setDesiredAccuracy(double) {}

LocationAuthorizationStatus UnavailableLocationManager::authorizationStatus() {
    return LocationAuthorizationStatus::restricted;
}

void UnavailableLocationManager::requestWhenInUseAuthorization() {
    // The status is already decided (restricted), so no prompt is shown and nothing changes.
}

void UnavailableLocationManager::requestLocation() {
    // The failure goes to the delegate set at the time of the request; if that one is gone when
    // the work runs, nobody is told.
    std::weak_ptr<LocationManagerDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
    }
    mainQueue_.post([delegate] {
        if (auto target = delegate.lock()) {
            target->locationManagerDidFailWithError(
                LocationError{LocationError::coreLocationDomain, LocationError::denied, message});
        }
    });
}

} // namespace quorvel::platform
