/*
 * Turns the broker's callback into a blocking call: the request is posted to the main queue, the
 * calling thread sleeps on a future, and an error outcome comes back out as an exception.
 */
#include "QuorvelApp/Location/CoreLocationAdapter.h"

#include <future>

namespace quorvel {

CoreLocationAdapter::CoreLocationAdapter(std::shared_ptr<CoreLocationBroker> broker, MainQueue& mainQueue)
    : broker_(std::move(broker))
    , mainQueue_(mainQueue) {}

LocationFix CoreLocationAdapter::currentLocation() {
    // Shared, because the completion is stored in a `std::function`, which must be copyable, and a
    // promise is not.
    auto promise = std::make_shared<std::promise<CoreLocationBroker::FixOutcome>>();
    auto answer = promise->get_future();
    mainQueue_.post([broker = broker_, promise] {
        broker->currentFix(
            [promise](CoreLocationBroker::FixOutcome outcome) { promise->set_value(std::move(outcome)); });
    });
    auto outcome = answer.get();
    if (auto* error = std::get_if<LocationAccessError>(&outcome)) {
        throw *error;
    }
    return std::get<LocationFix>(std::move(outcome));
}

std::optional<std::string> CoreLocationAdapter::unreachable() const {
    if (broker_->reachable()) {
        return std::nullopt;
    }
    return LocationAccessError::unreachable().what();
}

} // namespace quorvel
