#include "MCP/Server/RequestContext.h"

namespace quorvel::mcp {

RequestContext::RequestContext(RequestId id, std::string method,
                               std::shared_ptr<const CancellationToken> cancellation,
                               std::function<GrowthRefusal(std::size_t bytes)> answerGrows)
    : id_(std::move(id))
    , method_(std::move(method))
    , cancellation_(std::move(cancellation))
    , answerGrows_(std::move(answerGrows)) {}

bool RequestContext::isCancelled() const {
    return cancellation_->isCancelled();
}

bool RequestContext::waitForCancellation(std::chrono::milliseconds timeout) const {
    return cancellation_->waitForCancellation(timeout);
}

} // namespace quorvel::mcp
