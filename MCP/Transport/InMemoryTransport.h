#pragma once

#include "MCP/Transport/Transport.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::mcp {

/// One end of an in-process pair of transports: what one end sends, the other end's sink receives, on
/// the sending thread. Messages sent before the other end connects wait for it, in order.
class InMemoryTransport final : public Transport {
public:
    static std::pair<std::shared_ptr<InMemoryTransport>, std::shared_ptr<InMemoryTransport>> makePair();

    void connect(std::shared_ptr<TransportSink> sink) override;
    /// Fails with "transport closed" once this end is disconnected or the other end's input has ended.
    void send(const OutgoingMessage& message) override;
    /// Sends raw text, as a peer that writes whatever it likes would.
    void sendText(std::string text);
    /// Ends both directions: each end's sink is told closed().
    void disconnect() override;
    /// Ends this end's sending only (a half-close): the other end's sink is told closed(), while this
    /// end still receives what the other end sends.
    void finishSending();
    void requestCancelled(const RequestId& id) override;

    /// What this end was given through send(), in order.
    std::vector<OutgoingMessage> sentMessages() const;
    /// The ids this end was given through requestCancelled(), in order.
    std::vector<RequestId> cancelledRequests() const;

private:
    struct Link;

    InMemoryTransport(std::shared_ptr<Link> link, int side);

    void deliver(std::string text);

    std::shared_ptr<Link> link_;
    int side_;
};

} // namespace quorvel::mcp
