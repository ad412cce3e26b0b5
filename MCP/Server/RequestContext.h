// What a request handler is given besides its params, and the throw that parks it.
#pragma once

#include "MCP/JsonRpc/RequestId.h"
#include "MCP/JsonRpc/Value.h"
#include "MCP/Server/CancellationToken.h"
#include "MCP/Transport/FlowControl.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quorvel::mcp {

class RequestContext;

/// Thrown through a handler whose answer must wait for its turn to grow (`Growth::Way::parks`): its worker
/// goes back to the pool and its request waits without a thread. Once woken, the handler runs again, or,
/// when `resume` is set, `resume` finishes the answer from what the handler kept (a call whose effects
/// happened already runs them once). Not an `std::exception`, so that handlers' own catches let it pass.
struct HandlerParked {
    std::function<Value(const RequestContext& context)> resume;
};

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
    /// part of the answer is made. Throws `HandlerParked` when the answer must wait for its turn: the handler
    /// lets it pass, and anything it made is let go as it unwinds.
    const std::function<GrowthRefusal(std::size_t bytes)>& answerGrows() const { return answerGrows_; }

private:
    RequestId id_;
    std::string method_;
    std::shared_ptr<const CancellationToken> cancellation_;
    std::function<GrowthRefusal(std::size_t bytes)> answerGrows_;
};

} // namespace quorvel::mcp
