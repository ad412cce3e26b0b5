/*
 * Both requests ignore their arguments and call the completion on the calling thread before they
 * return, so callers must not hold a lock the completion needs.
 */
#include "Platform/Maps/UnavailableMapProvider.h"

namespace quorvel::platform {
namespace {

// Shared by both methods, since `MapServiceError` is an alternative of either outcome variant.
MapServiceError mapsUnavailable() {
    return MapServiceError{MapServiceError::mapKitDomain, MapServiceError::serverFailure,
                           UnavailableMapProvider::message};
}

} // namespace

void UnavailableMapProvider::search(const LocalSearchRequest&,
                                    std::function<void(SearchOutcome)> completion) {
    completion(mapsUnavailable());
}

void UnavailableMapProvider::calculateDirections(const DirectionsRequest&,
                                                 std::function<void(DirectionsOutcome)> completion) {
    completion(mapsUnavailable());
}

} // namespace quorvel::platform
