#pragma once

#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/EndpointTokenStore.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvel {

/// Revokes stored connections so that the revocation takes effect. Every assistant set up with the endpoint
/// token holds the one shared token, so revoking a row of kind endpoint token reissues the token: the revoked
/// assistant's copy stops working at once. Main thread only (the token store is).
class ConnectionRevoker {
public:
    /// Told the new token after a reissue, to write it into the assistants' configurations.
    using RewriteAssistants = std::function<void(const EndpointToken&)>;

    struct Outcome {
        /// The rows removed; the caller ends the sessions opened on them.
        std::vector<HTTPConnection> revoked;
        /// The token issued in place of the revoked one; nothing when no endpoint-token row was revoked or
        /// there was no token to replace. The caller ends the sessions admitted with the old token.
        std::optional<EndpointTokenStore::Minted> reissued;
    };

    /// `tokens` and `tokenHash` may be null (no token store, as outside a prepared endpoint); they must
    /// outlive the revoker, as must `registry`.
    ConnectionRevoker(AccessKeyRegistry& registry, EndpointTokenStore* tokens, TokenHashBox* tokenHash,
                      RewriteAssistants rewriteAssistants = {});

    /// Revokes the rows with `id` (`AccessKeyRegistry::revoke`, whose `unwritable` error is passed on before
    /// anything else changes). When one of them is of kind endpoint token and a token exists, reissues it,
    /// gives the box its hash and calls the rewrite hook.
    Outcome revoke(std::string_view id);

private:
    AccessKeyRegistry& registry_;
    EndpointTokenStore* tokens_;
    TokenHashBox* tokenHash_;
    RewriteAssistants rewriteAssistants_;
};

} // namespace quorvel
