#pragma once

#include "QuorvelCore/Telemetry/TelemetryEvent.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

/// What one report came to.
class TelemetryOutcome {
public:
    enum class Kind : std::uint8_t { sent, failed, declined, alreadySent };

    /// The sink confirmed delivery of the event.
    static TelemetryOutcome sent(TelemetryEvent event) { return TelemetryOutcome(Kind::sent, event, {}); }
    /// Not delivered, for `reason`.
    static TelemetryOutcome failed(std::string reason) {
        return TelemetryOutcome(Kind::failed, std::nullopt, std::move(reason));
    }
    /// Telemetry is off in this build.
    static TelemetryOutcome declined() { return TelemetryOutcome(Kind::declined, std::nullopt, {}); }
    /// The ledger holds the event already.
    static TelemetryOutcome alreadySent() { return TelemetryOutcome(Kind::alreadySent, std::nullopt, {}); }

    Kind kind() const { return kind_; }
    /// The event of a `sent` outcome.
    std::optional<TelemetryEvent> event() const { return event_; }
    /// The reason of a `failed` outcome; empty otherwise.
    const std::string& reason() const { return reason_; }

    bool operator==(const TelemetryOutcome&) const = default;

private:
    TelemetryOutcome(Kind kind, std::optional<TelemetryEvent> event, std::string reason)
        : kind_(kind)
        , event_(event)
        , reason_(std::move(reason)) {}

    Kind kind_;
    std::optional<TelemetryEvent> event_;
    std::string reason_;
};

} // namespace quorvel
