#include "QuorvelCore/Location/LocationAccessError.h"

#include "QuorvelCore/Support/SystemReach.h"
#include "QuorvelCore/Tools/AppVersion.h"

namespace quorvel {

LocationAccessError LocationAccessError::timedOut(std::int64_t seconds) {
    LocationAccessError error(Case::timedOut, {},
                              "macOS did not report this Mac's location within " + std::to_string(seconds) +
                                  " seconds. Wi-Fi off or Location Services still starting are "
                                  "the usual causes; try again in a moment.");
    error.seconds_ = seconds;
    return error;
}

LocationAccessError LocationAccessError::failed(std::string detail) {
    std::string sentence = "This Mac's location could not be read: " + detail;
    return LocationAccessError(Case::failed, std::move(detail), std::move(sentence));
}

LocationAccessError LocationAccessError::notRequested() {
    return LocationAccessError(
        Case::notRequested, {},
        std::string("macOS has not been asked for this Mac's location yet. Click the Quorvel "
                    "icon in the menu bar, choose ") +
            Onboarding::menuTitle + ", and switch Location off and on to ask.");
}

LocationAccessError LocationAccessError::notAuthorized() {
    return LocationAccessError(Case::notAuthorized, {},
                               "Quorvel is not allowed to use this Mac's location. Open System Settings "
                               "\u2192 Privacy & Security \u2192 "
                               "Location Services, switch Location Services on, allow Quorvel, and try "
                               "again. Everything the maps and "
                               "weather tools do works without this \u2014 they take place names.");
}

LocationAccessError LocationAccessError::unreachable() {
    return LocationAccessError(Case::unreachable, {}, SystemReach::cannotReach("Location"));
}

} // namespace quorvel
