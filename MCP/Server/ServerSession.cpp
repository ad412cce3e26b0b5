// One run of a server on one transport: the protocol state, the requests in flight and their replies.
#include "MCP/Server/ServerSession.h"

#include "MCP/JsonRpc/MCPError.h"
#include "MCP/JsonRpc/MessageCodec.h"
#include "MCP/Server/CancellationToken.h"
#include "MCP/Server/MethodName.h"
#include "MCP/Server/ProtocolVersion.h"
#include "MCP/Server/ServerBatch.h"

#include <algorithm>
#include <map>
#include <vector>

namespace quorvel::mcp {
namespace {

// The sessions whose deliveries or handlers run on this thread, innermost last.
thread_local std::vector<const ServerSession*> sessionsOnThisThread;

// The bytes of text each message of the delivery being handled on this thread came in.
thread_local std::size_t bytesPerMessageOnThisThread = 0;

int depthOnThisThread(const ServerSession* session) {
    return static_cast<int>(std::count(sessionsOnThisThread.begin(), sessionsOnThisThread.end(), session));
}

OutgoingMessage outgoing(Message message, std::uint64_t delivery) {
    auto answers = ServerBatch::answeredRequests(message);
    const auto kind = std::holds_alternative<ErrorResponse>(message) ? OutgoingMessage::Kind::error
                      : std::holds_alternative<Response>(message)    ? OutgoingMessage::Kind::result
                                                                     : OutgoingMessage::Kind::notification;
    return OutgoingMessage{MessageCodec::encode(std::move(message)), std::move(answers), kind, delivery, {}};
}

ErrorResponse internalError(std::optional<RequestId> id, const std::string& message) {
    return ErrorResponse{std::move(id), rawValue(ErrorCode::internalError), message, std::nullopt};
}

ClientInfo readClientInfo(const Value& params) {
    const auto info = params.find("clientInfo");
    if (info == params.end() || !info->is_object()) {
        throw MCPError::invalidParams("Invalid params: \"clientInfo\" must be an object");
    }
    const auto name = info->find("name");
    const auto version = info->find("version");
    if (name == info->end() || !name->is_string() || version == info->end() || !version->is_string()) {
        throw MCPError::invalidParams(
            "Invalid params: \"clientInfo\" needs a string \"name\" and \"version\"");
    }
    ClientInfo client{name->get<std::string>(), version->get<std::string>(), std::nullopt};
    if (const auto title = info->find("title"); title != info->end() && title->is_string()) {
        client.title = title->get<std::string>();
    }
    return client;
}

} // namespace

/// Marks a delivery or a handler as running, unless the session has stopped.
class ServerSession::BusyScope {
public:
    explicit BusyScope(ServerSession& session)
        : session_(session) {
        std::lock_guard lock(session_.mutex_);
        admitted_ = !session_.stopped_;
        if (admitted_) {
            ++session_.busy_;
            sessionsOnThisThread.push_back(&session_);
        }
    }

    ~BusyScope() {
        if (!admitted_) {
            return;
        }
        sessionsOnThisThread.pop_back();
        {
            std::lock_guard lock(session_.mutex_);
            --session_.busy_;
        }
        session_.changed_.notify_all();
        session_.completeIfDone();
    }

    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    bool admitted() const { return admitted_; }

private:
    ServerSession& session_;
    bool admitted_ = false;
};

/// One request accepted for a handler, with its handle in its transport's flow control. The executor's task
/// holds it; whether the task runs or is dropped, destroying it settles the request and keeps the
/// session's counts right.
class ServerSession::PendingRequest {
public:
    PendingRequest(std::shared_ptr<ServerSession> session, Request request, const RequestHandler& handler,
                   std::shared_ptr<CancellationToken> cancellation, std::shared_ptr<ServerBatch> batch,
                   std::size_t index, std::uint64_t delivery, std::unique_ptr<CallFlow> call)
        : session_(std::move(session))
        , request_(std::move(request))
        , handler_(handler)
        , cancellation_(std::move(cancellation))
        , batch_(std::move(batch))
        , index_(index)
        , delivery_(delivery)
        , call_(std::move(call)) {}

