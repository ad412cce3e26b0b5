#pragma once

#include "MCP/Server/ClientInfo.h"
#include "MCP/Server/Executor.h"
#include "MCP/Server/InitializeHook.h"
#include "MCP/Server/RequestHandler.h"
#include "MCP/Server/ServerCapabilities.h"
#include "MCP/Server/ServerInfo.h"
#include "MCP/Transport/Transport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorvel::mcp {

class CancellationToken;
class ServerBatch;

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
        /// See `ServerConfiguration::batchAnswerBytes`.
        std::size_t batchAnswerBytes = 16 * 1024 * 1024;
    };

    /// The most elements a batch may have.
    static constexpr std::size_t maxBatchSize = 256;

    explicit ServerSession(Setup setup);

    /// Called once the session is complete: stopped or abandoned with no handler running, or its input
    /// ended with every accepted request settled; in both cases after the transport's closed(). Only
    /// before start(); throws MCPError otherwise. Called once, with no lock of the session held, by the
    /// thread that completed the session: a worker whose handler or request was the last, or the thread
    /// that delivered closed() (which may be one inside start(), stop(), abandon() or the transport's
    /// disconnect()). Never called when start() throws. An exception it throws is dropped.
    void setCompletionHandler(std::function<void()> handler);
    /// Connects the transport; its failure is passed on, and the session is then complete.
    void start(std::shared_ptr<Transport> transport);
    /// Cancels the requests in flight, disconnects the transport, and returns once no handler and no
    /// delivery of this session runs any more (besides the caller's own, when called from one).
    void stop();
    /// The peer is gone for good: cancels the requests in flight, drops the queued ones unrun and
    /// unanswered, disconnects the transport, and returns without waiting for running handlers. Safe
    /// from any thread (a transport's own included), more than once, and together with stop().
    void abandon();
    /// The server is going away: marks the session stopped and answers, in that one step, every request
    /// still owed an answer (queued, parked or running, and not cancelled by its client) under its id with
    /// an internal error saying `why`; what runs is cancelled, so that its answer stops growing. The
    /// transport stays connected, so that answers decided before still reach it: `abandonSaying` lets it
    /// go. A handler that finishes later sends nothing. Waits for nothing; not from a handler of this
    /// session.
    void answerOwedSaying(const std::string& why);
    /// `answerOwedSaying`, then as abandon() once the answers decided before the stop were handed to the
    /// transport, waiting for them until `handOverBy`: past it, the last of them lets the transport go once
    /// handed over.
    void abandonSaying(const std::string& why, std::chrono::steady_clock::time_point handOverBy);
    /// Returns once the session is stopped, or its input has ended and every accepted request is settled.
    void waitUntilCompleted();
    bool waitUntilCompleted(std::chrono::milliseconds timeout);

    std::optional<ClientInfo> clientInfo() const;
    std::optional<std::string> protocolVersion() const;

    /// Nothing escapes these: what fails inside is answered as well as it can be, and the session goes on.
    void receive(std::string text, std::uint64_t delivery = 0) override;
    void receiveDecoded(std::vector<DecodedMessage> messages, std::uint64_t delivery = 0) override;
    void closed() override;
    std::size_t unsettledRequests() const override;
    void resume() override;

