// An answer of the OAuth authorization server, and the error codes it may carry.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

/// The OAuth error codes of RFC 6749 and RFC 7591; "invalid_client" and "unauthorized_client" are never sent.
enum class OAuthErrorCode : std::uint8_t {
    invalidRequest,
    invalidClient,
    invalidGrant,
    unauthorizedClient,
    unsupportedGrantType,
    unsupportedResponseType,
    accessDenied,
    temporarilyUnavailable,
    serverError,
    invalidClientMetadata,
    invalidRedirectURI,
};

std::string_view rawValue(OAuthErrorCode code);
/// Exact, case-sensitive.
std::optional<OAuthErrorCode> oauthErrorCodeFromRawValue(std::string_view raw);

/// One answer of the authorization server, written to the connection as it stands. Every kind forbids
/// caching ("Cache-Control" "no-store").
struct OAuthReply {
    using Headers = std::map<std::string, std::string>;
    /// Query items in order: name and value, both unencoded.
    using QueryItems = std::vector<std::pair<std::string, std::string>>;

    int status = 200;
    Headers headers;
    std::string body;

    /// The body as UTF-8 text, ill-formed sequences replaced.
    std::string text() const;

    /// `status`, the JSON headers and `json` as body.
    static OAuthReply json(int status, std::string_view json);
    /// `status`, the JSON headers and {"error", "error_description"} printed pretty.
    static OAuthReply problem(int status, OAuthErrorCode code, std::string_view description);
    /// 302 to `location`, empty body.
    static OAuthReply redirect(std::string_view location);
    /// An HTML page for the person at the browser: title, heading and message, escaped; with `refreshing`, a
    /// meta refresh to that address after one second.
    static OAuthReply page(int status, std::string_view title, std::string_view message,
                           const std::optional<std::string>& refreshing = std::nullopt);
    /// The waiting page of a pending request: it polls "/authorize?quorvel_waiting=<id>" once a second.
    static OAuthReply waiting(std::string_view id);
    /// 200 with {"access_token", "token_type": "Bearer"} printed pretty; no expiry, no refresh token.
    static OAuthReply token(std::string_view secret);
    /// 405 with "Allow" naming the one method served, empty body.
    static OAuthReply methodNotAllowed(std::string_view allow);

    /// `address` with `items` added after its own query items, each name and value percent-encoded; the
    /// address unchanged when it does not parse as a URL.
    static std::string appending(const QueryItems& items, std::string_view address);

    bool operator==(const OAuthReply&) const = default;
};

} // namespace quorvel
