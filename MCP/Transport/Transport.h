#pragma once

#include "MCP/JsonRpc/Request.h"
#include "MCP/JsonRpc/RequestId.h"
#include "MCP/Transport/FlowControl.h"
#include "MCP/Transport/OutgoingMessage.h"
#include "MCP/Transport/TransportSink.h"

#include <memory>

namespace quorvel::mcp {

/// A connection to one MCP client. Incoming messages are pushed to the sink given to connect(); the
/// server sends its messages one at a time with send(). Failures are reported as MCPError in its
/// internal-error case.
class Transport {
public:
    virtual ~Transport() = default;

    /// Starts delivering incoming messages to `sink`. The server calls it once, from start(). The
    /// transport keeps the sink until it has called sink->closed(), and then lets it go.
    virtual void connect(std::shared_ptr<TransportSink> sink) = 0;
    /// Sends one message whole: a message never interleaves with another. Safe to call from several
    /// threads at once.
    virtual void send(const OutgoingMessage& message) = 0;
    /// Ends the connection; only the first call acts. Must not wait for a send blocked on the peer. The
    /// sink's closed() follows, unless it came already.
    virtual void disconnect() = 0;
    /// The request `id` was cancelled by the client and will get no response. A transport that waits for
    /// that answer stops waiting.
    virtual void requestCancelled(const RequestId& id) { (void)id; }
    /// The flow control of this connection, which lives as long as the transport; none when the transport
    /// bounds no request.
    virtual FlowControl* flowControl() noexcept { return nullptr; }
    /// What bounds the answers a batch keeps, which lives as long as the transport; none when nothing does
    /// but the server's own bound.
    virtual BatchAnswerBound* batchAnswerBound() noexcept { return nullptr; }
};

} // namespace quorvel::mcp
