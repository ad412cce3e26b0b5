#pragma once

#include <string>

namespace quorvel {

/// The analytics client's settings: where events go and which of the client's own collectors run.
struct TelemetryConfiguration {
    std::string host;
    std::string projectToken;
    bool autocapture = false;
    bool captureElementInteractions = false;
    bool sessionReplay = false;
    bool applicationLifecycleEvents = false;
    bool screenViews = false;
    bool pushNotifications = false;
    bool preloadFeatureFlags = false;
    bool featureFlagCalledEvents = false;
    bool swizzling = false;
    bool defaultPersonProperties = false;
    bool errorTrackingAutocapture = false;
    bool exceptionSteps = false;
    bool surveys = false;
    bool personProfilesNever = false;

    bool operator==(const TelemetryConfiguration&) const = default;
};

} // namespace quorvel