    ~PendingRequest() {
        bool dropped = false;
        {
            std::lock_guard lock(session_->mutex_);
            dropped = !ran_ && !session_->stopped_ && !cancellation_->isCancelled() && !settled_;
            release();
            session_->answering_ += dropped ? 1 : 0;
        }
        if (dropped) {
            settleDecided(internalError(request_.id, "Internal error: request dropped"));
        } else if (!settled_) {
            settle(std::nullopt);
        }
        {
            std::lock_guard lock(session_->mutex_);
            --session_->pending_;
        }
        // The request has settled: its handle lets go of what it holds.
        call_.reset();
        session_->changed_.notify_all();
        session_->completeIfDone();
    }

    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    const Request& request() const { return request_; }
    bool inBatch() const { return batch_ != nullptr; }
    /// Its handle in the transport's flow control; none when the transport bounds nothing of it.
    CallFlow* call() const { return call_.get(); }
    std::uint64_t sequence = 0;

    /// Runs the handler (or finishes what it kept when it parked) and settles the request; returns the size
    /// of the answer handed to the transport, or none when the handler parked: it settles later.
    std::optional<std::size_t> run() {
        {
            std::lock_guard lock(session_->mutex_);
            ran_ = true;
        }
        BusyScope busy(*session_);
        if (!busy.admitted() || cancellation_->isCancelled()) {
            return 0;
        }
        std::function<GrowthRefusal(std::size_t)> grows;
        if (batch_ || call_) {
            // A batch's member never grows past what its batch may keep: it would be replaced anyway.
            grows = [call = call_.get(), batch = batch_.get(), cancellation = cancellation_.get(),
                     grown = std::size_t{0}](std::size_t bytes) mutable -> GrowthRefusal {
                // An answer nobody will read is not made: its client cancelled it, or its session stopped.
                if (cancellation->isCancelled()) {
                    return "Quorvel stopped making this answer: its call was cancelled, or its session "
                           "ended.";
                }
                grown += bytes;
                if (batch) {
                    if (GrowthRefusal refused = batch->refusesGrowth(grown)) {
                        return refused;
                    }
                }
                if (!call) {
                    return std::nullopt;
                }
                Growth growth = call->grows(bytes);
                switch (growth.way) {
                case Growth::Way::grows:
                    return std::nullopt;
                case Growth::Way::parks:
                    throw HandlerParked{};
                case Growth::Way::stops:
                    break;
                }
                return std::move(growth.refusal);
            };
        }
        const RequestContext context(request_.id, request_.method, cancellation_, std::move(grows));
        std::optional<Message> reply;
        try {
            reply = Response{request_.id, resume_ ? resume_(context) : handler_(request_.params, context)};
        } catch (HandlerParked& parked) {
            if (parked.resume) {
                resume_ = std::move(parked.resume);
            }
            return std::nullopt;
        } catch (const MCPError& error) {
            reply = ErrorResponse::fromError(request_.id, error);
        } catch (const std::exception& error) {
            reply = internalError(request_.id, error.what());
        } catch (...) {
            reply = internalError(request_.id, "Internal error");
        }
        resume_ = nullptr;
        // A reply of its own (not a batch member's) is encoded before it is decided, so that deciding it and
        // handing it over take no time: a stop that comes while a large answer is encoded answers the
        // request itself, and never waits for nor loses an answer on its way.
        std::optional<OutgoingMessage> encoded;
        if (!batch_) {
            encoded = outgoing(std::move(*reply), delivery_);
        }
        bool answer = false;
        {
            std::lock_guard lock(session_->mutex_);
            answer = !session_->stopped_ && !cancellation_->isCancelled();
            release();
            session_->answering_ += answer ? 1 : 0;
        }
        if (!answer) {
            return settle(std::nullopt);
        }
        return encoded ? settleEncoded(*encoded) : settleDecided(std::move(*reply));
    }

    /// Whether the handler, parked, kept what it made to finish it.
    bool keptWork() const { return resume_ != nullptr; }

