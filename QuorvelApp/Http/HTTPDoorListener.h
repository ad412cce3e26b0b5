#pragma once

#include "QuorvelApp/Admission/RateLimitedLog.h"
#include "QuorvelApp/Http/HTTPDoorConnection.h"
#include "QuorvelApp/Http/HTTPDoorOptions.h"
#include "QuorvelCore/Support/Logger.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace quorvel {

class HTTPDoorPolicy;
class HTTPShares;

namespace platform {
class EventLoop;
}

/// The door's listening side on the loop thread: the acceptors of the bound addresses, every live connection,
/// and the idle sweep's timer. Every connection holds a place from its accept until it ends. With every place
/// taken, a new connection takes the place of, in turn: the oldest connection answered for the last time; the
/// oldest that has shown no credential and sent nothing for half a second (silent, or its head stalled); a
/// body coming slower than the body's floor rate; the oldest that has shown no credential yet; a kept-alive
/// connection, the longest idle; the slowest other body. Among those that showed a credential, the one
/// furthest past its fair share of the places gives way first. A connection whose whole request has arrived
/// is never closed for another: with only those left, the new connection gets 503 at once. Bodies waiting
/// for their credential's share of the incoming bytes are taken in the order they came as bytes are given
/// back; one whose start time is up may have the slowest body of the credential furthest past its fair share
/// closed for it. What a connection's credential may hold is its `HTTPShares`'. Refusals and connections
/// closed for others are logged at most once a minute each, with how many; a connection cut because its
/// reader did not keep the answer's floor is logged each time, with its session and the bytes left.
class HTTPDoorListener final : public HTTPConnectionObserver,
                               public std::enable_shared_from_this<HTTPDoorListener> {
public:
    HTTPDoorListener(Logger logger, const HTTPDoorOptions& options, std::shared_ptr<HTTPDoorPolicy> policy,
                     std::shared_ptr<HTTPShares> shares, std::shared_ptr<AnswerCosts> costs,
                     std::shared_ptr<platform::EventLoop> loop);

    /// Binds the loopback addresses (not yet accepting): the ones that could be bound, or throws
    /// `HTTPDoorError` (then nothing stays bound).
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> bind() const;
    /// Loop thread: starts accepting on `acceptors` and sweeping.
    void open(std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors);
    /// Loop thread: closes the acceptors, the timer and every connection.
    void close();

    struct Counts {
        std::size_t open = 0;
        std::size_t busy = 0;
    };
    /// The connections as the loop last counted them; any thread.
    Counts counts() const { return {open_.load(), busy_.load()}; }

    void busy(HTTPDoorConnection& connection, bool busy) override;
    void ended(HTTPDoorConnection& connection) override;
    void cut(HTTPConnectionCut why) override;
    void stalled(const std::string& session, std::size_t left) override;
    void waitsForRoom(HTTPDoorConnection& connection) override;
    void roomFreed() override;
    void makeRoomFor(HTTPDoorConnection& connection) override;

private:
    void accept(boost::asio::ip::tcp::acceptor& acceptor);
    void admit(boost::asio::ip::tcp::socket socket);
    // Closes a connection to make room for a new one; false when every place holds a request in progress.
    bool makePlace();
    void scheduleSweep();
    void counted();

    const Logger logger_;
    const HTTPDoorOptions options_;
    const HTTPConnectionParts parts_;

    // Loop thread only.
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
    std::unique_ptr<boost::asio::steady_timer> sweeper_;
    // The door owns each connection from its accept until it ends, whatever it waits for meanwhile: its
    // entry goes exactly when the connection tells `ended`. The value: whether it is busy.
    struct Entry {
        std::shared_ptr<HTTPDoorConnection> connection;
        bool busy = false;
        // The order of accepts: the oldest has the smallest.
        std::uint64_t accepted = 0;
    };
    std::map<HTTPDoorConnection*, Entry> live_;
    std::uint64_t accepts_ = 0;
    std::size_t busyCount_ = 0;
    // Connections whose bodies wait for room, in the order they began to.
    std::vector<HTTPDoorConnection*> waiting_;
    // One rate-limited line for each kind of cut.
    std::array<std::unique_ptr<RateLimitedLog>, httpConnectionCuts> quiet_;

    std::atomic<std::size_t> open_ = 0;
    std::atomic<std::size_t> busy_ = 0;
};

} // namespace quorvel
