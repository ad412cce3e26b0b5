#pragma once

#include "MCP/JsonRpc/RequestId.h"
#include "MCP/Server/CancellationToken.h"

#include <chrono>
#include <memory>
#include <string>

namespace quorvel::mcp {

/// What a request handler knows of its request besides the params: its id, its method, and whether the
/// client cancelled it or the server stopped. A cancelled request's result is never sent.
class RequestContext {
public:
    RequestContext(
        RequestId id, std::string method,
        std::shared_ptr<const CancellationToken> cancellation = std::make_shared<CancellationToken>());

    const RequestId& requestId() const { return id_; }
    const std::string& method() const { return method_; }
    bool isCancelled() const;
    /// Blocks until the request is cancelled or `timeout` has passed; true when cancelled.
    bool waitForCancellation(std::chrono::milliseconds timeout) const;

private:
    RequestId id_;
    std::string method_;
    std::shared_ptr<const CancellationToken> cancellation_;
};

} // namespace quorvel::mcp