    /// Answers the request with an internal error of `message`, unrun, unless the session has stopped.
    void refuse(const std::string& message) {
        bool answer = false;
        {
            std::lock_guard lock(session_->mutex_);
            ran_ = true;
            answer = !session_->stopped_;
            release();
            session_->answering_ += answer ? 1 : 0;
        }
        if (answer) {
            settleDecided(internalError(request_.id, message));
        } else {
            settle(std::nullopt);
        }
    }

private:
    // Takes the request off the in-flight table, so a late cancellation finds nothing. Mutex held.
    void release() {
        if (released_) {
            return;
        }
        released_ = true;
        const auto entry = session_->inFlight_.find(request_.id);
        if (entry != session_->inFlight_.end() && entry->second.cancellation == cancellation_) {
            session_->inFlight_.erase(entry);
        }
    }

    std::size_t settle(std::optional<Message> reply) {
        settled_ = true;
        return session_->settle(batch_, index_, std::move(reply), delivery_);
    }

    // Settles with a reply of its own, encoded and then decided (and counted in `answering_`) while the
    // session had not stopped.
    std::size_t settleEncoded(const OutgoingMessage& message) {
        const Handed handed{*session_};
        settled_ = true;
        session_->transmit(message, true);
        return message.text.size();
    }

    // Settles with a reply decided (and counted in `answering_`) while the session had not stopped.
    std::size_t settleDecided(Message reply) {
        const Handed handed{*session_};
        settled_ = true;
        return session_->settle(batch_, index_, std::move(reply), delivery_, true);
    }

    // An answer decided before the stop is handed over as this goes: a stop waiting for the last one is told.
    struct Handed {
        ServerSession& session;
        ~Handed() {
            // Without the mutex, which only a stop waiting for the last one needs.
            if (session.answering_.fetch_sub(1) == 1 && session.stopWaits_.load()) {
                std::shared_ptr<Transport> late;
                {
                    std::lock_guard lock(session.mutex_);
                    late = std::move(session.disconnectWhenHanded_);
                }
                session.changed_.notify_all();
                // The stop stopped waiting for this answer before it was handed over: it lets go now.
                if (late) {
                    try {
                        late->disconnect();
                    } catch (...) {
                        // The session is over either way.
                    }
                }
            }
        }
    };

    const std::shared_ptr<ServerSession> session_;
    const Request request_;
    const RequestHandler& handler_;
    const std::shared_ptr<CancellationToken> cancellation_;
    const std::shared_ptr<ServerBatch> batch_;
    const std::size_t index_;
    const std::uint64_t delivery_;
    std::unique_ptr<CallFlow> call_;
    std::function<Value(const RequestContext&)> resume_;
    bool ran_ = false;
    bool released_ = false;
    bool settled_ = false;
};

/// One piece of the session's work on the executor: run, it starts the session's first waiting request.
/// Dropped unrun, it drops one waiting request, which then settles.
class ServerSession::Starter {
public:
    explicit Starter(std::shared_ptr<ServerSession> session)
        : session_(std::move(session)) {}
    ~Starter() {
        if (session_) {
            session_->starterDropped();
        }
    }
    Starter(const Starter&) = delete;
    Starter& operator=(const Starter&) = delete;

    void run() {
        const std::shared_ptr<ServerSession> session = std::move(session_);
        session->runNext();
    }

private:
    std::shared_ptr<ServerSession> session_;
};

ServerSession::ServerSession(Setup setup)
    : setup_(std::move(setup)) {}

void ServerSession::setCompletionHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    if (transport_ || stopped_) {
        throw MCPError::internalError("the completion handler is set before the session starts");
    }
    completionHandler_ = std::move(handler);
}

void ServerSession::start(std::shared_ptr<Transport> transport) {
    {
        std::lock_guard lock(mutex_);
        transport_ = transport;
    }
    try {
        transport->connect(shared_from_this());
    } catch (...) {
        std::function<void()> untold;
        {
            std::lock_guard lock(mutex_);
            inputEnded_ = true;
            // The exception tells the caller; the completion handler is not called.
            completionTold_ = true;
            untold = std::move(completionHandler_);
        }
        changed_.notify_all();
        throw;
    }
}

