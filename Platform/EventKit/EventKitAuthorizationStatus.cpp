/*
 * Maps the system's status codes to cases and back, with `allCases` as the one list that
 * `fromRawValue` searches.
 */
#include "Platform/EventKit/EventKitAuthorizationStatus.h"

namespace quorvel::platform {

const std::array<EventKitAuthorizationStatus, 5>& EventKitAuthorizationStatus::allCases() {
    static const std::array<EventKitAuthorizationStatus, 5> cases{notDetermined, restricted, denied,
                                                                  fullAccess, writeOnly};
    return cases;
}

std::optional<EventKitAuthorizationStatus> EventKitAuthorizationStatus::fromRawValue(std::int64_t raw) {
    for (EventKitAuthorizationStatus status : allCases()) {
        // The comparison is made in 64 bits, so 3 gives `fullAccess`, while 5, -1 or 256 match
        // nothing instead of wrapping to a valid case.
        if (status.rawValue() == raw) {
            return status;
        }
    }
    return std::nullopt;
}

std::string_view EventKitAuthorizationStatus::name() const {
    switch (value_) {
    case notDetermined:
        return "notDetermined";
    case restricted:
        return "restricted";
    case denied:
        return "denied";
    case fullAccess:
        return "fullAccess";
    case writeOnly:
        return "writeOnly";
    }
    // Reached only when `value_` holds a number outside the enumerators.
    return "unknown";
}

} // namespace quorvel::platform
