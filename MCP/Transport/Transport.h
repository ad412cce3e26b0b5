#pragma once

#include "MCP/JsonRpc/Request.h"
#include "MCP/JsonRpc/RequestId.h"
#include "MCP/Transport/OutgoingMessage.h"
#include "MCP/Transport/TransportSink.h"

#include <cstddef>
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
    /// The session took (+1) or settled (-1) a request for its handlers; every +1 is followed by one -1 with
    /// the same `bytes`: the size of the text the request came in (its share of a batch's), 0 when it came
    /// decoded. A transport that bounds the work in flight across its connections counts them. Called from
    /// any thread, with no lock of the session held; must not throw.
    virtual void unsettledChanged(int delta, std::size_t bytes) noexcept {
        (void)delta;
        (void)bytes;
    }
    /// Asked on the executor's thread before the handler of the accepted `request` starts. A transport that
    /// bounds what answers cost says no while its peer, or the process, holds too much: the request then
    /// waits unrun, in its order, and the transport calls the sink's `resume()` once it may start again.
    /// Every yes is followed by one `requestEnded` with the request's id once its handler returned and its
    /// answer, if any, was sent. Called with no lock of the session held; must not throw.
    virtual bool admitsStart(const Request& request) noexcept {
        (void)request;
        return true;
    }
    virtual void requestEnded(const RequestId& id) noexcept { (void)id; }
    /// Requests of a batch are not asked: the batch's answers wait for each other, so none of them may wait
    /// for room. Instead each answer, before it is kept for the batch's array, is offered here: a transport
    /// that says no has it replaced by a short error. What it took is given back by `batchAnswersSent`
    /// once the array has been sent (or dropped). Called with no lock of the session held; must not throw.
    virtual bool holdsBatchAnswer(std::size_t bytes) noexcept {
        (void)bytes;
        return true;
    }
    virtual void batchAnswersSent(std::size_t bytes) noexcept { (void)bytes; }
};

} // namespace quorvel::mcp
