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
#include <functional>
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
/// and the idle sweep's timer. Every connection holds a place from its accept until it ends: one of the
/// places kept for heads until its head is judged, then one of its credential's (`HTTPDoorOptions::places`).
/// Who gives way for a newcomer, a judged head or a waiting body is `GiveWay`'s order. With every place kept
/// for heads held by one that may not go, the door stops accepting (newcomers wait in the kernel's queue)
/// until one ends, shows its credential or falls silent. A judged head with no place to take among the
/// credentials' is refused unread; a credential past its share while those places are full gives its place
/// back after its answer. Refusals and connections closed for others are logged at most once a minute each,
/// with how many; a connection cut because its reader did not keep the answer's floor is logged each time,
/// with its session and the bytes left.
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

    /// Loop thread: `then` runs on the loop once no connection is answering (soon, when none is now). One at
    /// a time; a close drops it.
    void whenIdle(std::function<void()> then);

    void busy(HTTPDoorConnection& connection, bool busy) override;
    void ended(HTTPDoorConnection& connection) override;
    void cut(HTTPConnectionCut why) override;
    void stalled(const std::string& session, std::size_t left) override;
    void waitsForRoom(HTTPDoorConnection& connection) override;
    void roomFreed() override;
    void makeRoomFor(HTTPDoorConnection& connection) override;
    bool placeFor(HTTPDoorConnection& connection) override;
    bool keepsPlace(HTTPDoorConnection& connection) override;

private:
    void accept(boost::asio::ip::tcp::acceptor& acceptor);
    void admit(boost::asio::ip::tcp::socket socket);
    // The connection that gives its place kept for heads to a newcomer, when every such place is held; null
    // when one is free, or none may go (then `full` is set). Looks at each head's silence.
    HTTPDoorConnection* headToClose(bool& full);
    // Accepts again on the acceptors that stopped, when a place kept for heads may be had; else looks again
    // when the next head may have fallen silent.
    void resume();
    // Since when a head has sent nothing.
    struct Entry;
    static std::chrono::steady_clock::time_point
    quietSince(const HTTPDoorConnection& connection, Entry& entry, std::chrono::steady_clock::time_point now);
    // The credential `claimant` asks for places while the credentials' are full: each of its answers of
    // the next moments gives back the place of a credential past its share, and a place freed meanwhile is
    // kept for it, not retaken by a credential past its share; cleared once it has a place.
    struct Wanting {
        std::string credential;
        std::chrono::steady_clock::time_point at;
    };
    void scheduleSweep();
    void counted();

    const Logger logger_;
    const HTTPDoorOptions options_;
    const HTTPConnectionParts parts_;

    // Loop thread only.
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
    std::unique_ptr<boost::asio::steady_timer> sweeper_;
    // Acceptors that stopped while every place kept for heads is held, and the look for a silent one.
    std::vector<boost::asio::ip::tcp::acceptor*> stopped_;
    std::unique_ptr<boost::asio::steady_timer> resumer_;
    Wanting wanting_;
    // The door owns each connection from its accept until it ends, whatever it waits for meanwhile: its
    // entry goes exactly when the connection tells `ended`. The value: whether it is busy.
    struct Entry {
        std::shared_ptr<HTTPDoorConnection> connection;
        bool busy = false;
        // The order of accepts: the oldest has the smallest.
        std::uint64_t accepted = 0;
        // A head's bytes as last looked at, and since when they have not changed (where the kernel does not
        // tell how long it has been quiet).
        std::size_t seenBytes = 0;
        std::chrono::steady_clock::time_point seenAt;
    };
    std::map<HTTPDoorConnection*, Entry> live_;
    std::uint64_t accepts_ = 0;
    std::size_t busyCount_ = 0;
    // Connections whose bodies wait for room, in the order they began to.
    std::vector<HTTPDoorConnection*> waiting_;
    // One rate-limited line for each kind of cut.
    std::array<std::unique_ptr<RateLimitedLog>, httpConnectionCuts> quiet_;
    // What runs once no connection is answering.
    std::function<void()> idle_;

    std::atomic<std::size_t> open_ = 0;
    std::atomic<std::size_t> busy_ = 0;
};

} // namespace quorvel
