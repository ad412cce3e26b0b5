#pragma once

#include "QuorvelCore/Telemetry/TelemetryConfiguration.h"
#include "QuorvelCore/Telemetry/TelemetryValue.h"

#include <set>
#include <string>
#include <string_view>

namespace quorvel {

/// The fixed facts of usage counting: where events go, what each carries, and nothing else about the user.
namespace Telemetry {

/// The analytics service's ingestion address (scheme and host), as the build sets it with
/// -DQUORVEL_TELEMETRY_HOST; empty in a build that sets none.
std::string_view host();
/// The project token the service knows the product by, as the build sets it with -DQUORVEL_TELEMETRY_TOKEN;
/// empty in a build that sets none.
std::string_view projectToken();

/// `host` and `projectToken`, every collector of the client off and person profiles never.
const TelemetryConfiguration& configuration();

/// The only property names an event may carry: "app_version", "$process_person_profile", "$geoip_disable",
/// "$ip".
const std::set<std::string, std::less<>>& permittedProperties();

/// The address sent in place of the user's.
inline constexpr std::string_view discardedIP = "127.0.0.1";

/// Every event's properties, exactly four: the version, no person profile, no location lookup, the
/// discarded address.
TelemetryProperties properties(std::string_view appVersion);

} // namespace Telemetry
} // namespace quorvel
