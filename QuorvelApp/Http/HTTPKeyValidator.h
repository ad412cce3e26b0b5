#pragma once

#include "MCP/Http/HttpRequest.h"
#include "MCP/Http/HttpResponse.h"
#include "QuorvelCore/Access/CredentialHash.h"
#include "QuorvelCore/Access/HTTPConnection.h"
#include "QuorvelCore/Connections/EndpointAuth.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel {

/// Decides, under the mode in force at the moment, whether a request to the MCP path is let in and on whose
/// behalf: open mode lets in anything (the "unkeyed" row), token mode the shared endpoint token as a bearer
/// credential (the "endpoint" row), approval mode the credential of a stored "oauth-token" row. Holds no
/// mutable state; its functions are called from any thread and nothing is cached between requests.
struct HTTPKeyValidator {
    /// The stored row a presented credential belongs to.
    std::function<std::optional<HTTPConnection>(std::string_view presented)> resolve;
    std::int64_t port = 0;
    std::function<EndpointAuth()> auth;
    /// The hash of the current endpoint token; nothing when there is none.
    std::function<std::optional<CredentialHash>()> endpointHash;
    std::function<Instant()> now;
    /// A run without a window: the 401 says where the token is instead of pointing to Settings.
    bool windowless = false;
    /// Told the time of each request the endpoint token admits: the stored rows that hold the token note
    /// the use (a sentinel row is never touched). May be empty.
    std::function<void(Instant)> tokenUsed;
    /// The file that holds the endpoint token, which the 401 of a run without a window names.
    std::string tokenFile;

    /// The admitted row, or the 401 to answer as it stands.
    using Outcome = std::variant<HTTPConnection, mcp::HttpResponse>;

    Outcome authenticate(const mcp::HttpRequest& request, const std::optional<std::string>& sessionId) const;

    /// 401 with the challenge and message of the mode now in force, and `sessionId` when given.
    mcp::HttpResponse unauthorized(const std::optional<std::string>& sessionId) const;
};

} // namespace quorvel
