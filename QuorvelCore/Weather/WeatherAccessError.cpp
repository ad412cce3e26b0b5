#include "QuorvelCore/Weather/WeatherAccessError.h"

#include "QuorvelCore/Support/SystemReach.h"
#include "QuorvelCore/Support/UnicodeText.h"

namespace quorvel {

WeatherAccessError WeatherAccessError::noSuchPlace(std::string place) {
    // The example never repeats the name that just failed.
    const std::string_view example = unicode::searchFolded(place) == unicode::searchFolded("Clapham, London")
                                         ? "Camden Town, London"
                                         : "Clapham, London";
    std::string sentence = "There is no weather for a place called \"" + place +
                           "\". Try a fuller name, e.g. \"" + std::string(example) + "\".";
    return WeatherAccessError(Case::noSuchPlace, std::move(place), std::move(sentence));
}

WeatherAccessError WeatherAccessError::lookupFailed(std::string detail) {
    std::string sentence = "Weather could not be reached: " + detail;
    return WeatherAccessError(Case::lookupFailed, std::move(detail), std::move(sentence));
}

WeatherAccessError WeatherAccessError::unreachable() {
    return WeatherAccessError(Case::unreachable, {}, SystemReach::cannotReach("Weather"));
}

} // namespace quorvel