void ServerSession::answerOwedSaying(const std::string& why) {
    std::vector<std::pair<RequestId, Flight>> owed;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        // In the step that stops the session: a request not released yet is answered by nobody else.
        stopped_ = true;
        stopWaits_ = true;
        for (const auto& [id, flight] : inFlight_) {
            // A cancelled batch member is settled with no answer, so that its array still goes.
            if (flight.batch || !flight.cancellation->isCancelled()) {
                owed.emplace_back(id, flight);
            }
        }
    }
    for (auto& [id, flight] : owed) {
        std::optional<Message> reply;
        if (!flight.cancellation->isCancelled()) {
            reply = Message(internalError(id, why));
        }
        settle(flight.batch, flight.index, std::move(reply), flight.delivery, true);
        // What its handler still makes is for nobody: it stops at its next growth.
        flight.cancellation->cancel();
    }
}

void ServerSession::halt(std::optional<std::chrono::steady_clock::time_point> handOverBy) {
    std::vector<std::shared_ptr<CancellationToken>> cancellations;
    std::shared_ptr<Transport> transport;
    std::deque<std::shared_ptr<PendingRequest>> unstarted;
    std::map<std::uint64_t, std::shared_ptr<PendingRequest>> parked;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        if (!letGo_) {
            letGo_ = true;
            transport = transport_;
            for (const auto& [id, flight] : inFlight_) {
                cancellations.push_back(flight.cancellation);
            }
        }
        unstarted.swap(waiting_);
        parked.swap(parked_);
    }
    if (handOverBy && transport) {
        // Answers decided before the stop are being handed over now: the transport stays until they are. One
        // still on its way then (a large answer being encoded) lets the transport go itself once handed
        // over, so that no answer decided is lost; the roads close what is left at their own deadline.
        std::unique_lock lock(mutex_);
        stopWaits_ = true;
        if (!changed_.wait_until(lock, *handOverBy, [this] { return answering_.load() == 0; })) {
            disconnectWhenHanded_ = std::move(transport);
        }
    }
    // Requests that never started, or wait parked, settle unanswered as they go.
    unstarted.clear();
    parked.clear();
    changed_.notify_all();
    for (const auto& cancellation : cancellations) {
        cancellation->cancel();
    }
    if (transport) {
        try {
            transport->disconnect();
        } catch (...) {
            // The session is over either way.
        }
    }
    // Input that ended before, with nothing running, leaves no one else to tell.
    completeIfDone();
}

void ServerSession::stop() {
    const int mine = depthOnThisThread(this);
    halt(std::nullopt);
    std::unique_lock lock(mutex_);
    busyOfStoppers_ += mine;
    changed_.wait(lock, [this] { return busy_ <= busyOfStoppers_; });
    busyOfStoppers_ -= mine;
}

void ServerSession::abandon() {
    halt(std::nullopt);
}

void ServerSession::abandonSaying(const std::string& why, std::chrono::steady_clock::time_point handOverBy) {
    answerOwedSaying(why);
    halt(handOverBy);
}

void ServerSession::completeIfDone() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (completionTold_ || !inputEnded_ || busy_ > 0 || !(stopped_ || pending_ == 0)) {
            return;
        }
        completionTold_ = true;
        handler = std::move(completionHandler_);
    }
    if (handler) {
        try {
            handler();
        } catch (...) {
            // The owner's failure; the session is complete either way.
        }
    }
}

void ServerSession::waitUntilCompleted() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return isComplete(); });
}

bool ServerSession::waitUntilCompleted(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return isComplete(); });
}

bool ServerSession::isComplete() const {
    return stopped_ || (inputEnded_ && pending_ == 0);
}

std::optional<ClientInfo> ServerSession::clientInfo() const {
    std::lock_guard lock(mutex_);
    return client_;
}

std::optional<std::string> ServerSession::protocolVersion() const {
    std::lock_guard lock(mutex_);
    return protocolVersion_;
}

