#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// The vocabulary of the built-in OAuth authorization server: its paths, protocol values, lifetimes and rate
/// limits, the two discovery documents, and which browser origins and redirect URIs it accepts. Constants and
/// pure functions only: safe from any thread.
namespace OAuthDoor {

inline constexpr std::string_view registrationEndpoint = "/register";
inline constexpr std::string_view authorizationEndpoint = "/authorize";
inline constexpr std::string_view tokenEndpoint = "/token";
inline constexpr std::string_view protectedResourceMetadataPath = "/.well-known/oauth-protected-resource";
/// The same document at the path formed from the MCP endpoint "/mcp".
inline constexpr std::string_view protectedResourceMetadataPathForEndpoint =
    "/.well-known/oauth-protected-resource/mcp";
inline constexpr std::string_view authorizationServerMetadataPath = "/.well-known/oauth-authorization-server";
/// Every path that belongs to OAuth.
inline constexpr std::array<std::string_view, 6> paths{
    registrationEndpoint,
    authorizationEndpoint,
    tokenEndpoint,
    protectedResourceMetadataPath,
    protectedResourceMetadataPathForEndpoint,
    authorizationServerMetadataPath,
};

/// The query parameter by which the waiting page polls for the user's answer.
inline constexpr std::string_view waitingParameter = "quorvel_waiting";
/// How often the waiting page polls: it reloads itself this long after it loaded.
inline constexpr std::chrono::seconds waitingRefresh{1};
inline constexpr std::string_view responseType = "code";
inline constexpr std::string_view grantType = "authorization_code";
inline constexpr std::string_view codeChallengeMethod = "S256";
/// Clients are public: they have no secret.
inline constexpr std::string_view tokenEndpointAuthMethod = "none";

/// Seconds an issued code, and the answer to a settled request, stay held.
inline constexpr double codeLifetime = 120;
/// How long a request, and the question that asks about it, wait for the user's answer.
inline constexpr std::chrono::seconds consentLifetime{300};
inline constexpr int registrationsPerWindow = 5;
inline constexpr int authorizationsPerWindow = 10;
/// Seconds of the sliding window of both rate limits.
inline constexpr double rateLimitWindow = 600;
/// Registered clients kept; older ones are dropped.
inline constexpr std::size_t registeredClientLimit = 16;

/// "http://127.0.0.1:<port>", with no trailing slash: always the IPv4 loopback address.
std::string issuer(std::int64_t port);
/// The MCP endpoint's address, the protected resource: "http://127.0.0.1:<port>/mcp".
std::string resource(std::int64_t port);
/// The issuer followed by `path`.
std::string url(std::string_view path, std::int64_t port);

/// The protected-resource document (RFC 9728): "resource", "authorization_servers",
/// "bearer_methods_supported", printed pretty.
std::string protectedResourceMetadata(std::int64_t port);
/// The authorization-server document (RFC 8414): issuer, the three endpoints, and the one response type,
/// grant type, challenge method and authentication method served, printed pretty.
std::string authorizationServerMetadata(std::int64_t port);

/// The loopback host names origins and redirect URIs may use: "127.0.0.1", "::1", "[::1]", "localhost".
std::vector<std::string> allowedRedirectHosts();
/// Whether a request with this "Origin" may proceed: absent or empty yes, "null" no, otherwise only a URL
/// whose host, lower-cased, is an allowed host (scheme and port are not examined).
bool isAllowedOrigin(const std::optional<std::string>& origin);
/// Whether a redirect URI may be registered: visible ASCII without "@" or "\", an "http" URL without user
/// information on an allowed host; port, path, query and fragment are free.
bool isAllowedRedirectURI(std::string_view uri);
/// Why `uri` was refused, ending in "Refused: " and the URI as received.
std::string redirectURIRefusal(std::string_view uri);

} // namespace OAuthDoor
} // namespace quorvel
