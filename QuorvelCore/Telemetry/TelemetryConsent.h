#pragma once

namespace quorvel {

/// Whether usage may be counted at all.
class TelemetryConsent {
public:
    virtual ~TelemetryConsent() = default;
    virtual bool isEnabled() const = 0;
};

} // namespace quorvel
