/*
 * Turns a request's authorization header into a connection row or a finished 401, checking the
 * credential against the endpoint hash or the stored rows. Each refusal is built by
 * `unauthorized`, which isn't told the reason, so a missing, unknown or wrong-kind credential gets
 * the same answer.
 */
#include "QuorvelApp/Http/HTTPKeyValidator.h"

#include "QuorvelCore/Connections/HTTPDoor.h"

namespace quorvel {

HTTPKeyValidator::Outcome HTTPKeyValidator::authenticate(const mcp::HttpRequest& request,
                                                         const std::optional<std::string>& sessionId) const {
    const std::optional<std::string> header = request.headers.get(HTTPDoor::authorizationHeader);
    // Read once, so a mode switched meanwhile can't mix the checks of two modes within one
    // request.
    const EndpointAuth mode = auth();
    if (mode == EndpointAuth::open) {
        return HTTPConnection::unkeyed(now());
    }
    const std::optional<std::string> presented = HTTPDoor::credential(header);
    if (!presented) {
        return unauthorized(sessionId);
    }
    if (mode == EndpointAuth::token) {
        const std::optional<CredentialHash> expected = endpointHash();
        // Without an endpoint token, token mode admits nobody.
        if (!expected) {
            return unauthorized(sessionId);
        }
        const CredentialHash hash = CredentialHash::hashing(*presented);
        const CredentialHash::Bytes got = hash.bytes();
        const CredentialHash::Bytes want = expected->bytes();
        if (!CredentialHash::constantTimeEquals(got, want)) {
            return unauthorized(sessionId);
        }
        const Instant at = now();
        if (tokenUsed) {
            tokenUsed(at);
        }
        return HTTPConnection::endpoint(*expected, at);
    }
    // An empty `resolve` admits nobody; calling it would throw.
    std::optional<HTTPConnection> row = resolve ? resolve(*presented) : std::nullopt;
    if (!row || row->credential != CredentialKind::oauthToken) {
        return unauthorized(sessionId);
    }
    return std::move(*row);
}

mcp::HttpResponse HTTPKeyValidator::unauthorized(const std::optional<std::string>& sessionId) const {
    // Asks for the mode anew, so the 401 describes the mode in force as it is built, even if that
    // changed since `authenticate` read it.
    const bool approvals = acceptsApprovals(auth());
    return mcp::HttpResponse::error(
        401, mcp::ErrorCode::invalidRequest,
        windowless ? HTTPDoor::windowlessUnauthenticatedMessage(approvals, tokenFile)
                   : std::string(HTTPDoor::unauthenticatedMessage(approvals)),
        sessionId,
        mcp::HttpHeaders{{"WWW-Authenticate", HTTPDoor::unauthenticatedChallenge(port, approvals)}});
}

} // namespace quorvel
