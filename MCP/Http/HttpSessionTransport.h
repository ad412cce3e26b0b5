#pragma once

#include "MCP/Http/HttpResponse.h"
#include "MCP/JsonRpc/MessageCodec.h"
#include "MCP/Transport/Transport.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvel::mcp {

/// The transport of one MCP session over HTTP, made by StreamableHttpServer for each session and handed
/// to the application's session factory, which starts a server on it.
///
/// Each POST body is delivered to the server as one numbered delivery and waits for its answers: the
/// server's answers carry the number of the delivery they answer (OutgoingMessage::delivery) and the request
/// ids they answer, a batch's array goes to a batch POST; an error that answers no id answers its whole
/// body. (Answers that carry no number are matched by their ids, the oldest POST first.) A POST is answered
/// once every request in it is answered or cancelled: with the one JSON message (or array) it got, or 202
/// when it held no request. A message the server sends of its own (a notification or request, not an
/// answer) while a POST of requests waits turns that POST's answer into an event stream — the POST of the
/// request the message is about, else of the delivery it names, else the oldest —: its messages and then its
/// answers go out as server-sent events, and the stream ends with its last answer. What the server sends
/// while no POST waits is dropped: the endpoint keeps no GET stream.
///
/// Thread-safe; no lock is held while the server, a responder or a stream's reader is called.
class HttpSessionTransport final : public Transport,
                                   public FlowControl,
                                   public std::enable_shared_from_this<HttpSessionTransport> {
public:
    /// Receives the answer to one POST, exactly once: on the thread that called post() before it returns,
    /// or later on the thread that completed the answer (a handler's worker). Must not block.
    using Responder = std::function<void(HttpResponse)>;

    /// `onDisconnect` is called once, with no lock held, when the server side disconnects (the server
    /// stopped or abandoned the session); not when end() ends it.
    HttpSessionTransport(std::string sessionId, std::function<void()> onDisconnect);

    const std::string& sessionId() const { return sessionId_; }
    /// Whether a server has connected.
    bool isConnected() const;
    /// Whether the session has ended, from either side.
    bool isEnded() const;
    /// Whether a POST waits for its answer.
    bool isBusy() const;

    /// Delivers one POST body, as decoded from `text`, and answers it through `respond`. A batch is
    /// delivered as its text, so that the server applies its batch rules and answers with one array.
    /// Once the session has ended, answers notFound(). `flow`, when given, is the flow control of its
    /// requests: each one the server takes from this body gets its handle there.
    void post(DecodedText body, std::string text, Responder respond, std::shared_ptr<FlowControl> flow = {});
    /// Ends the session from the endpoint's side (closed, deleted, idle): waiting POSTs are answered
    /// notFound(), streams end, and the server is told closed() once its deliveries have returned.
    void end();

    /// 404 "Not Found: Session not found or expired": the answer for a session that is gone.
    static HttpResponse notFound();

    void connect(std::shared_ptr<TransportSink> sink) override;
    /// Fails with "transport closed" once the session has ended.
    void send(const OutgoingMessage& message) override;
    void disconnect() override;
    void requestCancelled(const RequestId& id) override;
    /// A request is bounded by the flow control of the POST it came in (found by its delivery's number),
    /// if that POST has one; a batch keeps its answers by the server's own bound.
    FlowControl* flowControl() noexcept override { return this; }
    std::unique_ptr<CallFlow> take(const Request& request, const Taking& taking) override;

private:
    struct PendingPost;
    struct Effects;

    void finish(bool fromServer);
    void complete(PendingPost& post, Effects& effects);
    PendingPost* delivered(std::uint64_t number) const;
    PendingPost* matchingPost(const OutgoingMessage& message) const;
    PendingPost* postFor(const OutgoingMessage& message);
    PendingPost* oldestAwaiting();
    std::shared_ptr<TransportSink> sinkToClose();
    HttpResponse answerOf(PendingPost& post) const;
    HttpResponse streamAnswer(const std::shared_ptr<HttpBodyStream>& stream) const;

    const std::string sessionId_;

    mutable std::mutex mutex_;
    std::function<void()> onDisconnect_;
    std::shared_ptr<TransportSink> sink_;
    bool connected_ = false;
    bool ended_ = false;
    bool closedTold_ = false;
    int delivering_ = 0;
    std::uint64_t deliveries_ = 0;
    // Oldest first.
    std::list<std::shared_ptr<PendingPost>> pending_;
    // The flow control of each POST being delivered, by its delivery's number.
    std::unordered_map<std::uint64_t, std::shared_ptr<FlowControl>> flows_;
};

} // namespace quorvel::mcp
