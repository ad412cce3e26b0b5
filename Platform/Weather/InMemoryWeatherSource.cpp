/*
 * Answers weather queries from one stored outcome and records each position, with a single mutex
 * over both.
 */
#include "Platform/Weather/InMemoryWeatherSource.h"

namespace quorvel::platform {

void InMemoryWeatherSource::answer(Outcome outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
}

std::vector<std::pair<double, double>> InMemoryWeatherSource::queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

void InMemoryWeatherSource::weather(double latitude, double longitude,
                                    std::function<void(Outcome)> completion) {
    // This refusal stands until answer has set an outcome.
    Outcome outcome = WeatherSourceError{refusal};
    {
        std::lock_guard lock(mutex_);
        queries_.emplace_back(latitude, longitude);
        if (outcome_) {
            outcome = *outcome_;
        }
    }
    // Runs after the lock is released, so the completion may call back into this source without
    // deadlock.
    completion(std::move(outcome));
}

} // namespace quorvel::platform
