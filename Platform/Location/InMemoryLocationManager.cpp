/*
 * Test code drives this manager from outside. Setters and counters touch state under one mutex,
 * while `changeAuthorization`, `deliverLocations` and `fail` wrap a delegate callback and pass it
 * to `tellDelegate`, which posts it to the main queue. The two request methods only count, so a
 * test has to follow them with one of those three calls to produce an answer.
 */
#include "Platform/Location/InMemoryLocationManager.h"

namespace quorvel::platform {

// Copies the delegate under the lock but posts after releasing it, so a callback can call back
// into this manager without deadlocking on `mutex_`.
template <typename Call> void InMemoryLocationManager::tellDelegate(Call call) {
    std::weak_ptr<LocationManagerDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
    }
    // The recipient is fixed at posting time: a later `setDelegate` does not redirect this event,
    // and a delegate destroyed before the work runs is skipped.
    mainQueue_.post([delegate, call = std::move(call)] {
        if (auto target = delegate.lock()) {
            call(*target);
        }
    });
}

void InMemoryLocationManager::setAuthorizationStatus(LocationAuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void InMemoryLocationManager::changeAuthorization(LocationAuthorizationStatus status) {
    // Stored before the callback is posted, so a delegate that reads the status in its callback
    // does not see the old one.
    setAuthorizationStatus(status);
    tellDelegate([](LocationManagerDelegate& delegate) { delegate.locationManagerDidChangeAuthorization(); });
}

void InMemoryLocationManager::deliverLocations(std::vector<LocationReading> locations) {
    tellDelegate([locations = std::move(locations)](LocationManagerDelegate& delegate) {
        delegate.locationManagerDidUpdateLocations(locations);
    });
}

void InMemoryLocationManager::fail(LocationError error) {
    tellDelegate([error = std::move(error)](LocationManagerDelegate& delegate) {
        delegate.locationManagerDidFailWithError(error);
    });
}

int InMemoryLocationManager::locationRequests() const {
    std::lock_guard lock(mutex_);
    return locationRequests_;
}

int InMemoryLocationManager::authorizationRequests() const {
    std::lock_guard lock(mutex_);
    return authorizationRequests_;
}

double InMemoryLocationManager::desiredAccuracy() const {
    std::lock_guard lock(mutex_);
    return desiredAccuracy_;
}

bool InMemoryLocationManager::hasDelegate() const {
    std::lock_guard lock(mutex_);
    // A delegate that was set and has since been destroyed counts as none.
    return !delegate_.expired();
}

void InMemoryLocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void InMemoryLocationManager::setDesiredAccuracy(double meters) {
    std::lock_guard lock(mutex_);
    desiredAccuracy_ = meters;
}

LocationAuthorizationStatus InMemoryLocationManager::authorizationStatus() {
    std::lock_guard lock(mutex_);
    return status_;
}

void InMemoryLocationManager::requestWhenInUseAuthorization() {
    std::lock_guard lock(mutex_);
    ++authorizationRequests_;
}

void InMemoryLocationManager::requestLocation() {
    std::lock_guard lock(mutex_);
    ++locationRequests_;
}

} // namespace quorvel::platform
