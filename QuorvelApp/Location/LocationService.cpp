/*
 * Answers a location request as JSON: it reads the time zone, blocks on the adapter for a fix, and
 * encodes both, using the same zone for the identifier and the encoder.
 */
#include "QuorvelApp/Location/LocationService.h"

#include "QuorvelCore/Encoding/ResponseEncoding.h"

namespace quorvel {

LocationService::LocationService(std::shared_ptr<LocationAdapter> adapter,
                                 std::function<TimeZone()> currentTimeZone)
    : adapter_(std::move(adapter))
    , currentTimeZone_(std::move(currentTimeZone)) {}

std::string LocationService::currentJSON() {
    const TimeZone zone = currentTimeZone_();
    const LocationResponse response{zone.identifier(), adapter_->currentLocation()};
    return ResponseEncoding::encode(response, zone);
}

} // namespace quorvel
