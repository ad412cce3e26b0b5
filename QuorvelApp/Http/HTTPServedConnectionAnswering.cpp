// The door's connection writing its answers, and draining what its peer still sends once it must close.
#include "QuorvelApp/Http/HTTPServedConnection.h"

#include "Platform/System/SocketQueue.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace quorvel::httpdoor {
namespace {

// Where a draining connection reads what its peer still sends, to drop it: one for every connection of the
// loop's thread, so that none holds one of its own for nothing.
thread_local std::array<char, 16 * 1024> discarded;

std::string hex(std::size_t number) {
    std::ostringstream text;
    text << std::hex << number;
    return text.str();
}

} // namespace

void Connection::respond(mcp::HttpResponse response) {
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

void Connection::sendNow(mcp::HttpResponse response) {
    http::response<http::empty_body> head = headOf(response);
    head.keep_alive(false);
    head.content_length(response.body.size());
    const std::string text = headText(head) + response.body;
    platform::sendNow(stream_.socket().native_handle(), text);
}

http::response<http::empty_body> Connection::headOf(const mcp::HttpResponse& response) const {
    http::response<http::empty_body> head;
    head.version(version_);
    head.result(static_cast<unsigned>(response.status));
    for (const auto& field : response.headers.fields()) {
        head.insert(field.name, field.value);
    }
    return head;
}

std::string Connection::headText(const http::response<http::empty_body>& head) {
    std::ostringstream text;
    text << head.base();
    return text.str();
}

void Connection::onChunk(std::string chunk) {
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

void Connection::onStreamEnd() {
    if (state_ != State::streaming) {
        return;
    }
    body_.reset();
    // The empty chunk is the last.
    out_.pushWhole({"0\r\n\r\n", {}, {}});
    setState(State::finishing);
    flush();
}

void Connection::flush() {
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
    stream_.async_write_some(
        buffers, [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->written(ec, n); });
}

void Connection::written(beast::error_code ec, std::size_t n) {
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
    if (claim_ && n > 0) {
        claim_->readerTook();
    }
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

std::size_t Connection::taken() {
    const std::optional<std::size_t> held = platform::unacknowledgedBytes(stream_.socket().native_handle());
    return sent_ - std::min(sent_, held.value_or(0));
}

void Connection::judgeReader(SteadyTime now) {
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
    const SteadyTime next = limits_.answerFloor().paidUntil(readerSince_, took - takenAtStart_, lastTakenAt_);
    if (next > now) {
        readerDeadline_ = next;
        return;
    }
    // Below its floor: it keeps its answer while nobody wants what it holds, looked at again each second,
    // until its peer has taken nothing for the longer bound.
    const SteadyTime idleUntil =
        limits_.unwantedAnswerFloor().paidUntil(readerSince_, took - takenAtStart_, lastTakenAt_);
    if (idleUntil > now && !observer_->answerWanted(session_)) {
        readerDeadline_ = std::min(idleUntil, now + std::min<std::chrono::steady_clock::duration>(
                                                        limits_.sendTimeout, std::chrono::seconds(1)));
        return;
    }
    observer_->stalled(session_, sent_ + (out_.bytes() - pieceWritten_) - took);
    abort();
}

void Connection::afterResponse() {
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

void Connection::drain() {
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

} // namespace quorvel::httpdoor
