#include "QuorvelApp/Http/HTTPDoorConnection.h"

#include "MCP/Http/StreamableHttpServer.h"
#include "Platform/System/SocketQueue.h"
#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Admission/DoorRules.h"
#include "QuorvelApp/Http/HTTPAnswerClaim.h"
#include "QuorvelApp/Http/HTTPDoorPolicy.h"
#include "QuorvelApp/Http/HTTPOutgoingQueue.h"
#include "QuorvelApp/Http/HTTPShares.h"
#include "QuorvelApp/Memory/MemoryReturn.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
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
// The most of a head one read takes: a whole one, as clients send them.
constexpr std::size_t headReadBytes = 4 * 1024;

// The serial of the next connection made.
std::atomic<std::uint64_t> nextSerial{1};

// Where a draining connection reads what its peer still sends, to drop it: one for every connection of the
// loop's thread, so that none holds one of its own for nothing.
thread_local std::array<char, 16 * 1024> discarded;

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

// The answer of a cut the peer can still read: a 503 asks it to come again in a second.
mcp::HttpResponse cutAnswer(unsigned status, std::string_view sentence) {
    if (status == 503) {
        return mcp::HttpResponse::error(
            503, mcp::ErrorCode::internalError, sentence, std::nullopt,
            mcp::HttpHeaders{{std::string(retryAfterField), std::string(retryAfterSeconds)}});
    }
    return mcp::HttpResponse::error(static_cast<int>(status), mcp::ErrorCode::invalidRequest, sentence);
}

class Connection final : public HTTPDoorConnection, public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, const HTTPConnectionParts& parts,
               std::shared_ptr<HTTPConnectionObserver> observer, net::any_io_executor executor)
        : parts_(parts)
        , limits_(parts.limits)
        , observer_(std::move(observer))
        , stream_(std::move(socket))
        , out_(parts.limits.maxQueuedBytes)
        , timer_(executor) {}

    void start() override { readRequest(State::awaitingFirstRequest); }

    void close() override {
        if (state_ == State::closed) {
            return;
        }
        // The door lets go of it in `ended`; it lives to the end of this call.
        const auto keep = shared_from_this();
        if (refusal_) {
            // Closed before the read it cancelled for its refusal ended: the refusal goes now, if the
            // socket takes it at once, so that the close still says why.
            sendNow(std::move(*refusal_));
            refusal_.reset();
        }
        setState(State::closed);
        readerDeadline_ = SteadyTime::max();
        cancelDeadline();
        if (body_) {
            body_->cancel();
            body_.reset();
        }
        letGo(std::move(out_), out_.bytes());
        out_.clear();
        claim_.reset();
        place_.release();
        releaseIncoming();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
        observer_->ended(*this);
    }

    // Closes at once, dropping what the system still holds for the peer: a reader that is cut reads no more.
    void abort() {
        beast::error_code ignored;
        stream_.socket().set_option(net::socket_base::linger(true, 0), ignored);
        close();
    }

    // A new connection with no place: answered at once.
    void turnAway(HTTPConnectionCut why) {
        observer_->cut(why);
        refuseFor(why);
    }

    State state() const override { return state_; }

    Progress progress() const override {
        Progress progress;
        progress.credential = place_.amount() > 0 ? place_.credential() : incoming_.credential();
        progress.shown = place_.amount() > 0;
        progress.since = idleSince_;
        switch (state_) {
        case State::awaitingFirstRequest:
        case State::awaitingNextRequest:
        case State::readingHead:
            progress.stage = progress.shown ? ConnectionStage::idle : ConnectionStage::head;
            progress.bytes = buffer_.size();
            if (state_ == State::readingHead) {
                progress.since = headStart_;
                progress.bytes = headBytes_;
            }
            break;
        case State::readingBody:
            progress.stage = waitingForRoom_ ? ConnectionStage::waiting : ConnectionStage::body;
            // What came of the body: parsed, and read with its head but not parsed yet. One that came whole
            // is as good as answered.
            progress.bytes = parser_->get().body().size() + buffer_.size();
            progress.since = bodyStartedAt_;
            if (parser_->is_done() || (bodyLength_ > 0 && progress.bytes >= bodyLength_)) {
                progress.stage = ConnectionStage::whole;
            }
            break;
        case State::answering:
        case State::streaming:
        case State::finishing:
            progress.stage = ConnectionStage::whole;
            break;
        case State::draining:
        case State::closed:
            progress.stage = ConnectionStage::done;
            break;
        }
        if (refused_ && !progress.shown) {
            // Going: a newcomer may have its place among the heads.
            progress.stage = ConnectionStage::done;
        }
        return progress;
    }

    std::size_t arrived() const override {
        boost::system::error_code ignored;
        return buffer_.size() + stream_.socket().available(ignored);
    }

    void giveWay(HTTPConnectionCut why) override {
        switch (state_) {
        case State::closed:
            return;
        case State::draining:
            // Answered for the last time: nothing to say.
            close();
            return;
        case State::answering:
        case State::streaming:
        case State::finishing:
            // A whole request is answered; the connection goes after it.
            observer_->cut(why);
            closeAfterAnswer_ = true;
            return;
        case State::awaitingFirstRequest:
        case State::awaitingNextRequest:
            if (arrived() == 0) {
                // Nothing of a request came: an idle connection may close without a word.
                observer_->cut(why);
                close();
                return;
            }
            break;
        case State::readingHead:
        case State::readingBody:
            break;
        }
        observer_->cut(why);
        // What it held is given back at once; the read under way ends first, and then it is answered.
        place_.release();
        releaseIncoming();
        refuseFor(why);
        observer_->changed(*this);
    }

    bool retryBody() override {
        if (!waitingForRoom_) {
            return true;
        }
        if (state_ != State::readingBody || !incoming_.claim(bodyWanted_)) {
            return false;
        }
        waitingForRoom_ = false;
        bodyWanted_ = 0;
        if (bodyBytes_ == 0) {
            startBody();
        } else {
            cancelDeadline();
            setDeadline(std::chrono::steady_clock::now() + limits_.bodyGapTimeout);
            readBody();
        }
        return true;
    }

