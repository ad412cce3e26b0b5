#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The fixed values of the loopback HTTP endpoint and the pure helpers every part of it shares. No I/O, no
/// clock, no state: safe from any thread.
namespace HTTPDoor {

inline constexpr std::int64_t defaultPort = 13579;
/// The addresses the door binds, in bind order.
inline constexpr std::array<std::string_view, 2> loopbackAddresses{"127.0.0.1", "::1"};
/// The only path that carries MCP.
inline constexpr std::string_view endpoint = "/mcp";
inline constexpr std::string_view authorizationHeader = "Authorization";
inline constexpr std::string_view authorizationScheme = "Bearer";
inline constexpr bool askBeforeConnectDefault = false;
inline constexpr bool requiresCredentialDefault = true;
/// Seconds without a request after which an HTTP session is closed.
inline constexpr double sessionIdleTimeout = 3600.0;
/// Seconds between two idle sweeps.
inline constexpr double sessionSweepInterval = 60.0;

/// "http://127.0.0.1:<port>/mcp", whatever addresses were bound: the address assistants are told.
std::string url(std::int64_t port);

/// The credential of an "Authorization" value: split at the first space after a non-empty piece (leading
/// spaces skipped; tabs do not split), the scheme "bearer" in any case, the rest trimmed of horizontal white
/// space. Nothing when the header is absent, the scheme differs or nothing is left.
std::optional<std::string> credential(const std::optional<std::string>& authorization);

/// The "WWW-Authenticate" value of a 401: "Bearer", or in approval mode the scheme with the protected
/// resource's metadata address.
std::string unauthenticatedChallenge(std::int64_t port, bool advertisingApprovals);

/// The reason a 401 carries.
std::string_view unauthenticatedMessage(bool acceptingApprovals);
/// The 401 message of a run without a window, which has no Settings to send anyone to; in token mode it
/// names `tokenFile`, the file that holds this run's token.
std::string windowlessUnauthenticatedMessage(bool acceptingApprovals, std::string_view tokenFile);

/// Whether `came`, the first bytes of a request, hold its whole head: the blank line that ends it.
bool holdsWholeHead(std::string_view came);

/// Whether `body` is one JSON-RPC request (an object with a non-null "id") whose "method" is exactly
/// "initialize". Never throws.
bool isInitializeRequest(std::string_view body);

} // namespace HTTPDoor
} // namespace quorvel
