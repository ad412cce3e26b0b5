#pragma once

#include "QuorvelCore/Telemetry/TelemetryEvent.h"

namespace quorvel {

/// The events sent from this installation. Implementations are safe to use from any thread.
class TelemetryLedger {
public:
    virtual ~TelemetryLedger() = default;
    virtual bool hasSent(TelemetryEvent event) const = 0;
    virtual void markSent(TelemetryEvent event) = 0;
};

} // namespace quorvel
