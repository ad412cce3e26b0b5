// The door's connection reading a request: its head, its place and share, and its body.
#include "QuorvelApp/Http/HTTPServedConnection.h"

#include "MCP/Http/StreamableHttpServer.h"

#include <algorithm>

namespace quorvel::httpdoor {
namespace {

// The most of a body one read takes.
constexpr std::size_t bodyReadBytes = 64 * 1024;
// The most of a head one read takes: a whole one, as clients send them.
constexpr std::size_t headReadBytes = 4 * 1024;

} // namespace

void Connection::readRequest(State waiting) {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.maxHeaderBytes));
    parser_->body_limit(mcp::StreamableHttpServer::maxBodyBytes);
    stream_.expires_never();
    setState(waiting);
    const auto now = std::chrono::steady_clock::now();
    idleSince_ = now;
    requestDeadline_ = now + limits_.requestTimeout;
    if (buffer_.size() > 0) {
        readHead();
        return;
    }
    setDeadline(waiting == State::awaitingNextRequest
                    ? requestDeadline_
                    : std::min(requestDeadline_, now + limits_.headTimeout));
    reading_ = true;
    stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
        if (self->state_ == State::closed || self->readEnded()) {
            return;
        }
        if (ec) {
            self->close();
            return;
        }
        self->readHead();
    });
}

void Connection::readHead() {
    headStart_ = std::chrono::steady_clock::now();
    headBytes_ = buffer_.size();
    setState(State::readingHead);
    parseHead();
}

void Connection::parseHead() {
    if (buffer_.size() > 0) {
        beast::error_code ec;
        const std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec != http::error::need_more) {
            onHead(ec);
            return;
        }
    }
    // Its pace is judged only when a newcomer wants its place (the door's `GiveWay`): on its own it has all
    // of the head time-out.
    setDeadline(
        std::min(requestDeadline_, limits_.headTimeLimit().paidUntil(headStart_, headBytes_, headStart_)));
    reading_ = true;
    stream_.async_read_some(buffer_.prepare(headReadBytes),
                            [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                if (self->state_ == State::closed || self->readEnded()) {
                                    return;
                                }
                                self->buffer_.commit(bytes);
                                if (ec) {
                                    self->failed(ec);
                                    return;
                                }
                                self->headArrived(bytes);
                            });
}

void Connection::headArrived(std::size_t bytes) {
    if (!observer_->headMayTake(*this, bytes)) {
        observer_->cut(HTTPConnectionCut::headsPastShare);
        refuseFor(HTTPConnectionCut::headsPastShare);
        return;
    }
    headBytes_ += bytes;
    observer_->changed(*this);
    parseHead();
}

