#pragma once

#include "QuorvelCore/Network/NetworkDestination.h"
#include "QuorvelCore/Network/PledgeViolation.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// The short fixed list of outside addresses the application may reach, and the check every address passes
/// before a request leaves.
namespace NetworkPledge {

/// The product's web host, where the update feed lives.
inline constexpr std::string_view productHost = "quorvel.orvantide.com";
/// The weather service's data host.
inline constexpr std::string_view weatherHost = "weatherkit.apple.com";

/// The table for an analytics ingestion address ("https://host"): update, telemetry (ingestion), telemetry
/// (assets: no host, so it allows nothing), weather. An address without a usable host leaves the ingestion
/// row's host empty.
std::vector<NetworkDestination> table(std::string_view telemetryAddress);

/// The table of this build, over `Telemetry::host()`; built once.
const std::vector<NetworkDestination>& destinations();
/// The rows of `purpose`, in table order.
std::vector<NetworkDestination> destinations(NetworkPurpose purpose);

/// The distinct non-empty hosts of `rows`, in table order.
std::vector<std::string> namedHosts(const std::vector<NetworkDestination>& rows);

/// Throws `PledgeViolation` unless `url` passes the rows of `allowed`; the violation names the hosts of
/// `table`. Checks, first failure wins: a usable https address without credentials, on the host of an
/// allowed row, whose path holds no encoded "/" and no "." or ".." segment and begins with the first such
/// row's prefix. Queries, fragments and ports are not looked at.
void validate(std::string_view url, const std::vector<NetworkDestination>& allowed,
              const std::vector<NetworkDestination>& table = destinations());

/// `validate` against this build's update row.
void checkUpdateFeed(std::string_view url);
/// `validate` against this build's telemetry rows.
void checkTelemetry(std::string_view url);

} // namespace NetworkPledge
} // namespace quorvel
