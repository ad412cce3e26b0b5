#pragma once

#include "QuorvelCore/Telemetry/TelemetryLedger.h"

#include <memory>
#include <mutex>
#include <string_view>

namespace quorvel {

namespace platform {
class UserDefaults;
}

/// The events sent from this installation, kept in user defaults as a sorted list of raw values without
/// duplicates. Removing the key re-arms every event.
class DefaultsTelemetryLedger final : public TelemetryLedger {
public:
    static constexpr std::string_view key = "telemetry.sent";

    explicit DefaultsTelemetryLedger(std::shared_ptr<platform::UserDefaults> defaults);

    /// Whether the list holds the event's raw value; a missing or unreadable value holds nothing.
    bool hasSent(TelemetryEvent event) const override;
    /// Adds the event's raw value, keeping whatever else the list holds. Marks of different events made at
    /// once are all kept.
    void markSent(TelemetryEvent event) override;

private:
    const std::shared_ptr<platform::UserDefaults> defaults_;
    std::mutex lock_;
};

} // namespace quorvel
