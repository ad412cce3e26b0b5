#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

class HTTPBodyBudget;
class HTTPDoorPolicy;
class HTTPOutgoingBudget;

namespace platform {
class EventLoop;
}

/// The limits one connection of the door keeps.
struct HTTPConnectionLimits {
    std::chrono::steady_clock::duration requestTimeout;
    std::chrono::steady_clock::duration headTimeout;
    std::chrono::steady_clock::duration bodyStartTimeout;
    std::size_t bodyStartBytes = 0;
    std::chrono::steady_clock::duration bodyGapTimeout;
    std::size_t bodyMinRate = 0;
    std::size_t maxHeaderBytes = 0;
    std::size_t maxQueuedBytes = 0;
};

/// Where a connection stands when the door must close one to make room, first to go first: one that has
/// shown no valid credential (the oldest first), then one with a request in progress past its credential's
/// share (the oldest first), then one with a credential and no request in progress (the one idle longest).
/// One with a request in progress within its credential's share is never closed to make room. A connection
/// tells `busyWithCredential`; the door decides whether it is within the share.
enum class HTTPConnectionStanding : std::uint8_t {
    withoutCredential,
    busyPastShare,
    idleWithCredential,
    busyWithCredential
};

/// Why a connection was closed before its request was answered, or its answer refused, as the door logs it.
enum class HTTPConnectionCut : std::uint8_t { slowBody, unreadStream, answerOverSum, bodyOverSum };

class HTTPDoorConnection;

/// What a connection tells the door that holds it. Loop thread only.
class HTTPConnectionObserver {
public:
    /// `busy`: a request in progress (read past its head, or being answered); `credential`: the id of the
    /// connection (credential) last accepted on it, empty before any.
    virtual void stands(HTTPDoorConnection& connection, HTTPConnectionStanding standing, bool busy,
                        const std::string& credential) = 0;
    virtual void ended(HTTPDoorConnection& connection) = 0;
    virtual void cut(HTTPConnectionCut why) = 0;
    /// The connection let go of a request's body and answer (or of an answer refused), the larger of them
    /// `bytes`: the door hands memory back once enough went.
    virtual void letGo(std::size_t bytes) = 0;

protected:
    ~HTTPConnectionObserver() = default;
};

/// One TCP connection of the HTTP door on Boost.Beast, from its accept to its close, on the loop thread:
/// reads each request within the limits (a head within the head time-out, a body at the pace and rate of the
/// limits, all of it within the request time-out; 64 KiB of head, 4 MiB of body), has its head judged once
/// by the door's policy before the body is read (a refusal is answered at once and the connection closed),
/// holds its body against the door's sum of bodies until its answer starts (a body the sum does not take
/// is refused with 503, unread, and the connection closed), hands the whole request with that verdict to the
/// policy, and writes the answer through its outgoing queue: a whole one the door's sum takes (else a 503),
/// or a stream's head and then each chunk as it comes. One answer at a time; the next request is read only
/// once the answer is written and the door's outgoing bytes are under their sum. The door owns it until it
/// tells `ended`, however it ends.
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
        finishing, // all of the answer is queued; written, the connection reads on, waits or drains
        held,      // answered, waiting for the door's outgoing bytes to fall under their sum
        draining,  // answered for the last time: sending shut, what the peer still sends is discarded
        closed,
    };

    static std::shared_ptr<HTTPDoorConnection>
    make(boost::asio::ip::tcp::socket socket, std::weak_ptr<platform::EventLoop> loop,
         const HTTPConnectionLimits& limits, std::shared_ptr<HTTPDoorPolicy> policy,
         std::shared_ptr<HTTPOutgoingBudget> budget, std::shared_ptr<HTTPBodyBudget> bodies,
         std::shared_ptr<HTTPConnectionObserver> observer);
    virtual ~HTTPDoorConnection() = default;

    virtual void start() = 0;
    /// Closes at once; what is queued is dropped. Safe more than once.
    virtual void close() = 0;
    virtual State state() const = 0;
};

} // namespace quorvel
