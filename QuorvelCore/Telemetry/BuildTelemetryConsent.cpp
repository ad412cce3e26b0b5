#include "QuorvelCore/Telemetry/BuildTelemetryConsent.h"

#include "QuorvelCore/Telemetry/Telemetry.h"

namespace quorvel {

BuildTelemetryConsent::BuildTelemetryConsent()
    : BuildTelemetryConsent(Telemetry::host(), Telemetry::projectToken()) {}

BuildTelemetryConsent::BuildTelemetryConsent(std::string_view host, std::string_view projectToken)
    : enabled_(!host.empty() && !projectToken.empty()) {}

} // namespace quorvel