private:
    class BusyScope;
    class PendingRequest;
    class Starter;

    // `delivery`: the transport's number of the delivery being handled, carried by every reply to it.
    void deliver(DecodedText decoded, std::uint64_t delivery);
    std::optional<std::string> batchRefusal(std::size_t size) const;
    void handleGuarded(DecodedMessage message, const std::shared_ptr<ServerBatch>& batch, std::size_t index,
                       std::uint64_t delivery);
    void handle(DecodedMessage message, const std::shared_ptr<ServerBatch>& batch, std::size_t index,
                std::uint64_t delivery);
    void handleRequest(Request request, const std::shared_ptr<ServerBatch>& batch, std::size_t index,
                       std::uint64_t delivery);
    void handleNotification(const Notification& notification);
    Message handleInitialize(const Request& request);
    // Returns the size of the request's own answer: the message handed to the transport, or a batch element's
    // own part of its array; 0 for none.
    // `decided`: the reply was decided before the session stopped (see `answering_`) or by its stop, and
    // goes.
    std::size_t settle(const std::shared_ptr<ServerBatch>& batch, std::size_t index,
                       std::optional<Message> reply, std::uint64_t delivery, bool decided = false);
    // Queues `pending` to start once a starter of the session reaches it.
    void enqueue(std::shared_ptr<PendingRequest> pending);
    void giveStarter();
    // A starter's run: starts the first waiting request when the transport admits it.
    void runNext();
    // Runs a started request's handler; one that parks waits in `parked_` until its flow wakes it.
    void finish(std::shared_ptr<PendingRequest> pending);
    void park(std::shared_ptr<PendingRequest> pending);
    // A parked request's flow woke it: it goes on on the pool, or is answered with `refusal`.
    void unpark(std::uint64_t sequence, std::optional<std::string> refusal);
    // A starter the executor dropped unrun: one waiting request is dropped with it.
    void starterDropped();
    void answerUnattributed(std::uint64_t delivery) noexcept;
    // Marks the session stopped, cancels what is in flight and disconnects the transport, the first time;
    // with `handOverBy`, once the answers decided before the stop were handed over (see abandonSaying) or it
    // passed. Waits for no handler.
    void halt(std::optional<std::chrono::steady_clock::time_point> handOverBy);
    // `evenStopped`: an answer decided before the session stopped, or a batch's array, still goes.
    void transmit(const OutgoingMessage& message, bool evenStopped = false);
    // Calls the completion handler when the session has just become complete. Mutex not held.
    void completeIfDone();
    bool isComplete() const;

    const Setup setup_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<Transport> transport_;
    bool stopped_ = false;
    // The transport was disconnected and what was in flight cancelled.
    bool letGo_ = false;
    bool inputEnded_ = false;
    bool completionTold_ = false;
    std::function<void()> completionHandler_;
    bool initializing_ = false;
    bool initialized_ = false;
    std::optional<ClientInfo> client_;
    std::optional<std::string> protocolVersion_;
    // A request accepted for a handler, until it settles: what a stop needs to answer it.
    struct Flight {
        std::shared_ptr<CancellationToken> cancellation;
        std::shared_ptr<ServerBatch> batch;
        std::size_t index = 0;
        std::uint64_t delivery = 0;
    };
    std::unordered_map<RequestId, Flight> inFlight_;
    // Requests accepted for a handler and not yet settled, queued or running.
    std::size_t pending_ = 0;
    // Requests accepted and not started, in the order they came; each starter starts the first.
    std::deque<std::shared_ptr<PendingRequest>> waiting_;
    // Requests whose handler parked, by their sequence: they hold no thread while their flow keeps them.
    std::map<std::uint64_t, std::shared_ptr<PendingRequest>> parked_;
    // Starters given to the executor and not yet taken.
    std::size_t startersGiven_ = 0;
    std::uint64_t nextSequence_ = 0;
    // Resumes told by the transport, so that a request refused while one came is tried again.
    std::uint64_t resumes_ = 0;
    // Requests whose answer was decided before the session stopped and is not yet handed to the transport:
    // abandonSaying() waits for them before it disconnects, so that none is lost.
    // Raised under the mutex only while the session has not stopped; lowered without it.
    std::atomic<int> answering_{0};
    // Set by a stop that waits for `answering_` to fall to 0: the last one lowering it tells it.
    std::atomic<bool> stopWaits_{false};
    // The transport a stop did not wait for past its hand-over: the last answer handed over disconnects it.
    std::shared_ptr<Transport> disconnectWhenHanded_;
    // Deliveries and handlers running now; stop() waits for them.
    int busy_ = 0;
    // The part of busy_ that belongs to threads waiting in stop() (a handler that stops its own server).
    int busyOfStoppers_ = 0;
};

} // namespace quorvel::mcp
