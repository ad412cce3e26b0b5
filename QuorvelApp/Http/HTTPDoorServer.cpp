#include "QuorvelApp/Http/HTTPDoorServer.h"

#include "MCP/Server/ThreadPoolExecutor.h"
#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/OAuth/ConsentAsker.h"
#include "QuorvelApp/OAuth/OAuthAuthorizationServer.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"
#include "QuorvelCore/Connections/HTTPDoor.h"
#include "QuorvelCore/OAuth/OAuthCopy.h"
#include "QuorvelCore/OAuth/OAuthDoor.h"
#include "QuorvelCore/OAuth/SessionConsent.h"
#include "QuorvelCore/Support/MainQueue.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace quorvel {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

HTTPDoorError HTTPDoorError::portUnavailable(std::int64_t port) {
    const std::string number = std::to_string(port);
    return HTTPDoorError(Case::portUnavailable, "another program uses port " + number +
                                                    ", so Quorvel could not open its local address " +
                                                    HTTPDoor::url(port) +
                                                    ". Quit that program (ss -ltnp 'sport = :" + number +
                                                    "' names it), or switch the local address off.");
}

HTTPDoorError HTTPDoorError::bindFailed(const std::string& address, std::int64_t port,
                                        const std::string& underlying) {
    return HTTPDoorError(Case::bindFailed, "Quorvel could not open its local address on " + address + ":" +
                                               std::to_string(port) + ": " + underlying);
}

namespace {

// Runs `work` on the loop, unless the loop is gone (then the work goes with its connection).
template <typename Work> void post(const std::weak_ptr<platform::EventLoop>& weak, Work&& work) {
    if (const auto loop = weak.lock()) {
        net::post(loop->context(), std::forward<Work>(work));
    }
}

// An OAuth answer as the listener writes it.
mcp::HttpResponse converted(const OAuthReply& reply) {
    mcp::HttpResponse response;
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        response.headers.set(name, value);
    }
    response.body = reply.body;
    return response;
}

bool isOAuthPath(std::string_view path) {
    return std::ranges::find(OAuthDoor::paths, path) != OAuthDoor::paths.end();
}

// The first "Origin" field's value, not the list a repeated field would join to.
std::optional<std::string> firstOrigin(const mcp::HttpHeaders& headers) {
    for (const auto& field : headers.fields()) {
        if (mcp::HttpHeaders::sameName(field.name, mcp::HttpHeaderName::origin)) {
            return field.value;
        }
    }
    return std::nullopt;
}

} // namespace

struct HTTPDoorServer::Impl : std::enable_shared_from_this<HTTPDoorServer::Impl> {
    class Connection;

    Impl(Logger logger, std::shared_ptr<SessionHost> host, Options options);

    void accept(tcp::acceptor& acceptor);
    void scheduleSweep();
    std::vector<std::string> sweep();
    // Closes the sessions `matches` picks, logging each under `message` with its session number.
    void closeSessions(const std::function<bool(const mcp::HttpSessionInfo&)>& matches,
                       const std::string& message);
    // The registry's number of a transport session, for the log; the transport's id when it has none yet.
    std::string sessionNumber(const std::string& transportId);
    void closeEverything();
    mcp::HttpAdmission admit(const mcp::HttpRequest& request, const std::optional<std::string>& sessionId);
    void openSession(mcp::HttpSessionOpening opening, const mcp::StreamableHttpServer::Served& served);
    void startSession(const mcp::HttpSessionOpening& opening, const mcp::StreamableHttpServer::Served& served,
                      const std::optional<HTTPConnection>& connection);
    // Answers a request on an OAuth path through `done`, on the executor in approval mode.
    void serveOAuth(const mcp::HttpRequest& request, std::function<void(mcp::HttpResponse)> done);

    const Logger logger;
    const std::shared_ptr<SessionHost> host;
    const Options options;
    std::unique_ptr<mcp::StreamableHttpServer> http;
    std::shared_ptr<mcp::Executor> oauthWork;

