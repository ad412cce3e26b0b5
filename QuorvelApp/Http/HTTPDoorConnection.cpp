#include "QuorvelApp/Http/HTTPDoorConnection.h"

#include "MCP/Http/StreamableHttpServer.h"
#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Http/HTTPBodyBudget.h"
#include "QuorvelApp/Http/HTTPDoorPolicy.h"
#include "QuorvelApp/Http/HTTPOutgoingQueue.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>

namespace quorvel {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using SteadyTime = std::chrono::steady_clock::time_point;

// The most of a body one read takes.
constexpr std::size_t bodyReadBytes = 64 * 1024;

// Runs `work` on the loop, unless the loop is gone (then the work goes with its connection).
template <typename Work> void post(const std::weak_ptr<platform::EventLoop>& weak, Work&& work) {
    if (const auto loop = weak.lock()) {
        net::post(loop->context(), std::forward<Work>(work));
    }
}

std::string hex(std::size_t number) {
    std::ostringstream text;
    text << std::hex << number;
    return text.str();
}

class Connection final : public HTTPDoorConnection, public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::weak_ptr<platform::EventLoop> loop,
               const HTTPConnectionLimits& limits, std::shared_ptr<HTTPDoorPolicy> policy,
               std::shared_ptr<HTTPOutgoingBudget> budget, std::shared_ptr<HTTPBodyBudget> bodies,
               std::shared_ptr<HTTPConnectionObserver> observer, net::any_io_executor executor)
        : limits_(limits)
        , loop_(std::move(loop))
        , policy_(std::move(policy))
        , budget_(std::move(budget))
        , bodies_(std::move(bodies))
        , observer_(std::move(observer))
        , stream_(std::move(socket))
        , out_(*budget_, limits.maxQueuedBytes,
               [this] {
                   observer_->cut(HTTPConnectionCut::unreadStream);
                   close();
               })
        , timer_(executor) {}

    void start() override { readRequest(State::awaitingFirstRequest); }

    void close() override {
        if (state_ == State::closed) {
            return;
        }
        // The door lets go of it in `ended`; it lives to the end of this call.
        const auto keep = shared_from_this();
        state_ = State::closed;
        cancelDeadline();
        if (body_) {
            body_->cancel();
            body_.reset();
        }
        if (held_) {
            budget_->forget(*held_);
            held_.reset();
        }
        out_.clear();
        bodies_->release(bodyHeld_);
        letGo();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
        observer_->ended(*this);
    }

    State state() const override { return state_; }

