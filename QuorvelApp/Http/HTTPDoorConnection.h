// One connection of the HTTP door as the door sees it, and what it tells the door.
#pragma once

#include "QuorvelApp/Admission/ConnectionStage.h"
#include "QuorvelApp/Http/HTTPConnectionCut.h"
#include "QuorvelApp/Http/HTTPDoorOptions.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class AnswerCosts;
class HTTPDoorPolicy;
class HTTPShares;
class MemoryReturn;

namespace platform {
class EventLoop;
}

class HTTPDoorConnection;

/// What a connection tells the door that holds it. Loop thread only.
class HTTPConnectionObserver {
public:
    /// A request is in progress on it (read past its head, or being answered), or no longer.
    virtual void busy(HTTPDoorConnection& connection, bool busy) = 0;
    /// What its `progress` tells changed: its stage, its place, or its head's bytes.
    virtual void changed(HTTPDoorConnection& connection) = 0;
    /// `want` more bytes of its head came, not counted yet: whether the heads' bytes take them. Without, it
    /// is refused.
    virtual bool headMayTake(HTTPDoorConnection& connection, std::size_t want) = 0;
    virtual void ended(HTTPDoorConnection& connection) = 0;
    virtual void cut(HTTPConnectionCut why) = 0;
    /// It was cut because its reader did not keep the floor of an answer being written: `session` (the MCP
    /// session's id, empty when none) and the bytes its peer had not taken.
    virtual void stalled(const std::string& session, std::size_t left) = 0;
    /// Whether what an answer of `session` holds is wanted: a call of another session waits for the answers'
    /// room, or a credential was lately turned away for want of a place.
    virtual bool answerWanted(const std::string& session) = 0;
    /// Its body waits, unread, for its credential's share of the incoming bytes to take it.
    virtual void waitsForRoom(HTTPDoorConnection& connection) = 0;
    /// Bytes of the incoming share were given back: bodies that wait may be taken now.
    virtual void roomFreed() = 0;
    /// Its body's start time is up and it still waits: the door may close a slower body to make room.
    virtual void makeRoomFor(HTTPDoorConnection& connection) = 0;
    /// Its head was judged and took a place in its credential's share: none when the credentials' places have
    /// room for it (the door may close another's for it); else why not, and it gives its place back and is
    /// refused so.
    virtual std::optional<HTTPConnectionCut> placeFor(HTTPDoorConnection& connection) = 0;
    /// Its answer is about to be written: whether it keeps its place for a next request on the connection.
    virtual bool keepsPlace(HTTPDoorConnection& connection) = 0;

protected:
    ~HTTPConnectionObserver() = default;
};

/// What one connection shares with the others of its door.
struct HTTPConnectionParts {
    std::weak_ptr<platform::EventLoop> loop;
    HTTPConnectionLimits limits;
    std::shared_ptr<HTTPDoorPolicy> policy;
    std::shared_ptr<HTTPShares> shares;
    std::shared_ptr<AnswerCosts> costs;
    /// Where bodies and answers are let go of; on the loop when empty.
    std::shared_ptr<MemoryReturn> memory;
};

/// One TCP connection of the HTTP door on Boost.Beast, from its accept to its close, on the loop thread. It
/// decides before work: each request's head is judged once by the door's policy before its body is read (a
/// refusal is answered at once and the connection closed); then the connection takes its place in its
/// credential's share of places (past it, 503 unread, and closed) and its body its bytes in the credential's
/// share of the incoming bytes (past it, the body waits unread until room is freed, and is answered 503 only
/// when its start time is up); the body is read at the pace and rate of the limits (64 KiB of head, 4 MiB of
/// body); the whole request goes to the policy with a claim on the credential's share of answer cost, which
/// each of its calls takes as it starts (else it is answered unrun with its id; 503 when none ran); the
/// answer, once made, holds its real bytes and is always written:
/// a whole one, or a stream's head and then each chunk as it comes, as long as its reader keeps the answer's
/// floor. The reader is judged by what its peer took, asked of the system whenever the floor's deadline
/// comes: some within every send time-out, and the minimum rate over all it was sent; one below the floor is
/// cut at once, what the system still held for it dropped. One answer at a time; a kept-alive connection then
/// reads its next request. Every cut the peer can still read is answered with its status and sentence
/// (`httpCutWords`). The door owns it until it tells `ended`, however it ends.
class HTTPDoorConnection {
public:
    /// The life of a connection, in the order it usually goes through them.
    enum class State : std::uint8_t {
        awaitingFirstRequest, // accepted; the first byte must come within the head time-out
        awaitingNextRequest,  // kept alive after an answer; the first byte within the request time-out
        readingHead,
        readingBody,
        answering, // the whole request is with the policy
        streaming, // the answer's head is out, its stream's chunks follow as they come
        finishing, // all of the answer is queued; written, the connection reads on or drains
        draining,  // answered for the last time: sending shut, what the peer still sends is discarded
        closed,
    };

    static std::shared_ptr<HTTPDoorConnection> make(boost::asio::ip::tcp::socket socket,
                                                    const HTTPConnectionParts& parts,
                                                    std::shared_ptr<HTTPConnectionObserver> observer);
    /// Answers a new connection the door has no place for with `why`'s 503 at once, when it sent something,
    /// and closes it. The door never holds it.
    static void turnAway(boost::asio::ip::tcp::socket socket, const HTTPConnectionParts& parts,
                         std::shared_ptr<HTTPConnectionObserver> observer, HTTPConnectionCut why);
    virtual ~HTTPDoorConnection() = default;

    /// How far its request has come, by which the door judges whom to close when it must make room.
    struct Progress {
        /// `head` until a request shows a credential on it and while none is in progress past its head;
        /// `done` also for one refused, holding no place of a credential's, its refusal on its way.
        ConnectionStage stage = ConnectionStage::head;
        /// It holds a place of its credential's (else it counts among the heads).
        bool shown = false;
        /// The credential its places and bytes count against; empty when none. Valid while the connection is.
        std::string_view credential;
        /// The bytes of its head that came so far, or, once its head is read, of its body.
        std::size_t bytes = 0;
        /// Since when: its head is read (its first byte; for one that has sent nothing, since it waits for a
        /// request), its body is read or waits, or it idles.
        std::chrono::steady_clock::time_point since;
    };

    virtual void start() = 0;
    /// Closes at once; what is queued is dropped. Safe more than once.
    virtual void close() = 0;
    /// Closes it to make room for another, logged as `why`. A request the peer began to send (a head, a body
    /// being read or waiting) is answered `why`'s 503 first; a connection whose peer has sent nothing of a
    /// request is closed as it stands; a whole request is never cut: its answer is written, and then the
    /// connection closes.
    virtual void giveWay(HTTPConnectionCut why = HTTPConnectionCut::gaveWay) = 0;
    /// A body waiting for room claims it again; false while it still waits.
    virtual bool retryBody() = 0;
    virtual State state() const = 0;
    /// Cheap enough to ask of every connection at each accept: no system call.
    virtual Progress progress() const = 0;
    /// The bytes of its next request that have come and wait to be read or parsed (one system call).
    virtual std::size_t arrived() const = 0;
};

} // namespace quorvel