    // The admitted connections, by id, for the sessions they open, and the registry's numbers of the
    // transport's sessions.
    std::mutex namesLock;
    std::map<std::string, HTTPConnection> admitted;
    std::map<std::string, std::int64_t> numbers;

    // The loop the door serves on; answers completed on workers are posted to it.
    std::shared_ptr<platform::EventLoop> loop;
    bool ownsLoop = false;
    std::mutex lifeLock;
    bool open = false;
    std::size_t addresses = 0;

    // Closes the connection that has waited longest for a request of its own; false when every connection
    // has one in progress.
    bool closeOldestWaiting();
    // Publishes the counts for connectionCounts().
    void counted();

    // Loop thread only.
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::unique_ptr<net::steady_timer> sweeper;
    std::map<Connection*, std::weak_ptr<Connection>> live;
    // The connections with no request in progress, oldest first.
    std::map<std::uint64_t, std::weak_ptr<Connection>> waiting;
    std::uint64_t waitingSequence = 0;
    // What has been logged since the door last fell below its connection limit.
    struct LimitLog {
        bool refused = false;
        bool closedWaiting = false;
    } limitLog;

    std::atomic<std::size_t> liveCount = 0;
    std::atomic<std::size_t> waitingCount = 0;
};

class HTTPDoorServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Impl& door, const std::shared_ptr<platform::EventLoop>& loop, tcp::socket socket)
        : door_(door)
        , loop_(loop)
        , stream_(std::move(socket))
        , deadline_(loop->context()) {}

    // Waits for the next request. Its first byte must come within the head time-out of the accept (within
    // the request time-out of the previous answer on a kept-alive connection), its head within the head
    // time-out of its first byte, and all of it within the request time-out of this call.
    void readRequest() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(door_.options.maxHeaderBytes));
        parser_->body_limit(mcp::StreamableHttpServer::maxBodyBytes);
        stream_.expires_never();
        setWaiting(true);
        const auto now = std::chrono::steady_clock::now();
        requestDeadline_ = now + door_.options.requestTimeout;
        if (buffer_.size() > 0) {
            readHead();
            return;
        }
        armDeadline(answered_ ? requestDeadline_
                              : std::min(requestDeadline_, now + door_.options.headTimeout));
        stream_.socket().async_wait(tcp::socket::wait_read,
                                    [self = shared_from_this()](beast::error_code ec) {
                                        if (ec) {
                                            self->close();
                                            return;
                                        }
                                        self->readHead();
                                    });
    }

    void close() {
        if (closed_) {
            return;
        }
        closed_ = true;
        deadline_.cancel();
        if (body_) {
            body_->cancel();
            body_.reset();
        }
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
        setWaiting(false);
        door_.live.erase(this);
        door_.counted();
        if (door_.live.size() < door_.options.maxConnections) {
            door_.limitLog = {};
        }
    }

