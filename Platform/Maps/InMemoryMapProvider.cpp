/*
 * Requests are recorded and their answers looked up under one mutex, then `complete` delivers each
 * outcome either inline or on a new thread. Answers are copied at request time, so changing them
 * later does not affect a delivery already under way. The destructor waits for the delivery
 * threads.
 */
#include "Platform/Maps/InMemoryMapProvider.h"

namespace quorvel::platform {

// Destroying a joinable `std::thread` terminates the process, so each one is joined here. A
// completion running on such a thread must not destroy the provider, since a thread cannot join
// itself.
InMemoryMapProvider::~InMemoryMapProvider() {
    std::vector<std::thread> deliveries;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock and joined without it, because a completion still running may
        // need `mutex_`, for instance to read `searchRequests`.
        deliveries.swap(deliveries_);
    }
    for (auto& delivery : deliveries) {
        delivery.join();
    }
}

void InMemoryMapProvider::answerSearch(const std::string& query, SearchOutcome outcome) {
    std::lock_guard lock(mutex_);
    searches_.insert_or_assign(query, std::move(outcome));
}

void InMemoryMapProvider::answerDirections(DirectionsOutcome outcome) {
    std::lock_guard lock(mutex_);
    directions_ = std::move(outcome);
}

void InMemoryMapProvider::setCompletesLater(bool later) {
    std::lock_guard lock(mutex_);
    completesLater_ = later;
}

std::vector<LocalSearchRequest> InMemoryMapProvider::searchRequests() const {
    std::lock_guard lock(mutex_);
    return searchRequests_;
}

std::vector<DirectionsRequest> InMemoryMapProvider::directionsRequests() const {
    std::lock_guard lock(mutex_);
    return directionsRequests_;
}

void InMemoryMapProvider::search(const LocalSearchRequest& request,
                                 std::function<void(SearchOutcome)> completion) {
    // Stands unless the table has an entry for exactly this query text; the region plays no part
    // in the lookup.
    SearchOutcome outcome = MapServiceError{MapServiceError::mapKitDomain, MapServiceError::placemarkNotFound,
                                            "The operation couldn't be completed. (MKErrorDomain error 4.)"};
    {
        std::lock_guard lock(mutex_);
        searchRequests_.push_back(request);
        if (auto found = searches_.find(request.naturalLanguageQuery); found != searches_.end()) {
            outcome = found->second;
        }
    }
    complete([completion = std::move(completion), outcome = std::move(outcome)]() mutable {
        completion(std::move(outcome));
    });
}

void InMemoryMapProvider::calculateDirections(const DirectionsRequest& request,
                                              std::function<void(DirectionsOutcome)> completion) {
    DirectionsOutcome outcome =
        MapServiceError{MapServiceError::mapKitDomain, MapServiceError::directionsNotFound,
                        "The operation couldn't be completed. (MKErrorDomain error 5.)"};
    {
        std::lock_guard lock(mutex_);
        directionsRequests_.push_back(request);
        if (directions_) {
            outcome = *directions_;
        }
    }
    complete([completion = std::move(completion), outcome = std::move(outcome)]() mutable {
        completion(std::move(outcome));
    });
}

void InMemoryMapProvider::complete(std::function<void()> delivery) {
    std::unique_lock lock(mutex_);
    if (!completesLater_) {
        // Released before the inline call, so the completion can start another search or change an
        // answer without deadlocking.
        lock.unlock();
        delivery();
        return;
    }
    // Starts the thread and keeps its handle, even after it finishes, until the destructor joins
    // it.
    deliveries_.emplace_back(std::move(delivery));
}

} // namespace quorvel::platform
