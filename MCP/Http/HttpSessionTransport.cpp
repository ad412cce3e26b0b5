// The transport of one MCP session over HTTP, made by the streamable HTTP server for each session.
#include "MCP/Http/HttpSessionTransport.h"

#include "MCP/JsonRpc/MCPError.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quorvel::mcp {
namespace {

// Whether `ids` holds every one of `answers`, counting repeats.
bool holdsAll(std::vector<RequestId> ids, const std::vector<RequestId>& answers) {
    for (const auto& answer : answers) {
        const auto found = std::find(ids.begin(), ids.end(), answer);
        if (found == ids.end()) {
            return false;
        }
        ids.erase(found);
    }
    return true;
}

void takeAway(std::vector<RequestId>& ids, const std::vector<RequestId>& answers) {
    for (const auto& answer : answers) {
        if (const auto found = std::find(ids.begin(), ids.end(), answer); found != ids.end()) {
            ids.erase(found);
        }
    }
}

// The ids that the server's answer to this body will carry: those of its requests, and, in a batch, those
// of its malformed elements whose id could be read.
std::vector<RequestId> answeredIds(const DecodedText& body) {
    std::vector<RequestId> ids;
    for (const auto& message : body.messages) {
        if (const auto* request = std::get_if<Request>(&message)) {
            ids.push_back(request->id);
        } else if (const auto* invalid = std::get_if<InvalidMessage>(&message); invalid && body.batch) {
            if (invalid->reply.id) {
                ids.push_back(*invalid->reply.id);
            }
        }
    }
    return ids;
}

std::string event(const std::string& text) {
    return "event: message\ndata: " + text + "\n\n";
}

} // namespace

struct HttpSessionTransport::PendingPost {
    Responder respond;
    // The number its delivery was given, which the server's answers to it carry.
    std::uint64_t number = 0;
    bool batch = false;
    // The ids still to be answered.
    std::vector<RequestId> expected;
    // The answers so far, while the answer is JSON, and whether the last of them is an error.
    std::vector<std::string> collected;
    bool collectedError = false;
    // Set once the answer became a stream.
    std::shared_ptr<HttpBodyStream> stream;
    bool delivered = false;
    bool done = false;
};

// What a change decided under the mutex leaves to do once it is released.
struct HttpSessionTransport::Effects {
    std::vector<std::pair<Responder, HttpResponse>> answers;
    std::vector<std::shared_ptr<HttpBodyStream>> flushes;
    std::shared_ptr<TransportSink> closing;

    void run() {
        for (auto& [respond, response] : answers) {
            respond(std::move(response));
        }
        for (const auto& stream : flushes) {
            stream->flush();
        }
        if (closing) {
            closing->closed();
        }
    }
};

HttpSessionTransport::HttpSessionTransport(std::string sessionId, std::function<void()> onDisconnect)
    : sessionId_(std::move(sessionId))
    , onDisconnect_(std::move(onDisconnect)) {}

HttpResponse HttpSessionTransport::notFound() {
    return HttpResponse::error(404, ErrorCode::invalidRequest, "Not Found: Session not found or expired");
}

bool HttpSessionTransport::isConnected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

bool HttpSessionTransport::isEnded() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool HttpSessionTransport::isBusy() const {
    std::lock_guard lock(mutex_);
    return !pending_.empty();
}

void HttpSessionTransport::connect(std::shared_ptr<TransportSink> sink) {
    std::shared_ptr<TransportSink> closing;
    {
        std::lock_guard lock(mutex_);
        if (connected_) {
            throw MCPError::internalError("transport already connected");
        }
        connected_ = true;
        sink_ = std::move(sink);
        closing = sinkToClose();
    }
    if (closing) {
        closing->closed();
    }
}