private:
    // Whether the connection has no request in progress (it is waiting for one, or only draining after its
    // last answer), which makes it the first to go when the door is at its limit.
    void setWaiting(bool waiting) {
        if (waiting && !waitingKey_ && !closed_) {
            waitingKey_ = ++door_.waitingSequence;
            door_.waiting.emplace(*waitingKey_, weak_from_this());
        } else if (!waiting && waitingKey_) {
            door_.waiting.erase(*waitingKey_);
            waitingKey_.reset();
        }
        door_.counted();
    }

    // Closes the connection at `at` unless the deadline is moved or cancelled first.
    void armDeadline(std::chrono::steady_clock::time_point at) {
        deadline_.expires_at(at);
        deadline_.async_wait([self = shared_from_this(), armed = ++deadlineArmed_](beast::error_code ec) {
            if (!ec && armed == self->deadlineArmed_) {
                self->close();
            }
        });
    }

    void readHead() {
        if (closed_) {
            return;
        }
        armDeadline(std::min(requestDeadline_, std::chrono::steady_clock::now() + door_.options.headTimeout));
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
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
        setWaiting(false);
        armDeadline(requestDeadline_);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
    }

    void onBody(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            refuse(413, "Payload Too Large");
            return;
        }
        if (ec) {
            failed(ec);
            return;
        }
        deadline_.cancel();
        route(parser_->release());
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

    void route(http::request<http::string_body> request) {
        version_ = request.version();
        keepAlive_ = request.keep_alive();
        mcp::HttpRequest converted;
        converted.method = std::string(request.method_string());
        converted.target = std::string(request.target());
        for (const auto& field : request) {
            converted.headers.add(std::string(field.name_string()), std::string(field.value()));
        }
        converted.body = std::move(request.body());
        const std::string_view path = converted.path();
        if (path == HTTPDoor::endpoint) {
            // The answer keeps the connection until it is written; nothing else holds it meanwhile.
            door_.http->handle(std::move(converted), [self = shared_from_this(),
                                                      loop = loop_](mcp::HttpResponse response) mutable {
                post(loop, [self = std::move(self), response = std::move(response)]() mutable {
                    self->respond(std::move(response));
                });
            });
            return;
        }
        if (isOAuthPath(path)) {
            door_.serveOAuth(
                converted, [self = shared_from_this(), loop = loop_](mcp::HttpResponse response) {
                    post(loop, [self = std::move(self), response = std::move(response)]() mutable {
                        self->respond(std::move(response));
                    });
                });
            return;
        }
        respond(mcp::HttpResponse::error(404, mcp::ErrorCode::invalidRequest, "Not Found"));
    }

    // Writes the answer through Beast's serializer: a whole one at once; a streamed one's head, then each
    // chunk as the stream hands it over, queued behind the write under way (one answer at a time, each write
    // within the request time-out).
    void respond(mcp::HttpResponse response) {
        if (closed_) {
            return;
        }
        deadline_.cancel();
        setWaiting(false);
        answered_ = true;
        auto message = std::make_shared<http::response<http::string_body>>();
        message->version(version_);
        message->result(static_cast<unsigned>(response.status));
        for (const auto& field : response.headers.fields()) {
            message->insert(field.name, field.value);
        }
        message->keep_alive(keepAlive_);
        writing_ = true;
        stream_.expires_after(door_.options.requestTimeout);
        if (!response.isStreamed()) {
            message->body() = std::move(response.body);
            message->prepare_payload();
            http::async_write(stream_, *message,
                              [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                                  if (ec) {
                                      self->close();
                                      return;
                                  }
                                  self->responseDone_ = true;
                                  self->writeNext();
                              });
            return;
        }
        message->set("X-Accel-Buffering", "no");
        message->chunked(true);
        auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*message);
        http::async_write_header(
            stream_, *serializer,
            [self = shared_from_this(), message, serializer](beast::error_code ec, std::size_t) {
                if (ec) {
                    self->close();
                    return;
                }
                self->writeNext();
            });
        body_ = response.stream;
        std::weak_ptr<Connection> weak = weak_from_this();
        body_->read(
            [weak, loop = loop_](std::string chunk) {
                post(loop, [weak, chunk = std::move(chunk)]() mutable {
                    if (auto self = weak.lock(); self && !chunk.empty()) {
                        self->enqueue(std::move(chunk));
                    }
                });
            },
            [weak, loop = loop_] {
                post(loop, [weak] {
                    if (auto self = weak.lock()) {
                        self->body_.reset();
                        // The empty chunk is the last.
                        self->enqueue({});
                        self->finishResponse();
                    }
                });
            });
    }

    void enqueue(std::string chunk) {
        if (closed_) {
            return;
        }
        out_.push_back(std::move(chunk));
        if (!writing_) {
            writeNext();
        }
    }

    void writeNext() {
        if (out_.empty()) {
            writing_ = false;
            if (responseDone_) {
                afterResponse();
            }
            return;
        }
        writing_ = true;
        stream_.expires_after(door_.options.requestTimeout);
        const auto written = [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->close();
                return;
            }
            self->out_.pop_front();
            self->writeNext();
        };
        if (out_.front().empty()) {
            net::async_write(stream_, http::make_chunk_last(), written);
        } else {
            net::async_write(stream_, http::make_chunk(net::buffer(out_.front())), written);
        }
    }

    void finishResponse() {
        responseDone_ = true;
        if (!writing_) {
            afterResponse();
        }
    }

    void afterResponse() {
        responseDone_ = false;
        if (closed_) {
            return;
        }
        if (keepAlive_) {
            readRequest();
            return;
        }
        // Half-close, then drain what the peer still sends (unkept) so the answer is not lost to a reset.
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        drain();
    }

    void drain() {
        setWaiting(true);
        stream_.expires_after(door_.options.requestTimeout);
        stream_.async_read_some(net::buffer(discard_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) {
                                        self->close();
                                        return;
                                    }
                                    self->drain();
                                });
    }

    Impl& door_;
    // Weak: the loop's queued handlers hold the connection, and nothing may hold the loop back.
    const std::weak_ptr<platform::EventLoop> loop_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<mcp::HttpBodyStream> body_;
    std::deque<std::string> out_;
    std::array<char, 16 * 1024> discard_{};
    net::steady_timer deadline_;
    std::uint64_t deadlineArmed_ = 0;
    std::chrono::steady_clock::time_point requestDeadline_;
    std::optional<std::uint64_t> waitingKey_;
    bool answered_ = false;
    unsigned version_ = 11;
    bool keepAlive_ = true;
    bool writing_ = false;
    bool responseDone_ = false;
    bool closed_ = false;
};

