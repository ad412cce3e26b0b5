#pragma once

#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Http/HTTPAnswerClaim.h"
#include "QuorvelApp/Http/HTTPDoorConnection.h"
#include "QuorvelApp/Http/HTTPDoorPolicy.h"
#include "QuorvelApp/Http/HTTPOutgoingQueue.h"
#include "QuorvelApp/Http/HTTPShares.h"
#include "QuorvelApp/Memory/MemoryReturn.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

/// The door's connection itself, in three files by what it does: its life, deadlines and refusals, and the
/// making of `HTTPDoorConnection`s (HTTPServedConnection.cpp), reading a request
/// (HTTPServedConnectionReading.cpp) and writing its answer (HTTPServedConnectionAnswering.cpp). Only they
/// include this.
namespace quorvel::httpdoor {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using SteadyTime = std::chrono::steady_clock::time_point;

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

    void close() override;

    // Closes at once, dropping what the system still holds for the peer: a reader that is cut reads no more.
    void abort();

    // A new connection with no place: what came of its request is answered `why`'s 503 at once, and it is
    // closed; one that sent nothing is closed without a word.
    void turnAway(HTTPConnectionCut why);

    State state() const override { return state_; }

    Progress progress() const override;
    std::size_t arrived() const override;
    void giveWay(HTTPConnectionCut why) override;
    bool retryBody() override;

private:
    void setState(State state);

    // The one deadline of what the connection waits for now; it may move, and passing it ends the wait. The
    // reader of an answer has a deadline of its own (`readerDeadline_`); one timer serves both, re-armed only
    // when the nearer of them comes nearer: one that moved on is found when the timer fires.
    void setDeadline(SteadyTime at);
    void cancelDeadline();
    void schedule();
    void armTimer(SteadyTime at);

    // What the connection waited for did not come in time.
    void deadlinePassed();

    // The body's deadline passed, and the reads the loop had taken in by then are handled: it is cut below
    // its floor, counting as come what the door has not read yet (waiting in the socket or its buffer), so
    // that a door behind in its reading, as on a busy machine, never cuts a body its peer sent in time.
    void judgeBody();

    // Answers `cut` with its status and sentence, and closes after: the request the peer sends is read no
    // further. A read under way ends first, and its handler answers.
    void refuseFor(HTTPConnectionCut cut);

    // Ends the read under way. A read made of several (a head's) may begin its next one after the cancel,
    // from a part that had come before it: that one is cancelled in turn, until the read's handler has run.
    void cancelRead();

    // A read's handler, first: whether the read ended for a refusal, which it then answers.
    bool readEnded();

    // Waits for the next request: its first byte within the head time-out of the accept (within the request
    // time-out of the previous answer on a kept-alive connection), and its head within the head time-out of
    // its first byte and the request time-out of this call.
    void readRequest(State waiting);

    // Reads the request's head a part at a time as it comes, each part counted among the heads' bytes: all of
    // it within the head time-out of its first byte, else it is answered 408. Its pace decides only whether
    // it gives way when a newcomer wants its place (the door's order).
    void readHead();

    // Parses what came of the head; reads more while it is not whole.
    void parseHead();

    // `bytes` more of the head came: they count among the heads' bytes, unless they would pass its share.
    void headArrived(std::size_t bytes);
    void onHead(beast::error_code ec);
    void startBody();

    // The body's next `want` bytes wait, unread, until the incoming share takes them or the start time is up.
    void waitForRoom(std::size_t want);

    // Gives back the bytes the body held, and tells the door when some came back.
    void releaseIncoming();

    // A place of `credential`'s share: kept from an earlier request of the same credential, else claimed.
    // The door is told of a new one, and may find no room for it among the credentials' places (it logs
    // that itself). Nothing when the place is taken, else why not.
    std::optional<HTTPConnectionCut> takePlace(const std::string& credential);

    // Reads the body as it comes: its first bytes within the body's start time-out, then some within every
    // gap time-out and at the body's rate over its whole length. It is judged by its progress, not by a
    // total.
    void readBody();
    void onBodyPart(beast::error_code ec, std::size_t bytes);

    // A request the codec could not read: a head past its limit is answered 431, a body past its (or
    // announced past it) 413, a malformed request 400; anything else (the peer left, the time-out) closes
    // the connection.
    void failed(beast::error_code ec);

    // Answers and then closes: what the peer still sends is not read into memory.
    void refuse(int status, std::string_view text);

    // The endpoint token and open mode are shared by every assistant that uses them.
    static HTTPCredentialKind kindOf(const std::optional<HTTPDoorPolicy::Verdict>& verdict);
    void route(http::request<http::string_body> request);

    // Queues the answer: a whole one at once; a streamed one's head, then each chunk as the stream hands it
    // over. An answer is never refused once made: it holds its bytes whatever its calls were expected to
    // cost.
    void respond(mcp::HttpResponse response);

    // Writes a whole answer without waiting, closing after it; what the socket does not take at once is lost.
    void sendNow(mcp::HttpResponse response);

    // An answer's status line and fields, in the request's version.
    http::response<http::empty_body> headOf(const mcp::HttpResponse& response) const;
    static std::string headText(const http::response<http::empty_body>& head);
    void onChunk(std::string chunk);
    void onStreamEnd();

    // Writes what is queued, as much as the system takes at a time; the reader is judged by what its peer
    // takes (`judgeReader`). Once all of a finished answer is out, goes on.
    void flush();
    void written(beast::error_code ec, std::size_t n);

    // What the peer has taken of all that was written to it: what left this side of the connection.
    std::size_t taken();

    // The reader's deadline came: it keeps the answer's floor while its peer took some within every send
    // time-out and, over all it owed since it began to, at least the minimum rate after a first send
    // time-out. Below it, it is cut, and what the system held for it is dropped.
    void judgeReader(SteadyTime now);

    // Lets go of something that holds `bytes`, when the door has a place for that.
    template <typename Thing> void letGo(Thing&& thing, std::size_t bytes) {
        if (parts_.memory) {
            parts_.memory->letGo(std::forward<Thing>(thing), bytes);
        }
    }

    void afterResponse();
    void drain();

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
    // Its last words were sent as it closes: its socket lingers a moment, reading what the peer still sends.
    bool lingerAtClose_ = false;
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
    const std::uint64_t serial_ = nextSerial();

    // Runs `work` on the loop, unless the loop is gone (then the work goes with its connection).
    template <typename Work> static void post(const std::weak_ptr<platform::EventLoop>& weak, Work&& work) {
        if (const auto loop = weak.lock()) {
            net::post(loop->context(), std::forward<Work>(work));
        }
    }
    // The serial of the next connection made.
    static std::uint64_t nextSerial();
};

} // namespace quorvel::httpdoor