void ServerSession::receive(std::string text, std::uint64_t delivery) {
    BusyScope busy(*this);
    if (!busy.admitted()) {
        return;
    }
    try {
        DecodedText decoded = MessageCodec::decode(text);
        const std::size_t outer = bytesPerMessageOnThisThread;
        bytesPerMessageOnThisThread = text.size() / std::max<std::size_t>(decoded.messages.size(), 1);
        std::string().swap(text);
        try {
            deliver(std::move(decoded), delivery);
        } catch (...) {
            bytesPerMessageOnThisThread = outer;
            throw;
        }
        bytesPerMessageOnThisThread = outer;
    } catch (...) {
        answerUnattributed(delivery);
    }
}

void ServerSession::receiveDecoded(std::vector<DecodedMessage> messages, std::uint64_t delivery) {
    BusyScope busy(*this);
    if (!busy.admitted()) {
        return;
    }
    try {
        for (auto& message : messages) {
            handleGuarded(std::move(message), nullptr, 0, delivery);
        }
    } catch (...) {
        answerUnattributed(delivery);
    }
}

std::size_t ServerSession::unsettledRequests() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void ServerSession::closed() {
    {
        std::lock_guard lock(mutex_);
        inputEnded_ = true;
    }
    changed_.notify_all();
    completeIfDone();
}

void ServerSession::deliver(DecodedText decoded, std::uint64_t delivery) {
    if (!decoded.batch) {
        handleGuarded(std::move(decoded.messages.front()), nullptr, 0, delivery);
        return;
    }
    if (auto refusal = batchRefusal(decoded.messages.size())) {
        settle(nullptr, 0,
               Message(ErrorResponse::fromError(std::nullopt, MCPError::invalidRequest(*refusal))), delivery);
        return;
    }
    std::shared_ptr<Transport> transport;
    {
        std::lock_guard lock(mutex_);
        transport = transport_;
    }
    const auto batch = std::make_shared<ServerBatch>(decoded.messages.size(), delivery,
                                                     setup_.batchAnswerBytes, std::move(transport));
    for (std::size_t index = 0; index < decoded.messages.size(); ++index) {
        handleGuarded(std::move(decoded.messages[index]), batch, index, delivery);
    }
}

std::optional<std::string> ServerSession::batchRefusal(std::size_t size) const {
    std::lock_guard lock(mutex_);
    if (!protocolVersion_) {
        return "Invalid Request: a batch before the protocol version is negotiated";
    }
    if (!ProtocolVersion::allowsBatches(*protocolVersion_)) {
        return "Invalid Request: protocol version " + *protocolVersion_ + " has no batches";
    }
    if (size > maxBatchSize) {
        return "Invalid Request: a batch of more than " + std::to_string(maxBatchSize) + " messages";
    }
    return std::nullopt;
}

void ServerSession::handleGuarded(DecodedMessage message, const std::shared_ptr<ServerBatch>& batch,
                                  std::size_t index, std::uint64_t delivery) {
    std::optional<RequestId> id;
    try {
        if (const auto* request = std::get_if<Request>(&message)) {
            id = request->id;
        }
        handle(std::move(message), batch, index, delivery);
        return;
    } catch (...) {
        // Answered below: a request with an internal error, anything else not at all.
    }
    try {
        settle(batch, index,
               id ? std::optional<Message>(internalError(std::move(id), "Internal error")) : std::nullopt,
               delivery);
    } catch (...) {
        // Nothing more can be said; the session goes on.
    }
}

void ServerSession::answerUnattributed(std::uint64_t delivery) noexcept {
    try {
        transmit(outgoing(internalError(std::nullopt, "Internal error"), delivery));
    } catch (...) {
        // Nothing more can be said; the session goes on.
    }
}

void ServerSession::handle(DecodedMessage message, const std::shared_ptr<ServerBatch>& batch,
                           std::size_t index, std::uint64_t delivery) {
    if (auto* request = std::get_if<Request>(&message)) {
        handleRequest(std::move(*request), batch, index, delivery);
        return;
    }
    if (const auto* notification = std::get_if<Notification>(&message)) {
        handleNotification(*notification);
    }
    if (auto* invalid = std::get_if<InvalidMessage>(&message)) {
        settle(batch, index, Message(std::move(invalid->reply)), delivery);
        return;
    }
    // Notifications, and responses (the server sends no requests of its own), are not answered.
    settle(batch, index, std::nullopt, delivery);
}