HTTPDoorServer::Impl::Impl(Logger logger, std::shared_ptr<SessionHost> host, Options options)
    : logger(std::move(logger))
    , host(std::move(host))
    , options(std::move(options)) {}

mcp::HttpAdmission HTTPDoorServer::Impl::admit(const mcp::HttpRequest& request,
                                               const std::optional<std::string>& sessionId) {
    HTTPKeyValidator::Outcome outcome = options.validator.authenticate(request, sessionId);
    if (auto* refusal = std::get_if<mcp::HttpResponse>(&outcome)) {
        return mcp::HttpAdmission::refuse(std::move(*refusal));
    }
    const HTTPConnection& connection = std::get<HTTPConnection>(outcome);
    if (!connection.isSentinel() && options.touch) {
        options.touch(connection);
    }
    {
        std::lock_guard guard(namesLock);
        admitted.insert_or_assign(connection.id, connection);
    }
    return mcp::HttpAdmission::admit(connection.id);
}

void HTTPDoorServer::Impl::openSession(mcp::HttpSessionOpening opening,
                                       const mcp::StreamableHttpServer::Served& served) {
    std::optional<HTTPConnection> connection;
    {
        std::lock_guard guard(namesLock);
        if (const auto found = admitted.find(opening.owner); found != admitted.end()) {
            connection = found->second;
        }
    }
    // An OAuth connection was asked about when its token was issued.
    const bool ask = options.consent && options.askBeforeConnect && connection &&
                     connection->credential != CredentialKind::oauthToken && options.askBeforeConnect();
    if (!ask) {
        startSession(opening, served, connection);
        return;
    }
    std::shared_ptr<ConsentAsker> consent = options.consent;
    consent->mainQueue().post(
        [consent, weak = weak_from_this(), opening = std::move(opening), served, connection = *connection] {
            consent->ask(ConsentRequest::session(connection),
                         [weak, opening, served, connection](bool authorized) {
                             auto self = weak.lock();
                             if (!self) {
                                 served(mcp::HttpSessionServing::failed("the local address is closed"));
                                 return;
                             }
                             if (!authorized) {
                                 self->logger.info("http session denied by the person at this computer",
                                                   {{"connection", connection.displayName()}});
                                 served(mcp::HttpSessionServing::refused(mcp::HttpResponse::error(
                                     403, mcp::ErrorCode::invalidRequest, SessionConsent::refused)));
                                 return;
                             }
                             self->startSession(opening, served, connection);
                         });
        });
}

