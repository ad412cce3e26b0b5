/*
 * Completes each query with the fixed refusal before returning, whatever the position.
 */
#include "Platform/Weather/UnavailableWeatherSource.h"

namespace quorvel::platform {

void UnavailableWeatherSource::weather(double, double, std::function<void(Outcome)> completion) {
    completion(WeatherSourceError{message});
}

} // namespace quorvel::platform