void ServerSession::handleRequest(Request request, const std::shared_ptr<ServerBatch>& batch,
                                  std::size_t index, std::uint64_t delivery) {
    // A tool call's arguments are the tool's to judge, one by one; `CallToolParams` refuses such a number
    // anywhere else in its params.
    if (request.method != MethodName::toolsCall && MessageCodec::holdsNumberBeyondDouble(request.params)) {
        settle(batch, index,
               Message(ErrorResponse::fromError(request.id,
                                                MCPError::invalidParams(std::string("Invalid params: ") +
                                                                        MessageCodec::numberBeyondDouble))),
               delivery);
        return;
    }
    if (request.method == MethodName::initialize) {
        settle(batch, index,
               batch ? Message(ErrorResponse::fromError(
                           request.id, MCPError::invalidRequest(
                                           "Invalid Request: initialize must not be part of a batch")))
                     : handleInitialize(request),
               delivery);
        return;
    }
    if (request.method == MethodName::ping) {
        settle(batch, index, Message(Response{request.id, Value::object()}), delivery);
        return;
    }
    const auto handler = setup_.handlers.find(request.method);
    std::optional<MCPError> refusal;
    std::shared_ptr<CancellationToken> cancellation;
    std::shared_ptr<Transport> transport;
    {
        std::lock_guard lock(mutex_);
        if (setup_.strict && !initialized_) {
            refusal = MCPError::invalidRequest("Invalid Request: the server is not initialized");
        } else if (handler == setup_.handlers.end()) {
            refusal = MCPError::methodNotFound("Method not found: " + request.method);
        } else if (inFlight_.contains(request.id)) {
            refusal = MCPError::invalidRequest("Invalid Request: the id of a request still in progress");
        } else {
            cancellation = std::make_shared<CancellationToken>();
            inFlight_.emplace(request.id, Flight{cancellation, batch, index, delivery});
            ++pending_;
            transport = transport_;
        }
    }
    if (refusal) {
        settle(batch, index, Message(ErrorResponse::fromError(request.id, *refusal)), delivery);
        return;
    }
    std::shared_ptr<PendingRequest> pending;
    try {
        FlowControl* const flow = transport ? transport->flowControl() : nullptr;
        std::unique_ptr<CallFlow> call =
            flow ? flow->take(request,
                              FlowControl::Taking{delivery, bytesPerMessageOnThisThread, batch != nullptr})
                 : nullptr;
        pending = std::make_shared<PendingRequest>(shared_from_this(), std::move(request), handler->second,
                                                   std::move(cancellation), batch, index, delivery,
                                                   std::move(call));
    } catch (...) {
        // Without its pending request nobody settles it: undo its acceptance (its handle, if made, is let go
        // already), and let the caller answer.
        {
            std::lock_guard lock(mutex_);
            inFlight_.erase(request.id);
            --pending_;
        }
        changed_.notify_all();
        throw;
    }
    enqueue(std::move(pending));
}

void ServerSession::enqueue(std::shared_ptr<PendingRequest> pending) {
    {
        std::lock_guard lock(mutex_);
        pending->sequence = nextSequence_++;
        waiting_.push_back(std::move(pending));
        ++startersGiven_;
    }
    giveStarter();
}

void ServerSession::giveStarter() {
    try {
        // The session's calls go in rounds with other sessions' calls on a shared pool.
        setup_.executor->executeInRounds(
            [starter = std::make_shared<Starter>(shared_from_this())] { starter->run(); }, this);
    } catch (...) {
        // A starter refused is dropped: the request it would have started answers for itself.
    }
}

