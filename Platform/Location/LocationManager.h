// The system's location manager: its authorization, its fixes and its delegate.
#pragma once

#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::platform {

/// Whether the user lets this application use Location Services. The numbers are the platform's; a status the
/// platform adds later arrives as an unnamed value.
enum class LocationAuthorizationStatus : std::int32_t {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorizedAlways = 3,
    authorizedWhenInUse = 4,
};

constexpr std::int32_t rawValue(LocationAuthorizationStatus status) {
    return static_cast<std::int32_t>(status);
}
/// Every number is a status; the ones not named above stay unnamed.
constexpr LocationAuthorizationStatus locationAuthorizationStatusFromRawValue(std::int32_t raw) {
    return static_cast<LocationAuthorizationStatus>(raw);
}

/// The accuracy of "within about a hundred metres", in metres.
inline constexpr double locationAccuracyHundredMeters = 100;

/// One position the system determined.
struct LocationReading {
    double latitude = 0;
    double longitude = 0;
    /// Radius of uncertainty in metres; negative when not valid.
    double horizontalAccuracy = -1;
    Instant timestamp;
    bool operator==(const LocationReading&) const = default;
};

/// A failure of Location Services: domain, code and text as the system words it.
struct LocationError {
    static constexpr const char* coreLocationDomain = "kCLErrorDomain";
    enum Code : std::int64_t { locationUnknown = 0, denied = 1, network = 2, geocodeFoundNoResult = 8 };

    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;

    bool is(Code coreLocationCode) const { return domain == coreLocationDomain && code == coreLocationCode; }
    bool operator==(const LocationError&) const = default;
};

/// Receives the location manager's callbacks, always on the main queue.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void locationManagerDidChangeAuthorization() = 0;
    /// The positions determined since the last call, oldest first; may be empty.
    virtual void locationManagerDidUpdateLocations(const std::vector<LocationReading>& locations) = 0;
    virtual void locationManagerDidFailWithError(const LocationError& error) = 0;
};

/// The system's location manager (Core Location on the Mac). Used on the main queue only; it tells its
/// delegate through the main queue.
class LocationManager {
public:
    virtual ~LocationManager() = default;

    /// Whether this system has location services at all; false only where it has none: then nothing
    /// can be granted, read or saved. Callable from any thread.
    virtual bool reachable() const { return true; }

    /// The manager keeps the delegate weakly.
    virtual void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) = 0;
    virtual void setDesiredAccuracy(double meters) = 0;
    /// Read anew at every call.
    virtual LocationAuthorizationStatus authorizationStatus() = 0;
    /// Shows the system prompt when the user has not decided yet; a decision arrives as an authorization
    /// change.
    virtual void requestWhenInUseAuthorization() = 0;
    /// Asks for one position; answered by one update or one failure.
    virtual void requestLocation() = 0;
};

} // namespace quorvel::platform
