#pragma once

#include "MCP/JsonRpc/RequestId.h"
#include "MCP/Server/CancellationToken.h"
#include "MCP/Transport/FlowControl.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quorvel::mcp {

/// What a request handler knows of its request besides the params: its id, its method, and whether the
/// client cancelled it or the server stopped. A cancelled request's result is never sent.
class RequestContext {
public:
    RequestContext(
        RequestId id, std::string method,
        std::shared_ptr<const CancellationToken> cancellation = std::make_shared<CancellationToken>(),
        std::function<GrowthRefusal(std::size_t bytes)> answerGrows = {});

    const RequestId& requestId() const { return id_; }
    const std::string& method() const { return method_; }
    bool isCancelled() const;
    /// Blocks until the request is cancelled or `timeout` has passed; true when cancelled.
    bool waitForCancellation(std::chrono::milliseconds timeout) const;
    /// Whether the answer being made may grow by so many bytes, as its batch and its transport judge
    /// (`CallFlow::grows`): none when it may, else why not; empty when it always may. Asked before a large
    /// part of the answer is made.
    const std::function<GrowthRefusal(std::size_t bytes)>& answerGrows() const { return answerGrows_; }

private:
    RequestId id_;
    std::string method_;
    std::shared_ptr<const CancellationToken> cancellation_;
    std::function<GrowthRefusal(std::size_t bytes)> answerGrows_;
};

} // namespace quorvel::mcp