void ServerSession::runNext() {
    std::shared_ptr<PendingRequest> pending;
    bool stopped = false;
    std::uint64_t resumesBefore = 0;
    {
        std::lock_guard lock(mutex_);
        --startersGiven_;
        if (waiting_.empty()) {
            return;
        }
        pending = std::move(waiting_.front());
        waiting_.pop_front();
        stopped = stopped_;
        resumesBefore = resumes_;
    }
    // A stopped session's request starts unasked: it runs no handler and is answered by nothing.
    CallFlow* const call = stopped ? nullptr : pending->call();
    const CallFlow::Start start = call ? call->start() : CallFlow::Start{};
    if (start.way == CallFlow::Start::Way::refuse) {
        pending->refuse(start.refusal);
        return;
    }
    // The requests of a batch never wait: their answers are bounded as the batch keeps them.
    if (start.way == CallFlow::Start::Way::wait && !pending->inBatch()) {
        // It waits, in its place, until the transport resumes the session.
        bool again = false;
        {
            std::lock_guard lock(mutex_);
            if (!stopped_) {
                const auto place = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& other) {
                    return other->sequence > pending->sequence;
                });
                waiting_.insert(place, std::move(pending));
                // A resume that came while it was out of the queue found nothing to start.
                again = resumes_ != resumesBefore;
                startersGiven_ += again ? 1 : 0;
            }
        }
        if (again) {
            giveStarter();
        }
        return;
    }
    if (call && !pending->inBatch()) {
        // Requests held back earlier wait without a starter: while starts are granted, the next one gets one.
        bool next = false;
        {
            std::lock_guard lock(mutex_);
            next = !stopped_ && waiting_.size() > startersGiven_;
            startersGiven_ += next ? 1 : 0;
        }
        if (next) {
            giveStarter();
        }
    }
    finish(std::move(pending));
}

void ServerSession::finish(std::shared_ptr<PendingRequest> pending) {
    CallFlow* const call = pending->call();
    const std::optional<std::size_t> answered = pending->run();
    if (!answered) {
        park(std::move(pending));
        return;
    }
    if (call) {
        call->ended(*answered);
    }
}

void ServerSession::park(std::shared_ptr<PendingRequest> pending) {
    CallFlow* const call = pending->call();
    const std::uint64_t sequence = pending->sequence;
    const bool kept = pending->keptWork();
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return; // it settles unanswered as it goes
        }
        parked_.emplace(sequence, std::move(pending));
    }
    auto wake = [weak = weak_from_this(), sequence](std::optional<std::string> refusal) {
        if (const auto session = weak.lock()) {
            session->unpark(sequence, std::move(refusal));
        }
    };
    if (!call) {
        wake(std::nullopt);
        return;
    }
    call->park(std::move(wake), kept);
}

void ServerSession::unpark(std::uint64_t sequence, std::optional<std::string> refusal) {
    std::shared_ptr<PendingRequest> pending;
    {
        std::lock_guard lock(mutex_);
        const auto found = parked_.find(sequence);
        if (found == parked_.end()) {
            return;
        }
        pending = std::move(found->second);
        parked_.erase(found);
    }
    try {
        // It goes on in its session's rounds on the pool, as any of its calls does.
        setup_.executor->executeInRounds(
            [self = shared_from_this(), pending = std::move(pending),
             refusal = std::move(refusal)]() mutable {
                if (!refusal) {
                    self->finish(std::move(pending));
                    return;
                }
                pending->refuse(*refusal);
                if (CallFlow* const call = pending->call()) {
                    call->ended(0);
                }
            },
            this);
    } catch (...) {
        // Refused by a pool that stops: the pending request settles as it goes.
    }
}

void ServerSession::starterDropped() {
    std::shared_ptr<PendingRequest> dropped;
    {
        std::lock_guard lock(mutex_);
        --startersGiven_;
        if (waiting_.size() > startersGiven_) {
            dropped = std::move(waiting_.back());
            waiting_.pop_back();
        }
    }
}

void ServerSession::resume() {
    {
        std::lock_guard lock(mutex_);
        ++resumes_;
        if (stopped_ || waiting_.size() <= startersGiven_) {
            return;
        }
        // One starter: the first waiting request starts, and each start that is granted gives the next one,
        // so a freeing costs one try, not one for every request that waits.
        ++startersGiven_;
    }
    giveStarter();
}

