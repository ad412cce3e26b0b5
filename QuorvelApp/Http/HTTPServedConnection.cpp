// The door's connection: its life, its deadlines and its refusals.
#include "QuorvelApp/Http/HTTPServedConnection.h"

#include "Platform/System/SocketQueue.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace quorvel {
namespace httpdoor {
namespace {

// The answer of a cut the peer can still read: a 503 asks it to come again in a second.
mcp::HttpResponse cutAnswer(unsigned status, std::string_view sentence) {
    if (status == 503) {
        return mcp::HttpResponse::error(
            503, mcp::ErrorCode::internalError, sentence, std::nullopt,
            mcp::HttpHeaders{{std::string(retryAfterField), std::string(retryAfterSeconds)}});
    }
    return mcp::HttpResponse::error(static_cast<int>(status), mcp::ErrorCode::invalidRequest, sentence);
}

/// A socket whose last words were sent as its connection closed, kept a moment after: its write side is shut
/// and what its peer still sends is read and dropped, so that the close does not reset the connection before
/// the peer has read those words, nor fail the peer's writes. It ends at the peer's end or after its time.
class Lingering final : public std::enable_shared_from_this<Lingering> {
public:
    Lingering(tcp::socket socket, std::chrono::steady_clock::duration time)
        : socket_(std::move(socket))
        , timer_(socket_.get_executor())
        , time_(time) {
        ++count;
    }
    ~Lingering() { --count; }
    Lingering(const Lingering&) = delete;
    Lingering& operator=(const Lingering&) = delete;

    void start() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        timer_.expires_after(time_);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) {
                self->end();
            }
        });
        read();
    }

    static inline std::atomic<std::size_t> count{0};

private:
    void read() {
        socket_.async_read_some(net::buffer(dropped_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) {
                                        self->end();
                                        return;
                                    }
                                    self->read();
                                });
    }
    void end() {
        beast::error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
    }

    tcp::socket socket_;
    net::steady_timer timer_;
    const std::chrono::steady_clock::duration time_;
    std::array<char, 4096> dropped_{};
};

} // namespace

std::uint64_t Connection::nextSerial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void Connection::close() {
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
        lingerAtClose_ = true;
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
    if (lingerAtClose_ && Lingering::count.load() < limits_.lingeringSockets) {
        // Its words are read before the close: the socket lingers a moment after the connection ends.
        std::make_shared<Lingering>(stream_.release_socket(), limits_.lingerTime)->start();
    } else {
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }
    observer_->ended(*this);
}

void Connection::abort() {
    lingerAtClose_ = false;
    beast::error_code ignored;
    stream_.socket().set_option(net::socket_base::linger(true, 0), ignored);
    close();
}

void Connection::turnAway(HTTPConnectionCut why) {
    observer_->cut(why);
    // What came is taken first, so that the close after the answer ends the connection instead of
    // resetting it, which would lose the answer.
    std::array<char, 4096> discarded;
    std::size_t came = 0;
    // A read that does not fill the buffer took all that waited: no call is made only to be told so.
    for (long got = static_cast<long>(discarded.size());
         came < 64 * 1024 && got == static_cast<long>(discarded.size()) &&
         (got = platform::receiveNow(stream_.socket().native_handle(), discarded.data(), discarded.size(),
                                     false)) > 0;) {
        came += static_cast<std::size_t>(got);
    }
    if (came > 0) {
        version_ = 11;
        sendNow(cutAnswer(httpCutWords(why).status, httpCutSentence(why, HTTPCredentialKind::none, limits_)));
        lingerAtClose_ = true;
    }
    close();
}