void HttpSessionTransport::post(DecodedText body, std::string text, Responder respond,
                                std::shared_ptr<FlowControl> flow) {
    auto pending = std::make_shared<PendingPost>();
    pending->respond = std::move(respond);
    pending->batch = body.batch;
    pending->expected = answeredIds(body);
    std::shared_ptr<TransportSink> sink;
    {
        std::lock_guard lock(mutex_);
        if (!ended_ && sink_) {
            pending->number = ++deliveries_;
            pending_.push_back(pending);
            if (flow) {
                flows_.emplace(pending->number, std::move(flow));
            }
            ++delivering_;
            sink = sink_;
        }
    }
    if (!sink) {
        pending->respond(notFound());
        return;
    }
    bool failed = false;
    try {
        if (body.batch) {
            sink->receive(std::move(text), pending->number);
        } else {
            sink->receiveDecoded(std::move(body.messages), pending->number);
        }
    } catch (...) {
        // A sink that throws has not said what became of the body.
        failed = true;
    }
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        --delivering_;
        flows_.erase(pending->number);
        pending->delivered = true;
        if (!pending->done && failed && !pending->stream) {
            pending->done = true;
            pending_.remove(pending);
            effects.answers.emplace_back(std::move(pending->respond),
                                         HttpResponse::error(500, ErrorCode::internalError,
                                                             "the message could not be delivered",
                                                             sessionId_));
        } else if (!pending->done && (failed || pending->expected.empty())) {
            complete(*pending, effects);
        }
        effects.closing = sinkToClose();
    }
    effects.run();
}

std::unique_ptr<CallFlow> HttpSessionTransport::take(const Request& request, const Taking& taking) {
    std::shared_ptr<FlowControl> flow;
    {
        std::lock_guard lock(mutex_);
        // The server takes a body's requests while it is delivered.
        if (const auto found = flows_.find(taking.delivery); found != flows_.end()) {
            flow = found->second;
        }
    }
    return flow ? flow->take(request, taking) : nullptr;
}

void HttpSessionTransport::send(const OutgoingMessage& message) {
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            throw MCPError::internalError("transport closed");
        }
        const bool serverMessage = message.kind == OutgoingMessage::Kind::notification;
        PendingPost* target = serverMessage ? postFor(message) : matchingPost(message);
        if (!target) {
            return;
        }
        if (!serverMessage) {
            if (message.answers.empty()) {
                // An error that could name no request answers the whole body.
                target->expected.clear();
            } else {
                takeAway(target->expected, message.answers);
            }
        }
        if (serverMessage && !target->stream) {
            target->stream = std::make_shared<HttpBodyStream>();
            for (const auto& earlier : target->collected) {
                target->stream->queue(event(earlier));
            }
            target->collected.clear();
            effects.answers.emplace_back(std::move(target->respond), streamAnswer(target->stream));
        }
        if (target->stream) {
            target->stream->queue(event(message.text));
            effects.flushes.push_back(target->stream);
        } else {
            target->collected.push_back(message.text);
            target->collectedError = message.kind == OutgoingMessage::Kind::error;
        }
        if (target->delivered && target->expected.empty()) {
            complete(*target, effects);
        }
    }
    effects.run();
}

void HttpSessionTransport::requestCancelled(const RequestId& id) {
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        for (const auto& post : pending_) {
            const auto found = std::find(post->expected.begin(), post->expected.end(), id);
            if (post->done || found == post->expected.end()) {
                continue;
            }
            post->expected.erase(found);
            if (post->delivered && post->expected.empty()) {
                complete(*post, effects);
            }
            break;
        }
    }
    effects.run();
}

void HttpSessionTransport::disconnect() {
    finish(true);
}

void HttpSessionTransport::end() {
    finish(false);
}

void HttpSessionTransport::finish(bool fromServer) {
    Effects effects;
    std::function<void()> onDisconnect;
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return;
        }
        ended_ = true;
        for (const auto& post : pending_) {
            post->done = true;
            if (post->stream) {
                post->stream->queueEnd();
                effects.flushes.push_back(post->stream);
            } else {
                effects.answers.emplace_back(std::move(post->respond), notFound());
            }
        }
        pending_.clear();
        effects.closing = sinkToClose();
        onDisconnect = std::move(onDisconnect_);
        onDisconnect_ = nullptr;
    }
    effects.run();
    if (fromServer && onDisconnect) {
        onDisconnect();
    }
}