void ServerSession::handleNotification(const Notification& notification) {
    if (notification.method != MethodName::cancelled || !notification.params.is_object()) {
        // "notifications/initialized" needs nothing; unknown notifications are ignored.
        return;
    }
    const auto member = notification.params.find("requestId");
    if (member == notification.params.end()) {
        return;
    }
    const auto id = RequestId::fromValue(*member);
    if (!id) {
        return;
    }
    std::shared_ptr<CancellationToken> cancellation;
    std::shared_ptr<Transport> transport;
    {
        std::lock_guard lock(mutex_);
        if (const auto entry = inFlight_.find(*id); entry != inFlight_.end()) {
            cancellation = entry->second.cancellation;
            transport = transport_;
        }
    }
    if (!cancellation) {
        return; // Unknown, or answered already.
    }
    cancellation->cancel();
    std::shared_ptr<PendingRequest> parked;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(parked_.begin(), parked_.end(),
                                        [&](const auto& entry) { return entry.second->request().id == *id; });
        if (found != parked_.end()) {
            // A parked request cancelled leaves its place in line at once, and settles unanswered.
            parked = std::move(found->second);
            parked_.erase(found);
        }
    }
    parked.reset();
    try {
        transport->requestCancelled(*id);
    } catch (...) {
        // Telling the transport is a courtesy; the request stays cancelled.
    }
}

Message ServerSession::handleInitialize(const Request& request) {
    ClientInfo client;
    std::string requested;
    try {
        if (!request.params.is_object()) {
            throw MCPError::invalidParams("Invalid params: expected an object");
        }
        const auto version = request.params.find("protocolVersion");
        if (version == request.params.end() || !version->is_string()) {
            throw MCPError::invalidParams("Invalid params: \"protocolVersion\" must be a string");
        }
        requested = version->get<std::string>();
        client = readClientInfo(request.params);
    } catch (const MCPError& error) {
        return ErrorResponse::fromError(request.id, error);
    }
    {
        std::lock_guard lock(mutex_);
        if (initialized_ || initializing_) {
            return ErrorResponse::fromError(
                request.id, MCPError::invalidRequest("Invalid Request: the server is already initialized"));
        }
        initializing_ = true;
    }
    const auto negotiated = ProtocolVersion::negotiate(requested);
    std::optional<MCPError> refusal;
    if (setup_.initializeHook) {
        try {
            setup_.initializeHook(client, negotiated);
        } catch (const MCPError& error) {
            refusal = error;
        } catch (const std::exception& error) {
            refusal = MCPError::internalError(error.what());
        } catch (...) {
            refusal = MCPError::internalError();
        }
    }
    {
        std::lock_guard lock(mutex_);
        initializing_ = false;
        if (!refusal) {
            initialized_ = true;
            client_ = client;
            protocolVersion_ = negotiated;
        }
    }
    if (refusal) {
        return ErrorResponse::fromError(request.id, *refusal);
    }
    Value result = {
        {"protocolVersion", negotiated},
        {"capabilities", setup_.capabilities.toValue()},
        {"serverInfo", setup_.info.toValue()},
    };
    if (setup_.instructions) {
        result["instructions"] = *setup_.instructions;
    }
    return Response{request.id, std::move(result)};
}

std::size_t ServerSession::settle(const std::shared_ptr<ServerBatch>& batch, std::size_t index,
                                  std::optional<Message> reply, std::uint64_t delivery, bool decided) {
    if (batch) {
        std::size_t own = 0;
        if (auto array = batch->settle(index, std::move(reply), own)) {
            // Each member in it was answered once, before the stop or by it: the array goes either way.
            transmit(*array, true);
            batch->sent();
        }
        return own;
    }
    if (!reply) {
        return 0;
    }
    const OutgoingMessage message = outgoing(std::move(*reply), delivery);
    transmit(message, decided);
    return message.text.size();
}

void ServerSession::transmit(const OutgoingMessage& message, bool evenStopped) {
    std::shared_ptr<Transport> transport;
    {
        std::lock_guard lock(mutex_);
        if ((stopped_ && !evenStopped) || !transport_) {
            return;
        }
        transport = transport_;
    }
    try {
        transport->send(message);
    } catch (...) {
        // The peer is gone; the transport ends the session when its input ends.
    }
}

} // namespace quorvel::mcp
