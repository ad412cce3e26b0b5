/*
 * Words each reason a position could not be had as a sentence for the user, next to a case that
 * code can compare. The factories pass case, detail and sentence to the private constructor. Where
 * permission is lacking or the service cannot be reached, `SystemReach` supplies the wording for
 * "Location".
 */
#include "QuorvelCore/Location/LocationAccessError.h"

#include "QuorvelCore/Support/SystemReach.h"
#include "QuorvelCore/Tools/AppVersion.h"

namespace quorvel {

LocationAccessError LocationAccessError::timedOut(std::int64_t seconds) {
    LocationAccessError error(Case::timedOut, {},
                              "The system did not report this computer's location within " +
                                  std::to_string(seconds) +
                                  " seconds. Wi-Fi off or location services still starting are "
                                  "the usual causes; try again in a moment.");
    // Set after construction because the constructor takes no seconds; equality compares them, so
    // timeouts of 10 and 30 seconds are different errors.
    error.seconds_ = seconds;
    return error;
}

LocationAccessError LocationAccessError::failed(std::string detail) {
    // Built before `detail` is moved away, as the sentence needs its text.
    std::string sentence = "This computer's location could not be read: " + detail;
    return LocationAccessError(Case::failed, std::move(detail), std::move(sentence));
}

LocationAccessError LocationAccessError::notRequested() {
    return LocationAccessError(Case::notRequested, {},
                               "Quorvel has not asked for this computer's location yet. " +
                                   SystemReach::askAgain("Location"));
}

LocationAccessError LocationAccessError::notAuthorized() {
    return LocationAccessError(Case::notAuthorized, {},
                               "Quorvel is not allowed to use this computer's location. " +
                                   SystemReach::askAgain("Location") +
                                   " Everything the maps and weather tools do works without this \u2014 "
                                   "they take place names.");
}

LocationAccessError LocationAccessError::unreachable() {
    return LocationAccessError(Case::unreachable, {}, SystemReach::cannotReach("Location"));
}

} // namespace quorvel
