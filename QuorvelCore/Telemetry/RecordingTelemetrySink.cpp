#include "QuorvelCore/Telemetry/RecordingTelemetrySink.h"

namespace quorvel {

RecordingTelemetrySink::RecordingTelemetrySink(Logger logger)
    : logger_(std::move(logger)) {}

bool RecordingTelemetrySink::capture(TelemetryEvent event, const std::string& distinctID,
                                     const TelemetryProperties& properties) {
    {
        std::lock_guard guard(lock_);
        captures_.push_back(Capture{event, distinctID, properties});
    }
    logger_.info("telemetry recorded", {{"event", std::string(event.rawValue())}});
    return true;
}

std::vector<RecordingTelemetrySink::Capture> RecordingTelemetrySink::captures() const {
    std::lock_guard guard(lock_);
    return captures_;
}

} // namespace quorvel
