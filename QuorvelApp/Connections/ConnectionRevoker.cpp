#include "QuorvelApp/Connections/ConnectionRevoker.h"

#include <algorithm>

namespace quorvel {

ConnectionRevoker::ConnectionRevoker(AccessKeyRegistry& registry, EndpointTokenStore* tokens,
                                     TokenHashBox* tokenHash, RewriteAssistants rewriteAssistants)
    : registry_(registry)
    , tokens_(tokens)
    , tokenHash_(tokenHash)
    , rewriteAssistants_(std::move(rewriteAssistants)) {}

ConnectionRevoker::Outcome ConnectionRevoker::revoke(std::string_view id) {
    Outcome outcome{registry_.revoke(id), std::nullopt};
    const bool heldTheToken = std::ranges::any_of(outcome.revoked, &HTTPConnection::isEndpointToken);
    if (!heldTheToken || tokens_ == nullptr || !tokens_->cached()) {
        return outcome;
    }
    outcome.reissued = tokens_->reissue();
    if (tokenHash_ != nullptr) {
        tokenHash_->replace(tokens_->currentHash());
    }
    if (rewriteAssistants_) {
        rewriteAssistants_(outcome.reissued->token);
    }
    return outcome;
}

} // namespace quorvel
