#include "Platform/Maps/UnavailableMapProvider.h"

namespace quorvel::platform {
namespace {

MapServiceError unavailable() {
    return MapServiceError{MapServiceError::mapKitDomain, MapServiceError::serverFailure,
                           UnavailableMapProvider::message};
}

} // namespace

void UnavailableMapProvider::search(const LocalSearchRequest&,
                                    std::function<void(SearchOutcome)> completion) {
    completion(unavailable());
}

void UnavailableMapProvider::calculateDirections(const DirectionsRequest&,
                                                 std::function<void(DirectionsOutcome)> completion) {
    completion(unavailable());
}

} // namespace quorvel::platform