void HTTPDoorServer::Impl::startSession(const mcp::HttpSessionOpening& opening,
                                        const mcp::StreamableHttpServer::Served& served,
                                        const std::optional<HTTPConnection>& connection) {
    const Session::Via via = Session::Via::http(
        opening.owner, connection ? connection->name : ConnectionName::other(opening.owner));
    std::int64_t id = 0;
    try {
        id = host->open(opening.transport, via);
    } catch (const std::exception& error) {
        logger.error("http session failed to start", {{"error", error.what()}});
        served(mcp::HttpSessionServing::failed(error.what()));
        return;
    }
    {
        std::lock_guard guard(namesLock);
        numbers.insert_or_assign(opening.sessionId, id);
    }
    logger.info("http session opened",
                {{"session", std::to_string(id)},
                 {"connection", via.name().value_or(ConnectionName::other("")).displayName()}});
    served(
        mcp::HttpSessionServing::served([weakHost = std::weak_ptr<SessionHost>(host),
                                         weakSelf = weak_from_this(), id, transportId = opening.sessionId] {
            if (auto live = weakHost.lock()) {
                live->close(id);
            }
            if (auto self = weakSelf.lock()) {
                {
                    std::lock_guard guard(self->namesLock);
                    self->numbers.erase(transportId);
                }
                self->logger.info("http session closed", {{"session", std::to_string(id)}});
            }
        }));
}

void HTTPDoorServer::Impl::serveOAuth(const mcp::HttpRequest& request,
                                      std::function<void(mcp::HttpResponse)> done) {
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    const std::string path(target.substr(0, question));
    if (!options.oauth || !options.validator.auth || options.validator.auth() != EndpointAuth::approval) {
        done(converted(OAuthReply::page(404, OAuthCopy::refusedTitle, ConnectionsPane::doorUnavailableBody)));
        return;
    }
    std::optional<std::string> query;
    if (question != std::string_view::npos) {
        query = std::string(target.substr(question + 1));
    }
    std::optional<std::string> body;
    if (!request.body.empty()) {
        body = request.body;
    }
    oauthWork->execute([oauth = options.oauth, logger = logger, method = request.method, path,
                        query = std::move(query), body = std::move(body),
                        origin = firstOrigin(request.headers), done = std::move(done)] {
        try {
            done(converted(oauth->handle(method, path, query, body, origin)));
        } catch (const std::exception& error) {
            logger.error("oauth request failed", {{"error", error.what()}});
            done(mcp::HttpResponse::error(500, mcp::ErrorCode::internalError, error.what()));
        }
    });
}

void HTTPDoorServer::Impl::accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([self = shared_from_this(), &acceptor](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) {
            return;
        }
        if (!ec) {
            bool admitted = true;
            if (self->live.size() >= self->options.maxConnections) {
                // The connection closed to make room keeps the door at its limit: what was logged stays.
                const Impl::LimitLog logged = self->limitLog;
                admitted = self->closeOldestWaiting();
                self->limitLog = logged;
                bool& told = admitted ? self->limitLog.closedWaiting : self->limitLog.refused;
                if (!told) {
                    told = true;
                    self->logger.info(admitted ? "http door closed idle connections over the limit"
                                               : "http door refused connections over the limit",
                                      {{"limit", std::to_string(self->options.maxConnections)}});
                }
            }
            if (admitted) {
                auto connection = std::make_shared<Connection>(*self, self->loop, std::move(socket));
                self->live.emplace(connection.get(), connection);
                connection->readRequest();
            } else {
                beast::error_code ignored;
                socket.close(ignored);
            }
        }
        self->accept(acceptor);
    });
}

bool HTTPDoorServer::Impl::closeOldestWaiting() {
    while (!waiting.empty()) {
        const auto oldest = waiting.begin();
        auto connection = oldest->second.lock();
        if (!connection) {
            waiting.erase(oldest);
            continue;
        }
        connection->close();
        return true;
    }
    return false;
}

void HTTPDoorServer::Impl::counted() {
    liveCount = live.size();
    waitingCount = waiting.size();
}

std::string HTTPDoorServer::Impl::sessionNumber(const std::string& transportId) {
    std::lock_guard guard(namesLock);
    const auto found = numbers.find(transportId);
    return found != numbers.end() ? std::to_string(found->second) : transportId;
}