private:
    void setState(State state) {
        state_ = state;
        const bool busy = state == State::readingBody || state == State::answering ||
                          state == State::streaming || state == State::finishing;
        if (busy != busy_) {
            busy_ = busy;
            observer_->busy(*this, busy);
        }
        if (state != State::closed) {
            observer_->changed(*this);
        }
    }

    // The one deadline of what the connection waits for now; it may move, and passing it ends the wait. The
    // reader of an answer has a deadline of its own (`readerDeadline_`); one timer serves both, re-armed only
    // when the nearer of them comes nearer: one that moved on is found when the timer fires.
    void setDeadline(SteadyTime at) {
        deadline_ = at;
        schedule();
    }

    void cancelDeadline() {
        deadline_ = SteadyTime::max();
        schedule();
    }

    void schedule() {
        const SteadyTime at = std::min(deadline_, readerDeadline_);
        if (at == SteadyTime::max()) {
            if (timerArmed_) {
                ++timerGeneration_;
                timerArmed_ = false;
                timer_.cancel();
            }
            return;
        }
        if (!timerArmed_ || at < timer_.expiry()) {
            armTimer(at);
        }
    }

    void armTimer(SteadyTime at) {
        timerArmed_ = true;
        timer_.expires_at(at);
        timer_.async_wait([self = shared_from_this(), generation = ++timerGeneration_](beast::error_code ec) {
            if (ec || generation != self->timerGeneration_ || self->state_ == State::closed) {
                return;
            }
            self->timerArmed_ = false;
            const SteadyTime now = std::chrono::steady_clock::now();
            if (now >= self->readerDeadline_) {
                self->judgeReader(now);
            }
            if (self->state_ != State::closed && now >= self->deadline_) {
                self->deadline_ = SteadyTime::max();
                self->deadlinePassed();
            }
            if (self->state_ != State::closed) {
                self->schedule();
            }
        });
    }

    // What the connection waited for did not come in time.
    void deadlinePassed() {
        if (state_ == State::readingBody && waitingForRoom_) {
            // The door may close a slower body for it; else it is refused, unread.
            const auto keep = shared_from_this();
            observer_->makeRoomFor(*this);
            if (state_ != State::readingBody || !waitingForRoom_) {
                return;
            }
            observer_->cut(HTTPConnectionCut::bodyPastShare);
            refuseFor(HTTPConnectionCut::bodyPastShare);
            return;
        }
        if (state_ == State::readingBody || state_ == State::readingHead) {
            const HTTPConnectionCut cut =
                state_ == State::readingBody ? HTTPConnectionCut::slowBody : HTTPConnectionCut::slowHead;
            observer_->cut(cut);
            refuseFor(cut);
            return;
        }
        // Nothing of a request came in time.
        close();
    }

    // Answers `cut` with its status and sentence, and closes after: the request the peer sends is read no
    // further. A read under way ends first, and its handler answers.
    void refuseFor(HTTPConnectionCut cut) {
        const HTTPCutWords& words = httpCutWords(cut);
        if (words.status == 0) {
            close();
            return;
        }
        version_ = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
        keepAlive_ = false;
        refused_ = true;
        waitingForRoom_ = false;
        observer_->changed(*this);
        mcp::HttpResponse answer = cutAnswer(words.status, httpCutSentence(cut, credentialKind_, limits_));
        if (!reading_) {
            respond(std::move(answer));
            return;
        }
        refusal_ = std::move(answer);
        cancelRead();
    }

    // Ends the read under way. A read made of several (a head's) may begin its next one after the cancel,
    // from a part that had come before it: that one is cancelled in turn, until the read's handler has run.
    void cancelRead() {
        beast::error_code ignored;
        stream_.socket().cancel(ignored);
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->state_ != State::closed && self->reading_ && self->refusal_) {
                self->cancelRead();
            }
        });
    }

    // A read's handler, first: whether the read ended for a refusal, which it then answers.
    bool readEnded() {
        reading_ = false;
        if (!refusal_) {
            return false;
        }
        mcp::HttpResponse answer = std::move(*refusal_);
        refusal_.reset();
        respond(std::move(answer));
        return true;
    }

    // Waits for the next request: its first byte within the head time-out of the accept (within the request
    // time-out of the previous answer on a kept-alive connection), and its head within the head time-out of
    // its first byte and the request time-out of this call.
    void readRequest(State waiting) {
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
        stream_.socket().async_wait(tcp::socket::wait_read,
                                    [self = shared_from_this()](beast::error_code ec) {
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

    // Reads the request's head a part at a time as it comes, each part counted among the heads' bytes, and
    // judges it by its pace: all of it within the head time-out of its first byte, and from the grace on at
    // least the heads' floor rate over its age (`DoorRules::headDue`); below, it is answered 408.
    void readHead() {
        headStart_ = std::chrono::steady_clock::now();
        headBytes_ = buffer_.size();
        setState(State::readingHead);
        parseHead();
    }

    // Parses what came of the head; reads more while it is not whole.
    void parseHead() {
        if (buffer_.size() > 0) {
            beast::error_code ec;
            const std::size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (ec != http::error::need_more) {
                onHead(ec);
                return;
            }
        }
        const DoorRules::HeadFloor floor{limits_.headGrace, limits_.headMinRate, limits_.headTimeout};
        // More bytes only move it later: a timer that fires early finds it moved and waits on.
        setDeadline(std::min(requestDeadline_, DoorRules::headDue(floor, headStart_, headBytes_)));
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

    // `bytes` more of the head came: they count among the heads' bytes, unless they would pass its share.
    void headArrived(std::size_t bytes) {
        if (!observer_->headMayTake(*this, bytes)) {
            observer_->cut(HTTPConnectionCut::headsPastShare);
            refuseFor(HTTPConnectionCut::headsPastShare);
            return;
        }
        headBytes_ += bytes;
        observer_->changed(*this);
        parseHead();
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

    void startBody() {
        // Each read takes what the buffer has room for: room for a large part keeps a body from costing the
        // loop a turn for every few hundred bytes.
        buffer_.reserve(std::min(bodyLength_ > 0 ? bodyLength_ : bodyReadBytes, bodyReadBytes));
        // Its start time counts from when it may come.
        bodyStartedAt_ = std::chrono::steady_clock::now();
        cancelDeadline();
        setDeadline(bodyStartedAt_ + limits_.bodyStartTimeout);
        readBody();
    }

    // The body's next `want` bytes wait, unread, until the incoming share takes them or the start time is up.
    void waitForRoom(std::size_t want) {
        waitingForRoom_ = true;
        bodyWanted_ = want;
        cancelDeadline();
        setDeadline(std::chrono::steady_clock::now() + limits_.bodyStartTimeout);
        observer_->waitsForRoom(*this);
    }

    // Gives back the bytes the body held, and tells the door when some came back.
    void releaseIncoming() {
        const bool held = incoming_.amount() > 0;
        incoming_.release();
        if (held) {
            observer_->roomFreed();
        }
    }

    // A place of `credential`'s share: kept from an earlier request of the same credential, else claimed.
    // The door is told of a new one, and may find no room for it among the credentials' places (it logs
    // that itself). Nothing when the place is taken, else why not.
    std::optional<HTTPConnectionCut> takePlace(const std::string& credential) {
        if (place_ && place_.amount() > 0 && place_.credential() == credential) {
            return std::nullopt;
        }
        place_ = parts_.shares->hold(HTTPShares::Quantity::places, credential);
        if (!place_.claim(1)) {
            observer_->cut(HTTPConnectionCut::placePastShare);
            return HTTPConnectionCut::placePastShare;
        }
        if (!observer_->placeFor(*this)) {
            place_.release();
            observer_->changed(*this);
            return HTTPConnectionCut::everyPlaceTaken;
        }
        return std::nullopt;
    }

    // Reads the body as it comes: its first bytes within the body's start time-out, then some within every
    // gap time-out and at the body's rate over its whole length. It is judged by its progress, not by a
    // total.
    void readBody() {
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
        // A chunked body holds what came of it; past its share, the rest waits unread.
        if (bodyBytes_ > incoming_.amount() && !incoming_.claim(bodyBytes_ - incoming_.amount())) {
            waitForRoom(bodyBytes_ - incoming_.amount());
            return;
        }
        if (bytes > 0 && bodyBytes_ >= limits_.bodyStartBytes) {
            SteadyTime next = std::chrono::steady_clock::now() + limits_.bodyGapTimeout;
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

    // The endpoint token and open mode are shared by every assistant that uses them.
    static HTTPCredentialKind kindOf(const std::optional<HTTPDoorPolicy::Verdict>& verdict) {
        if (!verdict) {
            return HTTPCredentialKind::none;
        }
        if (verdict->connection.id == HTTPConnection::endpointID) {
            return HTTPCredentialKind::endpointToken;
        }
        if (verdict->connection.id == HTTPConnection::unkeyedID) {
            return HTTPCredentialKind::openMode;
        }
        return HTTPCredentialKind::oneAssistant;
    }

    void route(http::request<http::string_body> request) {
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

    // Queues the answer: a whole one at once; a streamed one's head, then each chunk as the stream hands it
    // over. An answer is never refused once made: it holds its bytes whatever its calls were expected to
    // cost.
    void respond(mcp::HttpResponse response) {
        if (state_ == State::closed) {
            return;
        }
        // The request's body went with its decoding: what the answer holds is its claim's.
        waitingForRoom_ = false;
        releaseIncoming();
        cancelDeadline();
        session_ = response.headers.get(mcp::HttpHeaderName::sessionId).value_or("");
        if (readerSince_ != SteadyTime{} && taken() >= sent_) {
            // The peer took all of the answers before: this one is owed afresh.
            readerSince_ = {};
            readerDeadline_ = SteadyTime::max();
        }
        if (claim_ && claim_->refuse(response)) {
            observer_->cut(HTTPConnectionCut::answerPastShare);
        }
        http::response<http::empty_body> head = headOf(response);
        if (keepAlive_ && place_.amount() > 0 && !observer_->keepsPlace(*this)) {
            keepAlive_ = false;
        }
        head.keep_alive(keepAlive_ && !closeAfterAnswer_);
        if (!response.isStreamed()) {
            if (claim_) {
                claim_->answered(response.body.size());
            }
            head.content_length(response.body.size());
            out_.pushWhole({headText(head), std::move(response.body), {}});
            setState(State::finishing);
            flush();
            return;
        }
        if (claim_) {
            // Its chunks are held as they come.
            claim_->answered(0);
        }
        head.set("X-Accel-Buffering", "no");
        head.chunked(true);
        out_.pushWhole({headText(head), {}, {}});
        setState(State::streaming);
        flush();
        body_ = response.stream;
        std::weak_ptr<Connection> weak = weak_from_this();
        body_->read(
            [weak, loop = parts_.loop](std::string chunk) {
                post(loop, [weak, chunk = std::move(chunk)]() mutable {
                    if (auto self = weak.lock()) {
                        self->onChunk(std::move(chunk));
                    }
                });
            },
            [weak, loop = parts_.loop] {
                post(loop, [weak] {
                    if (auto self = weak.lock()) {
                        self->onStreamEnd();
                    }
                });
            });
    }

    // Writes a whole answer without waiting, closing after it; what the socket does not take at once is lost.
    void sendNow(mcp::HttpResponse response) {
        http::response<http::empty_body> head = headOf(response);
        head.keep_alive(false);
        head.content_length(response.body.size());
        const std::string text = headText(head) + response.body;
        platform::sendNow(stream_.socket().native_handle(), text);
    }

    // An answer's status line and fields, in the request's version.
    http::response<http::empty_body> headOf(const mcp::HttpResponse& response) const {
        http::response<http::empty_body> head;
        head.version(version_);
        head.result(static_cast<unsigned>(response.status));
        for (const auto& field : response.headers.fields()) {
            head.insert(field.name, field.value);
        }
        return head;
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
        const std::size_t payload = chunk.size();
        if (!out_.pushStreamed({std::move(size), std::move(chunk), "\r\n"})) {
            // The reader does not keep up with its own stream.
            observer_->cut(HTTPConnectionCut::unreadStream);
            abort();
            return;
        }
        if (claim_) {
            claim_->streamed(payload);
        }
        flush();
    }

    void onStreamEnd() {
        if (state_ != State::streaming) {
            return;
        }
        body_.reset();
        // The empty chunk is the last.
        out_.pushWhole({"0\r\n\r\n", {}, {}});
        setState(State::finishing);
        flush();
    }

    // Writes what is queued, as much as the system takes at a time; the reader is judged by what its peer
    // takes (`judgeReader`). Once all of a finished answer is out, goes on.
    void flush() {
        if (writing_ || state_ == State::closed) {
            return;
        }
        if (out_.empty()) {
            if (state_ == State::finishing) {
                afterResponse();
            }
            return;
        }
        writing_ = true;
        const HTTPOutgoingQueue::Piece& piece = out_.front();
        std::array<net::const_buffer, 3> buffers{net::buffer(piece.head), net::buffer(piece.payload),
                                                 net::buffer(piece.tail)};
        std::size_t skip = pieceWritten_;
        for (net::const_buffer& buffer : buffers) {
            const std::size_t part = std::min(skip, buffer.size());
            buffer += part;
            skip -= part;
        }
        if (readerSince_ == SteadyTime{}) {
            // The peer took all that was sent before: it owes from now.
            readerSince_ = std::chrono::steady_clock::now();
            takenAtStart_ = sent_;
            lastTaken_ = takenAtStart_;
            lastTakenAt_ = readerSince_;
            readerDeadline_ = readerSince_ + limits_.sendTimeout;
            schedule();
        }
        stream_.async_write_some(buffers, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->written(ec, n);
        });
    }

    void written(beast::error_code ec, std::size_t n) {
        writing_ = false;
        if (state_ == State::closed) {
            return;
        }
        if (ec) {
            close();
            return;
        }
        pieceWritten_ += n;
        sent_ += n;
        if (pieceWritten_ >= out_.front().size()) {
            pieceWritten_ = 0;
            HTTPOutgoingQueue::Piece piece = out_.pop();
            if (claim_) {
                claim_->written(piece.payload.size());
            }
            letGo(std::move(piece.payload), piece.payload.size());
            if (out_.empty() && taken() >= sent_) {
                // The peer took all: what comes next is owed afresh. Else its deadline finds when it did.
                readerSince_ = {};
                readerDeadline_ = SteadyTime::max();
                schedule();
            }
        }
        flush();
    }

    // What the peer has taken of all that was written to it: what left this side of the connection.
    std::size_t taken() {
        const std::optional<std::size_t> held =
            platform::unacknowledgedBytes(stream_.socket().native_handle());
        return sent_ - std::min(sent_, held.value_or(0));
    }

    // The reader's deadline came: it keeps the answer's floor while its peer took some within every send
    // time-out and, over all it owed since it began to, at least the minimum rate after a first send
    // time-out. Below it, it is cut, and what the system held for it is dropped.
    void judgeReader(SteadyTime now) {
        const std::size_t took = taken();
        if (out_.empty() && took >= sent_) {
            readerSince_ = {};
            readerDeadline_ = SteadyTime::max();
            return;
        }
        if (took > lastTaken_) {
            lastTaken_ = took;
            lastTakenAt_ = now;
        }
        SteadyTime next = lastTakenAt_ + limits_.sendTimeout;
        if (limits_.answerMinRate > 0) {
            const std::chrono::duration<double> paid(static_cast<double>(took - takenAtStart_) /
                                                     static_cast<double>(limits_.answerMinRate));
            next = std::min(next, readerSince_ + limits_.sendTimeout +
                                      std::chrono::duration_cast<SteadyTime::duration>(paid));
        }
        if (next > now) {
            readerDeadline_ = next;
            return;
        }
        observer_->stalled(session_, sent_ + (out_.bytes() - pieceWritten_) - took);
        abort();
    }

    // Lets go of something that holds `bytes`, when the door has a place for that.
    template <typename Thing> void letGo(Thing&& thing, std::size_t bytes) {
        if (parts_.memory) {
            parts_.memory->letGo(std::forward<Thing>(thing), bytes);
        }
    }

    void afterResponse() {
        claim_.reset();
        if (!keepAlive_ || closeAfterAnswer_) {
            // Half-close, then drain what the peer still sends (unkept) so the answer is not lost to a reset.
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            // Answered for the last time: it serves its credential no more.
            place_.release();
            setState(State::draining);
            stream_.expires_after(std::min(limits_.headTimeout, limits_.requestTimeout));
            drain();
            return;
        }
        readRequest(State::awaitingNextRequest);
    }

    void drain() {
        stream_.async_read_some(net::buffer(discarded),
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

    const HTTPConnectionParts parts_;
    const HTTPConnectionLimits limits_;
    const std::shared_ptr<HTTPConnectionObserver> observer_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<mcp::HttpBodyStream> body_;
    HTTPOutgoingQueue out_;
    // What of the first queued piece has been written.
    std::size_t pieceWritten_ = 0;
    net::steady_timer timer_;
    SteadyTime deadline_ = SteadyTime::max();
    std::uint64_t timerGeneration_ = 0;
    bool timerArmed_ = false;
    SteadyTime requestDeadline_;
    SteadyTime bodyStartedAt_;
    SteadyTime idleSince_;
    // When the head being read began (its first byte), and its bytes read so far: the parser keeps the lines
    // it has read, so what waits in the buffer is only the rest.
    SteadyTime headStart_;
    std::size_t headBytes_ = 0;
    std::size_t bodyBytes_ = 0;
    // The body's announced length (0 when chunked or none).
    std::size_t bodyLength_ = 0;
    // The body waits unread for `bodyWanted_` more bytes of its credential's share.
    bool waitingForRoom_ = false;
    // A read is under way; when it was cancelled for a refusal, its handler answers `refusal_`.
    bool reading_ = false;
    std::optional<mcp::HttpResponse> refusal_;
    // Given way while its whole request is answered: it closes after the answer.
    bool closeAfterAnswer_ = false;
    std::size_t bodyWanted_ = 0;
    // All bytes written to the peer.
    std::size_t sent_ = 0;
    // Since when the peer owes bytes (none: it took all), what it had taken then, what it had taken when last
    // seen to take some and when; and the deadline by which it must have taken more.
    SteadyTime readerSince_{};
    std::size_t takenAtStart_ = 0;
    std::size_t lastTaken_ = 0;
    SteadyTime lastTakenAt_{};
    SteadyTime readerDeadline_ = SteadyTime::max();
    // Whose credential the request showed, which refusals name.
    HTTPCredentialKind credentialKind_ = HTTPCredentialKind::none;
    // The place this connection holds in its credential's share, from its first request's head on.
    HTTPShares::Held place_;
    // What the request's body holds of its credential's share of the incoming bytes.
    HTTPShares::Held incoming_;
    // What the request's answer holds of its credential's share of answer cost.
    std::shared_ptr<HTTPAnswerClaim> claim_;
    // The policy's verdict on the credential of the request being read.
    std::optional<HTTPDoorPolicy::Verdict> verdict_;
    // The MCP session the answer being written belongs to, for the log.
    std::string session_;
    State state_ = State::awaitingFirstRequest;
    bool busy_ = false;
    // A write is under way.
    bool writing_ = false;
    unsigned version_ = 11;
    bool keepAlive_ = true;
    // Its request was refused: it goes once the refusal is out.
    bool refused_ = false;
    // Which connection it is, of all the process made.
    const std::uint64_t serial_ = nextSerial.fetch_add(1, std::memory_order_relaxed);
};

} // namespace

std::shared_ptr<HTTPDoorConnection>
HTTPDoorConnection::make(tcp::socket socket, const HTTPConnectionParts& parts,
                         std::shared_ptr<HTTPConnectionObserver> observer) {
    net::any_io_executor executor = socket.get_executor();
    return std::make_shared<Connection>(std::move(socket), parts, std::move(observer), std::move(executor));
}

void HTTPDoorConnection::turnAway(tcp::socket socket, const HTTPConnectionParts& parts,
                                  std::shared_ptr<HTTPConnectionObserver> observer, HTTPConnectionCut why) {
    net::any_io_executor executor = socket.get_executor();
    std::make_shared<Connection>(std::move(socket), parts, std::move(observer), std::move(executor))
        ->turnAway(why);
}

} // namespace quorvel
