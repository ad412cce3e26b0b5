#pragma once

#include "MCP/Server/ClientInfo.h"
#include "MCP/Server/Executor.h"
#include "MCP/Server/InitializeHook.h"
#include "MCP/Server/RequestHandler.h"
#include "MCP/Server/ServerCapabilities.h"
#include "MCP/Server/ServerInfo.h"
#include "MCP/Transport/Transport.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorvel::mcp {

class CancellationToken;

/// One run of a server on one transport: the protocol state, the requests in flight and their replies.
/// Server owns it; the transport and the queued handler tasks keep it alive as long as they need it.
class ServerSession final : public TransportSink, public std::enable_shared_from_this<ServerSession> {
public:
    struct Setup {
        ServerInfo info;
        ServerCapabilities capabilities;
        std::optional<std::string> instructions;
        bool strict = false;
        std::shared_ptr<Executor> executor;
        std::unordered_map<std::string, RequestHandler> handlers;
        InitializeHook initializeHook;
    };

    explicit ServerSession(Setup setup);

    /// Connects the transport; its failure is passed on, and the session is then complete.
    void start(std::shared_ptr<Transport> transport);
    /// Cancels the requests in flight, disconnects the transport, and returns once no handler and no
    /// delivery of this session runs any more (besides the caller's own, when called from one).
    void stop();
    /// Returns once the session is stopped, or its input has ended and every accepted request is settled.
    void waitUntilCompleted();
    bool waitUntilCompleted(std::chrono::milliseconds timeout);

    std::optional<ClientInfo> clientInfo() const;
    std::optional<std::string> protocolVersion() const;

    void receive(std::string text) override;
    void receiveDecoded(std::vector<DecodedMessage> messages) override;
    void closed() override;

private:
    class Batch;
    class BusyScope;
    class Ticket;

    void handle(DecodedMessage message, const std::shared_ptr<Batch>& batch, std::size_t index);
    void handleRequest(Request request, const std::shared_ptr<Batch>& batch, std::size_t index);
    void handleNotification(const Notification& notification);
    Message handleInitialize(const Request& request);
    void settle(const std::shared_ptr<Batch>& batch, std::size_t index, std::optional<Message> reply);
    void transmit(const OutgoingMessage& message);
    bool isComplete() const;

    const Setup setup_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<Transport> transport_;
    bool stopped_ = false;
    bool inputEnded_ = false;
    bool initializing_ = false;
    bool initialized_ = false;
    std::optional<ClientInfo> client_;
    std::optional<std::string> protocolVersion_;
    std::unordered_map<RequestId, std::shared_ptr<CancellationToken>> inFlight_;
    // Requests accepted for a handler and not yet settled, queued or running.
    std::size_t pending_ = 0;
    // Deliveries and handlers running now; stop() waits for them.
    int busy_ = 0;
    // The part of busy_ that belongs to threads waiting in stop() (a handler that stops its own server).
    int busyOfStoppers_ = 0;
};

} // namespace quorvel::mcp
