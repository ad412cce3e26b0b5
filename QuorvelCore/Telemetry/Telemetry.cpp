#include "QuorvelCore/Telemetry/Telemetry.h"

// The only file that sees the build's telemetry settings.
#ifndef QUORVEL_TELEMETRY_HOST
#define QUORVEL_TELEMETRY_HOST ""
#endif
#ifndef QUORVEL_TELEMETRY_TOKEN
#define QUORVEL_TELEMETRY_TOKEN ""
#endif

namespace quorvel::Telemetry {

std::string_view host() {
    return QUORVEL_TELEMETRY_HOST;
}

std::string_view projectToken() {
    return QUORVEL_TELEMETRY_TOKEN;
}

const TelemetryConfiguration& configuration() {
    static const TelemetryConfiguration fixed = [] {
        TelemetryConfiguration configuration;
        configuration.host = std::string(host());
        configuration.projectToken = std::string(projectToken());
        configuration.personProfilesNever = true;
        return configuration;
    }();
    return fixed;
}

const std::set<std::string, std::less<>>& permittedProperties() {
    static const std::set<std::string, std::less<>> names{"app_version", "$process_person_profile",
                                                          "$geoip_disable", "$ip"};
    return names;
}

TelemetryProperties properties(std::string_view appVersion) {
    return {
        {"app_version", TelemetryValue::text(std::string(appVersion))},
        {"$process_person_profile", TelemetryValue::flag(false)},
        {"$geoip_disable", TelemetryValue::flag(true)},
        {"$ip", TelemetryValue::text(std::string(discardedIP))},
    };
}

} // namespace quorvel::Telemetry
