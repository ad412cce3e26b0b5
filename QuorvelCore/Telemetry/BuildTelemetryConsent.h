#pragma once

#include "QuorvelCore/Telemetry/TelemetryConsent.h"

#include <string_view>

namespace quorvel {

/// Consent fixed by the build: on only when the build names both the analytics host and the project token.
/// There is no switch and no user default.
class BuildTelemetryConsent final : public TelemetryConsent {
public:
    /// From `Telemetry::host()` and `Telemetry::projectToken()`.
    BuildTelemetryConsent();
    BuildTelemetryConsent(std::string_view host, std::string_view projectToken);

    bool isEnabled() const override { return enabled_; }

private:
    bool enabled_;
};

} // namespace quorvel
