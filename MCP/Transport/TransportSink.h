#pragma once

#include "MCP/JsonRpc/MessageCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::mcp {

/// The receiving side of a transport, implemented by the server. A transport pushes what arrives; the
/// calls may come from any thread, several at once, and may send replies before they return, so a
/// transport must not hold its own lock while calling them.
class TransportSink {
public:
    virtual ~TransportSink() = default;

    /// One message text as it arrived (one line, one body), unparsed. A JSON array is a batch: its
    /// replies go back as one array. `delivery`: the transport's number for this delivery, which every
    /// reply to it carries (OutgoingMessage::delivery); 0 when the transport numbers none.
    virtual void receive(std::string text, std::uint64_t delivery = 0) = 0;
    /// Messages the transport decoded itself (with MessageCodec), for instance to learn the ids of the
    /// requests an HTTP body carries. They are handled as one delivery; each request is answered by a
    /// message of its own.
    virtual void receiveDecoded(std::vector<DecodedMessage> messages, std::uint64_t delivery = 0) = 0;
    /// Nothing more will arrive: the peer ended, reading failed, or the transport was disconnected.
    /// Called once, after every delivery has returned.
    virtual void closed() = 0;
    /// Requests accepted and not yet answered: a stream transport stops reading while there are too many.
    virtual std::size_t unsettledRequests() const { return 0; }
    /// Requests that the transport's flow control held back (`CallFlow::start`) may be tried again.
    /// From any thread; never waits and never calls the transport back before it returns.
    virtual void resume() {}
};

} // namespace quorvel::mcp
