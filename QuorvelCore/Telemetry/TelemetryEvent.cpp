#include "QuorvelCore/Telemetry/TelemetryEvent.h"

namespace quorvel {

std::optional<TelemetryEvent> TelemetryEvent::fromRawValue(std::string_view raw) {
    for (TelemetryEvent event : allCases()) {
        if (event.rawValue() == raw) {
            return event;
        }
    }
    return std::nullopt;
}

const std::array<TelemetryEvent, 2>& TelemetryEvent::allCases() {
    static const std::array<TelemetryEvent, 2> cases{install, activation};
    return cases;
}

std::string_view TelemetryEvent::rawValue() const {
    return value_ == install ? "install" : "activation";
}

} // namespace quorvel