std::vector<std::string> HTTPDoorServer::Impl::sweep() {
    // Numbers are taken before closing: a closed session forgets its number.
    std::map<std::string, std::string> labels;
    for (const mcp::HttpSessionInfo& session : http->sessions()) {
        labels.emplace(session.id, sessionNumber(session.id));
    }
    std::vector<std::string> idle = http->sweepIdle();
    for (const std::string& id : idle) {
        const auto label = labels.find(id);
        logger.info("http session idle", {{"session", label != labels.end() ? label->second : id}});
    }
    return idle;
}

void HTTPDoorServer::Impl::closeSessions(const std::function<bool(const mcp::HttpSessionInfo&)>& matches,
                                         const std::string& message) {
    std::map<std::string, std::string> labels;
    for (const mcp::HttpSessionInfo& session : http->sessions()) {
        if (matches(session)) {
            labels.emplace(session.id, sessionNumber(session.id));
        }
    }
    for (const std::string& id : http->closeWhere(matches)) {
        const auto label = labels.find(id);
        logger.info(message, {{"session", label != labels.end() ? label->second : id}});
    }
}

void HTTPDoorServer::Impl::scheduleSweep() {
    sweeper->expires_after(options.sweepInterval);
    sweeper->async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec) {
            return;
        }
        self->sweep();
        self->scheduleSweep();
    });
}

void HTTPDoorServer::Impl::closeEverything() {
    for (auto& acceptor : acceptors) {
        beast::error_code ignored;
        acceptor->close(ignored);
    }
    if (sweeper) {
        sweeper->cancel();
    }
    std::vector<std::shared_ptr<Connection>> connections;
    for (auto& [raw, weak] : live) {
        if (auto connection = weak.lock()) {
            connections.push_back(std::move(connection));
        }
    }
    for (auto& connection : connections) {
        connection->close();
    }
    live.clear();
    waiting.clear();
    counted();
}

HTTPDoorServer::HTTPDoorServer(Logger logger, std::shared_ptr<SessionHost> host, Options options,
                               std::shared_ptr<platform::EventLoop> loop)
    : impl_(std::make_shared<Impl>(std::move(logger), std::move(host), std::move(options))) {
    impl_->ownsLoop = loop == nullptr;
    impl_->loop = loop ? std::move(loop) : std::make_shared<platform::EventLoop>("quorvel.http");
    std::weak_ptr<Impl> weak = impl_;
    mcp::StreamableHttpServer::Options transportOptions;
    transportOptions.port = static_cast<int>(impl_->options.port);
    transportOptions.admit = [weak](const mcp::HttpRequest& request,
                                    const std::optional<std::string>& sessionId) {
        auto self = weak.lock();
        return self ? self->admit(request, sessionId)
                    : mcp::HttpAdmission::refuse(mcp::HttpSessionTransport::notFound());
    };
    transportOptions.openSession = [weak](mcp::HttpSessionOpening opening,
                                          mcp::StreamableHttpServer::Served served) {
        if (auto self = weak.lock()) {
            self->openSession(std::move(opening), served);
        } else {
            served(mcp::HttpSessionServing::failed("the local address is closed"));
        }
    };
    transportOptions.clock = impl_->options.clock;
    transportOptions.idleTimeout = impl_->options.idleTimeout;
    impl_->http = std::make_unique<mcp::StreamableHttpServer>(std::move(transportOptions));
    if (impl_->options.oauth) {
        impl_->oauthWork = impl_->options.executor
                               ? impl_->options.executor
                               : std::make_shared<mcp::ThreadPoolExecutor>(1, "quorvel.oauth");
    }
}

HTTPDoorServer::~HTTPDoorServer() {
    stop();
    // Handlers left in a loop of the door's own hold the door, and the door holds the loop: letting go of the
    // stopped loop drops them with its context.
    if (impl_->ownsLoop) {
        impl_->loop.reset();
    }
}

