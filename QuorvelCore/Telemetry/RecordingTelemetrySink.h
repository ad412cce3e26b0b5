#pragma once

#include "QuorvelCore/Support/Logger.h"
#include "QuorvelCore/Telemetry/TelemetrySink.h"

#include <mutex>
#include <vector>

namespace quorvel {

/// The sink of fake runs: it sends nothing, logs info "telemetry recorded" with the "event", keeps what it
/// was given and confirms delivery.
class RecordingTelemetrySink final : public TelemetrySink {
public:
    struct Capture {
        TelemetryEvent event;
        std::string distinctID;
        TelemetryProperties properties;
        bool operator==(const Capture&) const = default;
    };

    explicit RecordingTelemetrySink(Logger logger);

    bool capture(TelemetryEvent event, const std::string& distinctID,
                 const TelemetryProperties& properties) override;

    /// Every capture so far, in order.
    std::vector<Capture> captures() const;

private:
    const Logger logger_;
    mutable std::mutex lock_;
    std::vector<Capture> captures_;
};

} // namespace quorvel