private:
    void become(State state) {
        state_ = state;
        const bool busy = state == State::readingBody || state == State::answering ||
                          state == State::streaming || state == State::finishing;
        HTTPConnectionStanding standing = HTTPConnectionStanding::withoutCredential;
        if (credential_) {
            standing = busy ? HTTPConnectionStanding::busyWithCredential
                            : HTTPConnectionStanding::idleWithCredential;
        }
        observer_->stands(*this, standing, busy, credentialID_);
    }

    // The one deadline of what the connection waits for now; it may move, and passing it closes the
    // connection. The timer is re-armed only when the deadline comes nearer: one that moved on is found
    // when the timer fires.
    void setDeadline(SteadyTime at) {
        deadline_ = at;
        if (!timerArmed_ || at < timer_.expiry()) {
            armTimer(at);
        }
    }

    void cancelDeadline() {
        deadline_ = SteadyTime::max();
        ++timerGeneration_;
        timerArmed_ = false;
        timer_.cancel();
    }

    void armTimer(SteadyTime at) {
        timerArmed_ = true;
        timer_.expires_at(at);
        timer_.async_wait([self = shared_from_this(), generation = ++timerGeneration_](beast::error_code ec) {
            if (ec || generation != self->timerGeneration_ || self->state_ == State::closed) {
                return;
            }
            self->timerArmed_ = false;
            if (std::chrono::steady_clock::now() < self->deadline_) {
                self->armTimer(self->deadline_);
                return;
            }
            if (self->state_ == State::readingBody) {
                self->observer_->cut(HTTPConnectionCut::slowBody);
            }
            self->close();
        });
    }

    // Waits for the next request: its first byte within the head time-out of the accept (within the request
    // time-out of the previous answer on a kept-alive connection), its head within the head time-out of its
    // first byte, and all of it within the request time-out of this call.
    void readRequest(State waiting) {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits_.maxHeaderBytes));
        parser_->body_limit(mcp::StreamableHttpServer::maxBodyBytes);
        stream_.expires_never();
        become(waiting);
        const auto now = std::chrono::steady_clock::now();
        requestDeadline_ = now + limits_.requestTimeout;
        if (buffer_.size() > 0) {
            readHead();
            return;
        }
        setDeadline(waiting == State::awaitingNextRequest
                        ? requestDeadline_
                        : std::min(requestDeadline_, now + limits_.headTimeout));
        stream_.socket().async_wait(tcp::socket::wait_read,
                                    [self = shared_from_this()](beast::error_code ec) {
                                        if (self->state_ == State::closed) {
                                            return;
                                        }
                                        if (ec) {
                                            self->close();
                                            return;
                                        }
                                        self->readHead();
                                    });
    }

    void readHead() {
        become(State::readingHead);
        cancelDeadline();
        setDeadline(std::min(requestDeadline_, std::chrono::steady_clock::now() + limits_.headTimeout));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (self->state_ != State::closed) {
                                        self->onHead(ec);
                                    }
                                });
    }

    void onHead(beast::error_code ec) {
        if (ec == http::error::header_limit) {
            refuse(431, "Request Header Fields Too Large");
            return;
        }
        if (ec == http::error::body_limit) {
            refuse(413, "Payload Too Large");
            return;
        }
        if (ec) {
            failed(ec);
            return;
        }
        const auto length = parser_->content_length();
        if (length && *length > mcp::StreamableHttpServer::maxBodyBytes) {
            refuse(413, "Payload Too Large");
            return;
        }
        const auto& head = parser_->get();
        mcp::HttpHeaders headers;
        for (const auto& field : head) {
            headers.add(std::string(field.name_string()), std::string(field.value()));
        }
        const std::string method(head.method_string());
        const std::string target(head.target());
        HTTPDoorPolicy::HeadJudgement judged = policy_->judgeHead(method, target, headers);
        verdict_ = std::move(judged.verdict);
        if (verdict_) {
            credential_ = true;
            credentialID_ = verdict_->connection.id;
        }
        if (judged.refusal) {
            version_ = head.version();
            keepAlive_ = false;
            respond(std::move(*judged.refusal));
            return;
        }
        if (!bodies_->grow(bodyHeld_, length.value_or(0))) {
            refuseBody();
            return;
        }
        become(State::readingBody);
        // Each read takes what the buffer has room for: room for a large part keeps a body from costing the
        // loop a turn for every few hundred bytes.
        buffer_.reserve(std::min(length.value_or(bodyReadBytes), bodyReadBytes));
        bodyBytes_ = 0;
        bodyStartedAt_ = std::chrono::steady_clock::now();
        cancelDeadline();
        setDeadline(std::min(requestDeadline_, bodyStartedAt_ + limits_.bodyStartTimeout));
        readBody();
    }

    // Reads the body as it comes: its first bytes within the body's start time-out, then some within every
    // gap time-out and at the body's rate over its whole length, all within the request time-out.
    void readBody() {
        if (parser_->is_done()) {
            cancelDeadline();
            route(parser_->release());
            return;
        }
        http::async_read_some(stream_, buffer_, *parser_,
                              [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                  if (self->state_ != State::closed) {
                                      self->onBodyPart(ec, bytes);
                                  }
                              });
    }

    void onBodyPart(beast::error_code ec, std::size_t bytes) {
        if (ec == http::error::body_limit) {
            refuse(413, "Payload Too Large");
            return;
        }
        if (ec) {
            failed(ec);
            return;
        }
        bodyBytes_ += bytes;
        // A chunked body holds what came of it.
        if (!bodies_->grow(bodyHeld_, bodyBytes_)) {
            refuseBody();
            return;
        }
        if (bytes > 0 && bodyBytes_ >= limits_.bodyStartBytes) {
            SteadyTime next =
                std::min(requestDeadline_, std::chrono::steady_clock::now() + limits_.bodyGapTimeout);
            if (limits_.bodyMinRate > 0) {
                // What passed the first part pays for time after the start time-out, at the rate.
                const std::chrono::duration<double> paid(
                    static_cast<double>(bodyBytes_ - limits_.bodyStartBytes) /
                    static_cast<double>(limits_.bodyMinRate));
                next = std::min(next, bodyStartedAt_ + limits_.bodyStartTimeout +
                                          std::chrono::duration_cast<SteadyTime::duration>(paid));
            }
            setDeadline(next);
        }
        readBody();
    }

    // A request the codec could not read: malformed ones are answered 400, anything else (the peer left,
    // the time-out) closes the connection.
    void failed(beast::error_code ec) {
        if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message) {
            refuse(400, "Bad Request");
            return;
        }
        close();
    }

    // Answers and then closes: what the peer still sends is not read into memory.
    void refuse(int status, std::string_view text) {
        version_ = 11;
        keepAlive_ = false;
        respond(mcp::HttpResponse::error(status, mcp::ErrorCode::invalidRequest, text));
    }

    // A body the door's sum does not take: refused unread (or unread further), the peer told to ask again.
    void refuseBody() {
        observer_->cut(HTTPConnectionCut::bodyOverSum);
        version_ = parser_->get().version();
        keepAlive_ = false;
        respond(mcp::HttpResponse::error(
            503, mcp::ErrorCode::internalError,
            "Quorvel is busy reading other large requests; this one was not read. Send it again in a moment.",
            std::nullopt, mcp::HttpHeaders{{"Retry-After", "1"}}));
    }

    void route(http::request<http::string_body> request) {
        buffer_.shrink_to_fit();
        become(State::answering);
        requestBytes_ = request.body().size();
        version_ = request.version();
        keepAlive_ = request.keep_alive();
        mcp::HttpRequest converted;
        converted.method = std::string(request.method_string());
        converted.target = std::string(request.target());
        for (const auto& field : request) {
            converted.headers.add(std::string(field.name_string()), std::string(field.value()));
        }
        converted.body = std::move(request.body());
        policy_->route(std::move(converted), std::move(verdict_),
                       [self = shared_from_this(), loop = loop_](mcp::HttpResponse response) mutable {
                           post(loop, [self = std::move(self), response = std::move(response)]() mutable {
                               self->respond(std::move(response));
                           });
                       });
    }

    // Queues the answer: a whole one at once; a streamed one's head, then each chunk as the stream hands it
    // over (each write within the request time-out).
    void respond(mcp::HttpResponse response) {
        if (state_ == State::closed) {
            return;
        }
        // The request's body went with its decoding: what the answer holds is the outgoing sum's.
        bodies_->release(bodyHeld_);
        cancelDeadline();
        http::response<http::empty_body> head;
        head.version(version_);
        head.result(static_cast<unsigned>(response.status));
        for (const auto& field : response.headers.fields()) {
            head.insert(field.name, field.value);
        }
        head.keep_alive(keepAlive_);
        if (!response.isStreamed() && !budget_->takes(response.body.size())) {
            // Not queued past the sum: the answer goes, and the peer is told to ask again.
            noteQueued(response.body.size());
            mcp::HttpResponse refused = mcp::HttpResponse::error(
                503, mcp::ErrorCode::internalError,
                "Quorvel is busy writing other large answers, so this one was dropped; the call itself ran. "
                "Ask again in a moment only for what changes nothing.",
                response.headers.get(mcp::HttpHeaderName::sessionId), mcp::HttpHeaders{{"Retry-After", "1"}});
            response = mcp::HttpResponse{};
            letGo();
            observer_->cut(HTTPConnectionCut::answerOverSum);
            respond(std::move(refused));
            return;
        }
        if (!response.isStreamed()) {
            head.content_length(response.body.size());
            out_.pushWhole({headText(head), std::move(response.body), {}});
            noteQueued(out_.bytes());
            become(State::finishing);
            flush();
            return;
        }
        head.set("X-Accel-Buffering", "no");
        head.chunked(true);
        out_.pushWhole({headText(head), {}, {}});
        become(State::streaming);
        flush();
        body_ = response.stream;
        std::weak_ptr<Connection> weak = weak_from_this();
        body_->read(
            [weak, loop = loop_](std::string chunk) {
                post(loop, [weak, chunk = std::move(chunk)]() mutable {
                    if (auto self = weak.lock()) {
                        self->onChunk(std::move(chunk));
                    }
                });
            },
            [weak, loop = loop_] {
                post(loop, [weak] {
                    if (auto self = weak.lock()) {
                        self->onStreamEnd();
                    }
                });
            });
    }

    static std::string headText(const http::response<http::empty_body>& head) {
        std::ostringstream text;
        text << head.base();
        return text.str();
    }

    void onChunk(std::string chunk) {
        if (state_ != State::streaming || chunk.empty()) {
            return;
        }
        std::string size = hex(chunk.size()) + "\r\n";
        if (out_.pushStreamed({std::move(size), std::move(chunk), "\r\n"})) {
            noteQueued(out_.bytes());
            flush();
        }
    }

    void onStreamEnd() {
        if (state_ != State::streaming) {
            return;
        }
        body_.reset();
        // The empty chunk is the last.
        out_.pushWhole({"0\r\n\r\n", {}, {}});
        become(State::finishing);
        flush();
    }

    // Writes what is queued, one piece at a time; once all of a finished answer is out, goes on.
    void flush() {
        if (writing_ || state_ == State::closed) {
            return;
        }
        if (out_.empty()) {
            letGo();
            if (state_ == State::finishing) {
                afterResponse();
            }
            return;
        }
        writing_ = true;
        stream_.expires_after(limits_.requestTimeout);
        const HTTPOutgoingQueue::Piece& piece = out_.front();
        const std::array<net::const_buffer, 3> buffers{net::buffer(piece.head), net::buffer(piece.payload),
                                                       net::buffer(piece.tail)};
        net::async_write(stream_, buffers, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->writing_ = false;
            if (self->state_ == State::closed) {
                return;
            }
            if (ec) {
                self->close();
                return;
            }
            self->out_.pop();
            self->flush();
        });
    }

    void noteQueued(std::size_t bytes) { peakQueued_ = std::max(peakQueued_, bytes); }

    // The request's body and its answer are no longer held: the door counts what went.
    void letGo() {
        const std::size_t bytes = std::max(peakQueued_, requestBytes_);
        peakQueued_ = 0;
        requestBytes_ = 0;
        if (bytes > 0) {
            observer_->letGo(bytes);
        }
    }

    void afterResponse() {
        if (!keepAlive_) {
            // Half-close, then drain what the peer still sends (unkept) so the answer is not lost to a reset.
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            become(State::draining);
            stream_.expires_after(std::min(limits_.headTimeout, limits_.requestTimeout));
            drain();
            return;
        }
        if (!budget_->isOver()) {
            readRequest(State::awaitingNextRequest);
            return;
        }
        become(State::held);
        held_ = budget_->whenUnder([weak = weak_from_this(), loop = loop_] {
            post(loop, [weak] {
                if (auto self = weak.lock(); self && self->state_ == State::held) {
                    self->held_.reset();
                    self->readRequest(State::awaitingNextRequest);
                }
            });
        });
    }

    void drain() {
        stream_.async_read_some(net::buffer(discard_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (self->state_ == State::closed) {
                                        return;
                                    }
                                    if (ec) {
                                        self->close();
                                        return;
                                    }
                                    self->drain();
                                });
    }

    const HTTPConnectionLimits limits_;
    // Weak: the loop's queued handlers hold the connection, and nothing may hold the loop back.
    const std::weak_ptr<platform::EventLoop> loop_;
    const std::shared_ptr<HTTPDoorPolicy> policy_;
    const std::shared_ptr<HTTPOutgoingBudget> budget_;
    const std::shared_ptr<HTTPBodyBudget> bodies_;
    const std::shared_ptr<HTTPConnectionObserver> observer_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<mcp::HttpBodyStream> body_;
    HTTPOutgoingQueue out_;
    std::array<char, 16 * 1024> discard_{};
    net::steady_timer timer_;
    SteadyTime deadline_ = SteadyTime::max();
    std::uint64_t timerGeneration_ = 0;
    bool timerArmed_ = false;
    SteadyTime requestDeadline_;
    SteadyTime bodyStartedAt_;
    std::size_t bodyBytes_ = 0;
    // What the request's body holds of the door's sum of bodies.
    std::size_t bodyHeld_ = 0;
    // The policy's verdict on the credential of the request being read.
    std::optional<HTTPDoorPolicy::Verdict> verdict_;
    // The id of the connection (credential) last accepted on this one.
    std::string credentialID_;
    // The most bytes waiting at once since the queue was last empty.
    std::size_t peakQueued_ = 0;
    // The body of the request being answered.
    std::size_t requestBytes_ = 0;
    std::optional<std::uint64_t> held_;
    State state_ = State::awaitingFirstRequest;
    // Whether a request of this connection has shown a credential the door accepted.
    bool credential_ = false;
    // A write is under way.
    bool writing_ = false;
    unsigned version_ = 11;
    bool keepAlive_ = true;
};

} // namespace

std::shared_ptr<HTTPDoorConnection>
HTTPDoorConnection::make(tcp::socket socket, std::weak_ptr<platform::EventLoop> loop,
                         const HTTPConnectionLimits& limits, std::shared_ptr<HTTPDoorPolicy> policy,
                         std::shared_ptr<HTTPOutgoingBudget> budget, std::shared_ptr<HTTPBodyBudget> bodies,
                         std::shared_ptr<HTTPConnectionObserver> observer) {
    net::any_io_executor executor = socket.get_executor();
    return std::make_shared<Connection>(std::move(socket), std::move(loop), limits, std::move(policy),
                                        std::move(budget), std::move(bodies), std::move(observer),
                                        std::move(executor));
}

} // namespace quorvel
