#pragma once

#include "Platform/Location/Geocoder.h"
#include "QuorvelCore/Support/MainQueue.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel::platform {

/// Test double: answers every lookup with the one set outcome (no placemarks until one is set), through the
/// main queue, and records the positions asked for.
class InMemoryGeocoder final : public Geocoder {
public:
    /// `mainQueue` carries the completions and must outlive the geocoder.
    explicit InMemoryGeocoder(MainQueue& mainQueue)
        : mainQueue_(mainQueue) {}

    void answer(Outcome outcome);
    std::vector<std::pair<double, double>> lookups() const;

    void reverseGeocodeLocation(double latitude, double longitude,
                                std::function<void(Outcome)> completion) override;

private:
    MainQueue& mainQueue_;
    mutable std::mutex mutex_;
    Outcome outcome_ = std::vector<Placemark>{};
    std::vector<std::pair<double, double>> lookups_;
};

} // namespace quorvel::platform
