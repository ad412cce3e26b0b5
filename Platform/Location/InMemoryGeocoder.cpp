/*
 * Records each lookup and answers it with the outcome last set, through the main queue.
 */
#include "Platform/Location/InMemoryGeocoder.h"

namespace quorvel::platform {

void InMemoryGeocoder::answer(Outcome outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
}

std::vector<std::pair<double, double>> InMemoryGeocoder::lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
}

void InMemoryGeocoder::reverseGeocodeLocation(double latitude, double longitude,
                                              std::function<void(Outcome)> completion) {
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        lookups_.emplace_back(latitude, longitude);
        // Copied at lookup time, so a later `answer` affects only later lookups, not one already
        // posted.
        outcome = outcome_;
    }
    // `mutable` lets the lambda move its outcome into the completion.
    mainQueue_.post([completion = std::move(completion), outcome = std::move(outcome)]() mutable {
        completion(std::move(outcome));
    });
}

} // namespace quorvel::platform