void HttpSessionTransport::complete(PendingPost& post, Effects& effects) {
    post.done = true;
    if (post.stream) {
        post.stream->queueEnd();
        effects.flushes.push_back(post.stream);
    } else {
        effects.answers.emplace_back(std::move(post.respond), answerOf(post));
    }
    pending_.remove_if([&post](const std::shared_ptr<PendingPost>& held) { return held.get() == &post; });
}

HttpSessionTransport::PendingPost* HttpSessionTransport::delivered(std::uint64_t number) const {
    for (const auto& post : pending_) {
        if (post->number == number) {
            return post->done ? nullptr : post.get();
        }
    }
    return nullptr;
}

HttpSessionTransport::PendingPost* HttpSessionTransport::matchingPost(const OutgoingMessage& message) const {
    const bool batch = message.kind == OutgoingMessage::Kind::batch;
    // An error that names no request (a batch refused whole) answers its body, batch or not.
    const auto fits = [&](const PendingPost& post) {
        return !post.done && (message.answers.empty() || post.batch == batch) &&
               holdsAll(post.expected, message.answers);
    };
    if (message.delivery != 0) {
        PendingPost* post = delivered(message.delivery);
        return post && fits(*post) ? post : nullptr;
    }
    if (message.answers.empty()) {
        return nullptr; // an error of no known body
    }
    // Unnumbered: by the ids, the oldest first (of two bodies that used one id, the older holds the request
    // in flight).
    for (const auto& post : pending_) {
        if (fits(*post)) {
            return post.get();
        }
    }
    return nullptr;
}

HttpSessionTransport::PendingPost* HttpSessionTransport::postFor(const OutgoingMessage& message) {
    if (message.relatedRequest) {
        for (const auto& post : pending_) {
            if (!post->done &&
                std::ranges::find(post->expected, *message.relatedRequest) != post->expected.end()) {
                return post.get();
            }
        }
    }
    if (PendingPost* post = message.delivery != 0 ? delivered(message.delivery) : nullptr;
        post && !post->expected.empty()) {
        return post;
    }
    return oldestAwaiting();
}

HttpSessionTransport::PendingPost* HttpSessionTransport::oldestAwaiting() {
    for (const auto& post : pending_) {
        if (!post->done && !post->expected.empty()) {
            return post.get();
        }
    }
    return nullptr;
}

std::shared_ptr<TransportSink> HttpSessionTransport::sinkToClose() {
    if (!ended_ || !connected_ || delivering_ > 0 || closedTold_) {
        return nullptr;
    }
    closedTold_ = true;
    return std::move(sink_);
}

HttpResponse HttpSessionTransport::answerOf(PendingPost& post) const {
    HttpResponse response;
    if (post.collected.empty()) {
        response.status = 202;
    } else if (post.collected.size() == 1) {
        response = HttpResponse::json(std::move(post.collected.front()));
    } else {
        std::string array = "[";
        for (const auto& text : post.collected) {
            array += array.size() > 1 ? "," : "";
            array += text;
        }
        response = HttpResponse::json(array + "]");
    }
    response.jsonRpcError = post.collected.size() == 1 && post.collectedError;
    response.headers.set(HttpHeaderName::sessionId, sessionId_);
    return response;
}

HttpResponse HttpSessionTransport::streamAnswer(const std::shared_ptr<HttpBodyStream>& stream) const {
    HttpResponse response;
    response.headers.set(HttpHeaderName::contentType, "text/event-stream");
    response.headers.set(HttpHeaderName::cacheControl, "no-cache");
    response.headers.set(HttpHeaderName::sessionId, sessionId_);
    response.stream = stream;
    return response;
}

} // namespace quorvel::mcp
