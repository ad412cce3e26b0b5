#pragma once

#include "QuorvelCore/Telemetry/TelemetrySink.h"

namespace quorvel {

/// The sink of real runs until events can go over the network: it refuses every event, so nothing is ever
/// marked as sent.
class RefusingTelemetrySink final : public TelemetrySink {
public:
    bool capture(TelemetryEvent, const std::string&, const TelemetryProperties&) override { return false; }
};

} // namespace quorvel