void Connection::onHead(beast::error_code ec) {
    if (ec) {
        failed(ec);
        return;
    }
    const auto length = parser_->content_length();
    if (length && *length > mcp::StreamableHttpServer::maxBodyBytes) {
        failed(http::error::body_limit);
        return;
    }
    const auto& head = parser_->get();
    mcp::HttpHeaders headers;
    for (const auto& field : head) {
        headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    const std::string method(head.method_string());
    const std::string target(head.target());
    HTTPDoorPolicy::HeadJudgement judged = parts_.policy->judgeHead(method, target, headers);
    verdict_ = std::move(judged.verdict);
    if (judged.refusal) {
        version_ = head.version();
        keepAlive_ = false;
        respond(std::move(*judged.refusal));
        return;
    }
    // A request without a credential (another path) holds no share; one with a credential takes its
    // place in its credential's share, and its body in the credential's share of the incoming bytes.
    const std::string credential = verdict_ ? verdict_->connection.id : std::string();
    credentialKind_ = kindOf(verdict_);
    if (const auto cut = verdict_ ? takePlace(credential) : std::nullopt) {
        refuseFor(*cut);
        return;
    }
    incoming_ = parts_.shares->hold(HTTPShares::Quantity::incoming, credential);
    setState(State::readingBody);
    bodyBytes_ = 0;
    bodyLength_ = length.value_or(0);
    bodyStartedAt_ = std::chrono::steady_clock::now();
    cancelDeadline();
    if (!incoming_.claim(bodyLength_)) {
        waitForRoom(bodyLength_);
        return;
    }
    startBody();
}

void Connection::startBody() {
    // Each read takes what the buffer has room for: room for a large part keeps a body from costing the
    // loop a wake-up for every few hundred bytes.
    buffer_.reserve(std::min(bodyLength_ > 0 ? bodyLength_ : bodyReadBytes, bodyReadBytes));
    // Its start time counts from when it may come.
    bodyStartedAt_ = std::chrono::steady_clock::now();
    cancelDeadline();
    setDeadline(bodyStartedAt_ + limits_.bodyStartTimeout);
    readBody();
}

void Connection::waitForRoom(std::size_t want) {
    waitingForRoom_ = true;
    bodyWanted_ = want;
    cancelDeadline();
    setDeadline(std::chrono::steady_clock::now() + limits_.bodyStartTimeout);
    observer_->waitsForRoom(*this);
}

void Connection::releaseIncoming() {
    const bool held = incoming_.amount() > 0;
    incoming_.release();
    if (held) {
        observer_->roomFreed();
    }
}

std::optional<HTTPConnectionCut> Connection::takePlace(const std::string& credential) {
    if (place_ && place_.amount() > 0 && place_.credential() == credential) {
        return std::nullopt;
    }
    place_ = parts_.shares->hold(HTTPShares::Quantity::places, credential);
    if (!place_.claim(1)) {
        observer_->cut(HTTPConnectionCut::placePastShare);
        return HTTPConnectionCut::placePastShare;
    }
    if (const std::optional<HTTPConnectionCut> refused = observer_->placeFor(*this)) {
        place_.release();
        observer_->changed(*this);
        return refused;
    }
    return std::nullopt;
}

void Connection::readBody() {
    if (parser_->is_done()) {
        cancelDeadline();
        route(parser_->release());
        return;
    }
    reading_ = true;
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                              if (self->state_ != State::closed && !self->readEnded()) {
                                  self->onBodyPart(ec, bytes);
                              }
                          });
}

void Connection::onBodyPart(beast::error_code ec, std::size_t bytes) {
    if (ec) {
        failed(ec);
        return;
    }
    bodyBytes_ += bytes;
    // A chunked body holds what came of it; past its share, the rest waits unread.
    if (bodyBytes_ > incoming_.amount() && !incoming_.claim(bodyBytes_ - incoming_.amount())) {
        waitForRoom(bodyBytes_ - incoming_.amount());
        return;
    }
    if (bytes > 0 && bodyBytes_ >= limits_.bodyStartBytes) {
        setDeadline(
            limits_.bodyFloor().paidUntil(bodyStartedAt_, bodyBytes_, std::chrono::steady_clock::now()));
    }
    readBody();
}

void Connection::route(http::request<http::string_body> request) {
    buffer_.shrink_to_fit();
    setState(State::answering);
    version_ = request.version();
    keepAlive_ = request.keep_alive();
    mcp::HttpRequest converted;
    converted.method = std::string(request.method_string());
    converted.target = std::string(request.target());
    for (const auto& field : request) {
        converted.headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    converted.body = std::move(request.body());
    // Each connection holds its answers' share on its own: one credential's other clients never wait
    // for the answers this one does not read.
    const std::string holder =
        (verdict_ ? verdict_->connection.id : std::string()) + "#" + std::to_string(serial_);
    claim_ = parts_.policy->route(
        std::move(converted), std::move(verdict_), holder,
        [self = shared_from_this(), loop = parts_.loop](mcp::HttpResponse response) mutable {
            post(loop, [self = std::move(self), response = std::move(response)]() mutable {
                self->respond(std::move(response));
            });
        });
}

} // namespace quorvel::httpdoor
