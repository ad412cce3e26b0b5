#pragma once

#include "QuorvelCore/Telemetry/TelemetryEvent.h"
#include "QuorvelCore/Telemetry/TelemetryValue.h"

#include <string>

namespace quorvel {

/// Where the reporter hands an event.
class TelemetrySink {
public:
    virtual ~TelemetrySink() = default;

    /// Delivers `event` under `distinctID` with `properties`; true only once delivery is confirmed. May
    /// block for as long as delivery takes; may be called from several threads.
    virtual bool capture(TelemetryEvent event, const std::string& distinctID,
                         const TelemetryProperties& properties) = 0;
};

} // namespace quorvel
