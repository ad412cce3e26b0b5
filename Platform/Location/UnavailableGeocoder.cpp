/*
 * Ignores the coordinates and posts the completion to the main queue, where it receives a Core
 * Location error coded `network`.
 */
#include "Platform/Location/UnavailableGeocoder.h"

namespace quorvel::platform {

void UnavailableGeocoder::reverseGeocodeLocation(double, double, std::function<void(Outcome)> completion) {
    mainQueue_.post([completion = std::move(completion)] {
        completion(LocationError{LocationError::coreLocationDomain, LocationError::network, message});
    });
}

} // namespace quorvel::platform