HTTPDoorConnection::Progress Connection::progress() const {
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

std::size_t Connection::arrived() const {
    boost::system::error_code ignored;
    return buffer_.size() + stream_.socket().available(ignored);
}

void Connection::giveWay(HTTPConnectionCut why) {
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

bool Connection::retryBody() {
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

void Connection::setState(State state) {
    state_ = state;
    const bool busy = state == State::readingBody || state == State::answering || state == State::streaming ||
                      state == State::finishing;
    if (busy != busy_) {
        busy_ = busy;
        observer_->busy(*this, busy);
    }
    if (state != State::closed) {
        observer_->changed(*this);
    }
}

void Connection::setDeadline(SteadyTime at) {
    deadline_ = at;
    schedule();
}

void Connection::cancelDeadline() {
    deadline_ = SteadyTime::max();
    schedule();
}

void Connection::schedule() {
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

void Connection::armTimer(SteadyTime at) {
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

void Connection::deadlinePassed() {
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
    if (state_ == State::readingBody) {
        // Judged once the loop has handled the reads it took in before now: on a busy machine the
        // door may be behind in reading what the peer sent.
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->state_ == State::readingBody && !self->refused_) {
                self->judgeBody();
            }
        });
        return;
    }
    if (state_ == State::readingHead) {
        observer_->cut(HTTPConnectionCut::slowHead);
        refuseFor(HTTPConnectionCut::slowHead);
        return;
    }
    // Nothing of a request came in time: a kept-alive connection closes as clients expect, a new one says
    // why.
    if (state_ == State::awaitingFirstRequest && arrived() == 0) {
        observer_->cut(HTTPConnectionCut::noRequest);
        refuseFor(HTTPConnectionCut::noRequest);
        return;
    }
    close();
}

void Connection::judgeBody() {
    if (waitingForRoom_ || deadline_ != SteadyTime::max()) {
        return; // a read handled meanwhile set the body's next deadline, which its timer judges
    }
    // What waits unread came by now: counted with what was read, it may keep the floor.
    std::size_t waiting = arrived();
    if (bodyLength_ > bodyBytes_) {
        waiting = std::min(waiting, bodyLength_ - bodyBytes_); // past the body, the next request's
    }
    const SteadyTime now = std::chrono::steady_clock::now();
    if (waiting > 0) {
        const SteadyTime paid = limits_.bodyFloor().paidUntil(bodyStartedAt_, bodyBytes_ + waiting, now);
        if (paid > now) {
            setDeadline(paid);
            return;
        }
    }
    observer_->cut(HTTPConnectionCut::slowBody);
    refuseFor(HTTPConnectionCut::slowBody);
}

void Connection::refuseFor(HTTPConnectionCut cut) {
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

void Connection::cancelRead() {
    beast::error_code ignored;
    stream_.socket().cancel(ignored);
    net::post(stream_.get_executor(), [self = shared_from_this()] {
        if (self->state_ != State::closed && self->reading_ && self->refusal_) {
            self->cancelRead();
        }
    });
}

bool Connection::readEnded() {
    reading_ = false;
    if (!refusal_) {
        return false;
    }
    mcp::HttpResponse answer = std::move(*refusal_);
    refusal_.reset();
    respond(std::move(answer));
    return true;
}

void Connection::failed(beast::error_code ec) {
    if (ec == http::error::header_limit) {
        refuse(431, "Request Header Fields Too Large");
        return;
    }
    if (ec == http::error::body_limit) {
        refuse(413, "Payload Too Large");
        return;
    }
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
        refuse(400, "Bad Request");
        return;
    }
    close();
}

void Connection::refuse(int status, std::string_view text) {
    version_ = 11;
    keepAlive_ = false;
    respond(mcp::HttpResponse::error(status, mcp::ErrorCode::invalidRequest, text));
}

HTTPCredentialKind Connection::kindOf(const std::optional<HTTPDoorPolicy::Verdict>& verdict) {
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

} // namespace httpdoor

std::shared_ptr<HTTPDoorConnection>
HTTPDoorConnection::make(httpdoor::tcp::socket socket, const HTTPConnectionParts& parts,
                         std::shared_ptr<HTTPConnectionObserver> observer) {
    httpdoor::net::any_io_executor executor = socket.get_executor();
    return std::make_shared<httpdoor::Connection>(std::move(socket), parts, std::move(observer),
                                                  std::move(executor));
}

void HTTPDoorConnection::turnAway(httpdoor::tcp::socket socket, const HTTPConnectionParts& parts,
                                  std::shared_ptr<HTTPConnectionObserver> observer, HTTPConnectionCut why) {
    httpdoor::net::any_io_executor executor = socket.get_executor();
    std::make_shared<httpdoor::Connection>(std::move(socket), parts, std::move(observer), std::move(executor))
        ->turnAway(why);
}

} // namespace quorvel
