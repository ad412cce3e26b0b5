#include "QuorvelCore/Weather/WeatherAccessError.h"

namespace quorvel {

WeatherAccessError WeatherAccessError::noSuchPlace(std::string place) {
    std::string sentence = "There is no weather for a place called \"" + place +
                           "\". Try a fuller name, e.g. \"Clapham, London\".";
    return WeatherAccessError(Case::noSuchPlace, std::move(place), std::move(sentence));
}

WeatherAccessError WeatherAccessError::lookupFailed(std::string detail) {
    std::string sentence = "Weather could not be reached: " + detail;
    return WeatherAccessError(Case::lookupFailed, std::move(detail), std::move(sentence));
}

} // namespace quorvel
