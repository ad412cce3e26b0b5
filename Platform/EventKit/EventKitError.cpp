/*
 * Builds the error's full text and keeps its parts.
 */
#include "Platform/EventKit/EventKitError.h"

namespace quorvel::platform {

// The base is initialised first, so the text is complete before the parameters are moved from.
EventKitError::EventKitError(std::string domain, std::int64_t code, std::string localizedDescription)
    : Error("Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"")
    , domain_(std::move(domain))
    , code_(code)
    , localizedDescription_(std::move(localizedDescription)) {}

} // namespace quorvel::platform
