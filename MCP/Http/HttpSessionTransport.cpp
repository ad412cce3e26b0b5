#include "MCP/Http/HttpSessionTransport.h"

#include "MCP/JsonRpc/MCPError.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quorvel::mcp {
namespace {

// The POST bodies being delivered on this thread, innermost last: what the server sends during a delivery,
// on the delivering thread, belongs to that body before any other.
struct Delivery {
    const HttpSessionTransport* transport;
    void* post;
};
thread_local std::vector<Delivery> deliveriesOnThisThread;

// A message the server sends of its own: it has a method. Anything else without ids is an error that
// could not name its request.
bool isServerMessage(const std::string& text) {
    const auto value = Value::parse(text, nullptr, false);
    return value.is_object() && value.contains("method");
}

bool isArray(const std::string& text) {
    return !text.empty() && text.front() == '[';
}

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
    bool batch = false;
    // The ids still to be answered.
    std::vector<RequestId> expected;
    // The answers so far, while the answer is JSON.
    std::vector<std::string> collected;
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

void HttpSessionTransport::post(DecodedText body, std::string text, Responder respond) {
    auto pending = std::make_shared<PendingPost>();
    pending->respond = std::move(respond);
    pending->batch = body.batch;
    pending->expected = answeredIds(body);
    std::shared_ptr<TransportSink> sink;
    {
        std::lock_guard lock(mutex_);
        if (!ended_ && sink_) {
            pending_.push_back(pending);
            ++delivering_;
            sink = sink_;
        }
    }
    if (!sink) {
        pending->respond(notFound());
        return;
    }
    bool failed = false;
    deliveriesOnThisThread.push_back(Delivery{this, pending.get()});
    try {
        if (body.batch) {
            sink->receive(std::move(text));
        } else {
            sink->receiveDecoded(std::move(body.messages));
        }
    } catch (...) {
        // A sink that throws has not said what became of the body.
        failed = true;
    }
    deliveriesOnThisThread.pop_back();
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        --delivering_;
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

void HttpSessionTransport::send(const OutgoingMessage& message) {
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            throw MCPError::internalError("transport closed");
        }
        PendingPost* here = deliveringHere();
        PendingPost* target = nullptr;
        bool serverMessage = false;
        if (!message.answers.empty()) {
            target = matchingPost(here, message);
            if (target) {
                takeAway(target->expected, message.answers);
            }
        } else if (isServerMessage(message.text)) {
            serverMessage = true;
            target = here && !here->expected.empty() ? here : oldestAwaiting();
        } else if (here) {
            // An error without an id, sent while the body was delivered, answers the whole body.
            target = here;
            target->expected.clear();
        }
        if (!target) {
            return;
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

HttpSessionTransport::PendingPost* HttpSessionTransport::deliveringHere() const {
    for (auto at = deliveriesOnThisThread.rbegin(); at != deliveriesOnThisThread.rend(); ++at) {
        if (at->transport == this) {
            auto* post = static_cast<PendingPost*>(at->post);
            return post->done ? nullptr : post;
        }
    }
    return nullptr;
}

HttpSessionTransport::PendingPost* HttpSessionTransport::matchingPost(PendingPost* here,
                                                                      const OutgoingMessage& message) {
    const auto fits = [&message](const PendingPost& post) {
        return !post.done && post.batch == isArray(message.text) && holdsAll(post.expected, message.answers);
    };
    if (here && fits(*here)) {
        return here;
    }
    // The oldest first: of two bodies that used one id, the older holds the request in flight, the later
    // was refused at once, during its own delivery.
    for (const auto& post : pending_) {
        if (fits(*post)) {
            return post.get();
        }
    }
    return nullptr;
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