void HTTPDoorServer::start() {
    Impl& door = *impl_;
    std::lock_guard guard(door.lifeLock);
    if (door.open) {
        return;
    }
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    for (std::string_view address : HTTPDoor::loopbackAddresses) {
        const bool first = acceptors.empty() && address == HTTPDoor::loopbackAddresses.front();
        beast::error_code ec;
        const tcp::endpoint endpoint(net::ip::make_address(std::string(address)),
                                     static_cast<unsigned short>(door.options.port));
        auto acceptor = std::make_unique<tcp::acceptor>(door.loop->context());
        acceptor->open(endpoint.protocol(), ec);
        if (!ec && endpoint.address().is_v6()) {
            acceptor->set_option(net::ip::v6_only(true), ec);
        }
        if (!ec) {
            acceptor->set_option(net::socket_base::reuse_address(true), ec);
        }
        if (!ec) {
            acceptor->bind(endpoint, ec);
        }
        if (!ec) {
            // A full backlog drops new connections' handshakes for a second or more; a long one lets the
            // loop take each in turn and make room for it.
            acceptor->listen(net::socket_base::max_listen_connections, ec);
        }
        if (!ec) {
            acceptors.push_back(std::move(acceptor));
            continue;
        }
        if (ec == net::error::address_in_use) {
            throw HTTPDoorError::portUnavailable(door.options.port);
        }
        if (first) {
            throw HTTPDoorError::bindFailed(std::string(address), door.options.port, ec.message());
        }
        door.logger.info("http door skipped an address",
                         {{"address", std::string(address)}, {"error", ec.message()}});
    }
    door.open = true;
    door.addresses = acceptors.size();
    door.loop->start();
    door.loop->runAndWait([&door, &acceptors] {
        door.acceptors = std::move(acceptors);
        door.live.clear();
        door.waiting.clear();
        door.counted();
        door.limitLog = {};
        door.sweeper = std::make_unique<net::steady_timer>(door.loop->context());
        for (auto& acceptor : door.acceptors) {
            door.accept(*acceptor);
        }
        door.scheduleSweep();
    });
    door.logger.info("http door open", {{"url", HTTPDoor::url(door.options.port)},
                                        {"addresses", std::to_string(door.addresses)}});
}

void HTTPDoorServer::stop() {
    Impl& door = *impl_;
    std::lock_guard guard(door.lifeLock);
    door.http->closeAll();
    if (!door.open) {
        return;
    }
    // Answers still completing post to the loop later and find their connections closed.
    door.loop->runAndWait([&door] {
        door.closeEverything();
        door.acceptors.clear();
        door.sweeper.reset();
    });
    if (door.ownsLoop) {
        door.loop->stop();
    }
    door.open = false;
    door.addresses = 0;
    door.logger.info("http door closed");
}

bool HTTPDoorServer::isOpen() const {
    std::lock_guard guard(impl_->lifeLock);
    return impl_->open;
}

std::int64_t HTTPDoorServer::port() const {
    return impl_->options.port;
}

HTTPDoorServer::ConnectionCounts HTTPDoorServer::connectionCounts() const {
    const std::size_t waiting = impl_->waitingCount;
    const std::size_t live = impl_->liveCount;
    return {live, live > waiting ? live - waiting : 0};
}

std::size_t HTTPDoorServer::addressCount() const {
    std::lock_guard guard(impl_->lifeLock);
    return impl_->addresses;
}

std::vector<std::string> HTTPDoorServer::sweepIdle() {
    return impl_->sweep();
}

void HTTPDoorServer::connectionsChanged(const std::vector<HTTPConnection>& rows, bool open) {
    std::set<std::string, std::less<>> ids;
    for (const HTTPConnection& row : rows) {
        ids.insert(row.id);
    }
    impl_->closeSessions(
        [&ids](const mcp::HttpSessionInfo& session) {
            return !HTTPConnection::isSentinelID(session.owner) && !ids.contains(session.owner);
        },
        "http session ended by revoke");
    if (open) {
        start();
    } else {
        stop();
    }
}

void HTTPDoorServer::authChanged() {
    impl_->closeSessions(
        [](const mcp::HttpSessionInfo& session) { return HTTPConnection::isSentinelID(session.owner); },
        "http session ended by a change of mode");
}

mcp::StreamableHttpServer& HTTPDoorServer::transport() {
    return *impl_->http;
}

} // namespace quorvel
