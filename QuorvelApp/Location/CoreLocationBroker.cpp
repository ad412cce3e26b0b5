/*
 * Collects callers that want a position and answers them together from one location request.
 * `currentFix` answers at once when access is missing; otherwise it queues a waiter, and the first
 * waiter starts the watchdog and the request. A reading, a manager error and the watchdog's firing
 * each end in `deliver`, which stops the watchdog and empties the queue before answering, so
 * whichever comes first decides the outcome. A successful fix then goes through the geocoder, once
 * for each waiter. The waiter lists and the watchdog have no lock, since they belong to the main
 * queue.
 */
#include "QuorvelApp/Location/CoreLocationBroker.h"

#include "Platform/Location/UnavailableGeocoder.h"
#include "Platform/Location/UnavailableLocationManager.h"
#include "QuorvelApp/Location/ThreadWatchdogTimer.h"
#include "QuorvelCore/Location/HorizontalAccuracy.h"
#include "QuorvelCore/Location/PlaceName.h"

#include <future>
#include <utility>

namespace quorvel {

using platform::LocationAuthorizationStatus;

CoreLocationBroker::CoreLocationBroker(MakeKey, MainQueue& mainQueue,
                                       std::shared_ptr<platform::LocationManager> manager,
                                       std::shared_ptr<platform::Geocoder> geocoder,
                                       std::shared_ptr<WatchdogTimer> watchdogTimer,
                                       std::chrono::seconds fixTimeout)
    : mainQueue_(mainQueue)
    , manager_(std::move(manager))
    , geocoder_(std::move(geocoder))
    , watchdogTimer_(std::move(watchdogTimer))
    , fixTimeout_(fixTimeout) {}

CoreLocationBroker::~CoreLocationBroker() {
    // The `cancelled` flag needs no setting here: a firing already posted holds only a weak
    // pointer, which no longer locks.
    if (watchdog_) {
        watchdog_->handle->cancel();
    }
}

std::shared_ptr<CoreLocationBroker>
CoreLocationBroker::make(MainQueue& mainQueue, std::shared_ptr<platform::LocationManager> manager,
                         std::shared_ptr<platform::Geocoder> geocoder,
                         std::shared_ptr<WatchdogTimer> watchdogTimer, std::chrono::seconds fixTimeout) {
    auto broker = std::make_shared<CoreLocationBroker>(
        MakeKey{}, mainQueue, std::move(manager), std::move(geocoder), std::move(watchdogTimer), fixTimeout);
    // Done here and not in the constructor, because no shared pointer to the broker exists until
    // `make_shared` has returned.
    broker->manager_->setDelegate(broker);
    broker->manager_->setDesiredAccuracy(platform::locationAccuracyHundredMeters);
    return broker;
}

std::shared_ptr<CoreLocationBroker> CoreLocationBroker::makeForThisSystem(MainQueue& mainQueue) {
    return make(mainQueue, std::make_shared<platform::UnavailableLocationManager>(mainQueue),
                std::make_shared<platform::UnavailableGeocoder>(mainQueue),
                std::make_shared<ThreadWatchdogTimer>());
}

void CoreLocationBroker::currentFix(std::function<void(FixOutcome)> completion) {
    if (!manager_->reachable()) {
        completion(LocationAccessError::unreachable());
        return;
    }
    switch (manager_->authorizationStatus()) {
    case LocationAuthorizationStatus::notDetermined:
        completion(LocationAccessError::notRequested());
        return;
    case LocationAuthorizationStatus::authorizedAlways:
    case LocationAuthorizationStatus::authorizedWhenInUse:
        break;
    default:
        completion(LocationAccessError::notAuthorized());
        return;
    }
    // Read before the push, since an empty list means that no request is open. Of three callers in
    // a row, the first opens the request and the other two only join it.
    const bool opensRequest = fixWaiters_.empty();
    fixWaiters_.push_back([this, completion = std::move(completion)](const FixOutcome& outcome) {
        if (std::holds_alternative<LocationAccessError>(outcome)) {
            completion(outcome);
            return;
        }
        LocationFix fix = std::get<LocationFix>(outcome);
        // The lookup's answer captures the completion and a copy of the fix but not the broker, so
        // it does not depend on the broker still existing.
        placeName(fix.latitude, fix.longitude, [completion, fix](std::optional<std::string> name) mutable {
            fix.place = std::move(name);
            completion(std::move(fix));
        });
    });
    if (opensRequest) {
        // Armed before the request, so that a manager answering from inside `requestLocation`
        // finds a watchdog to cancel. In the other order it would be armed after its waiters had
        // gone, and could later time out a newer request early.
        startWatchdog();
        manager_->requestLocation();
    }
}

void CoreLocationBroker::requestAuthorization(std::function<void(AuthorizationStatus)> completion) {
    const AuthorizationStatus status = manager_->authorizationStatus();
    if (status != LocationAuthorizationStatus::notDetermined) {
        completion(status);
        return;
    }
    // Queued before asking, so that a change reported from inside the request already finds this
    // waiter.
    authorizationWaiters_.push_back(std::move(completion));
    manager_->requestWhenInUseAuthorization();
}

CoreLocationBroker::AuthorizationStatus CoreLocationBroker::requestAuthorizationBlocking() {
    auto promise = std::make_shared<std::promise<AuthorizationStatus>>();
    auto answer = promise->get_future();
    mainQueue_.post([self = shared_from_this(), promise] {
        self->requestAuthorization([promise](AuthorizationStatus status) { promise->set_value(status); });
    });
    return answer.get();
}

CoreLocationBroker::AuthorizationStatus CoreLocationBroker::authorizationStatusBlocking() {
    auto promise = std::make_shared<std::promise<AuthorizationStatus>>();
    auto answer = promise->get_future();
    mainQueue_.post(
        [self = shared_from_this(), promise] { promise->set_value(self->manager_->authorizationStatus()); });
    return answer.get();
}

void CoreLocationBroker::startWatchdog() {
    // Each request gets a flag of its own, so cancelling an old watchdog leaves the next one
    // armed.
    auto cancelled = std::make_shared<bool>(false);
    MainQueue* queue = &mainQueue_;
    std::weak_ptr<CoreLocationBroker> weakSelf = weak_from_this();
    const auto seconds = static_cast<std::int64_t>(fixTimeout_.count());
    auto handle = watchdogTimer_->start(fixTimeout_, [queue, weakSelf, cancelled, seconds] {
        // The timer's callback only posts, so the flag and the waiters are touched on the main
        // queue alone. If a timeout is posted just before a fix is delivered, it runs afterwards,
        // sees the flag set and leaves any newer waiters alone.
        queue->post([weakSelf, cancelled, seconds] {
            if (*cancelled) {
                return;
            }
            if (auto self = weakSelf.lock()) {
                self->deliver(LocationAccessError::timedOut(seconds));
            }
        });
    });
    watchdog_ = Watchdog{std::move(handle), std::move(cancelled)};
}

void CoreLocationBroker::cancelWatchdog() {
    if (!watchdog_) {
        return;
    }
    *watchdog_->cancelled = true;
    // Drops a timeout that is still pending; the flag above covers one already posted, which the
    // handle cannot take back.
    watchdog_->handle->cancel();
    watchdog_.reset();
}

void CoreLocationBroker::deliver(const FixOutcome& outcome) {
    cancelWatchdog();
    // Emptied before any waiter runs, because a waiter may call `currentFix` again: it must find
    // the list empty to open a new request, and must not grow the vector being looped over. A
    // reading that arrives after a timeout finds no waiters and answers nobody.
    auto waiters = std::exchange(fixWaiters_, {});
    for (auto& waiter : waiters) {
        waiter(outcome);
    }
}

void CoreLocationBroker::placeName(double latitude, double longitude,
                                   std::function<void(std::optional<std::string>)> completion) {
    geocoder_->reverseGeocodeLocation(
        latitude, longitude, [completion = std::move(completion)](platform::Geocoder::Outcome outcome) {
            const auto* placemarks = std::get_if<std::vector<platform::Placemark>>(&outcome);
            // A lookup that fails or finds nothing still answers, with no name, so a known
            // position is not lost for want of one.
            if (placemarks == nullptr || placemarks->empty()) {
                completion(std::nullopt);
                return;
            }
            const platform::Placemark& first = placemarks->front();
            completion(PlaceName::joined({first.name, first.locality, first.country}));
        });
}

void CoreLocationBroker::locationManagerDidChangeAuthorization() {
    const AuthorizationStatus status = manager_->authorizationStatus();
    // Swapped out first, so that a waiter asking again from its completion joins a new list and
    // not the one being walked.
    auto waiters = std::exchange(authorizationWaiters_, {});
    for (auto& waiter : waiters) {
        waiter(status);
    }
}

void CoreLocationBroker::locationManagerDidUpdateLocations(
    const std::vector<platform::LocationReading>& locations) {
    // An empty batch answers nobody; the waiters and the watchdog stay in place for a later
    // reading, an error or the timeout.
    if (locations.empty()) {
        return;
    }
    const platform::LocationReading& last = locations.back();
    // The place stays empty here and is filled in by each waiter after its lookup.
    deliver(LocationFix{
        .latitude = last.latitude,
        .longitude = last.longitude,
        .accuracyMeters = HorizontalAccuracy::wholeMeters(last.horizontalAccuracy),
        .place = std::nullopt,
        .timestamp = last.timestamp,
    });
}

void CoreLocationBroker::locationManagerDidFailWithError(const platform::LocationError& error) {
    // A denial during an open request gives callers the same error as one found up front in
    // `currentFix`.
    if (error.is(platform::LocationError::denied)) {
        deliver(LocationAccessError::notAuthorized());
    } else {
        deliver(LocationAccessError::failed(error.localizedDescription));
    }
}

} // namespace quorvel
