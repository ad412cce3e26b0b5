#pragma once

#include "QuorvelApp/Http/HTTPDoorConnection.h"
#include "QuorvelApp/Http/HTTPDoorOptions.h"
#include "QuorvelCore/Support/Logger.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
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
/// and the idle sweep's timer. Every connection holds a place from its accept until it ends; with every place
/// taken, a new connection is closed at once: none is ever closed to make room for another. What a
/// connection's credential may hold is its `HTTPShares`'. Refusals (a connection over the places, a request
/// past its credential's share of places, bodies or answers) and bodies cut for their pace are logged at most
/// once a minute each, with how many; a connection cut because its reader took nothing is logged each time,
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

    void busy(HTTPDoorConnection& connection, bool busy) override;
    void ended(HTTPDoorConnection& connection) override;
    void cut(HTTPConnectionCut why) override;
    void stalled(const std::string& session, std::size_t left) override;

private:
    void accept(boost::asio::ip::tcp::acceptor& acceptor);
    void admit(boost::asio::ip::tcp::socket socket);
    void scheduleSweep();
    void counted();
    // Logs `message` at most once a minute for `key`, with how many happened since.
    void logQuietly(std::size_t key, const char* message);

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
    };
    std::map<HTTPDoorConnection*, Entry> live_;
    std::size_t busyCount_ = 0;
    // What went unlogged, and when the next line may be written: one a cut and one for the places.
    struct QuietLog {
        std::size_t unlogged = 0;
        std::chrono::steady_clock::time_point quietUntil{};
    };
    std::map<std::size_t, QuietLog> quiet_;

    std::atomic<std::size_t> open_ = 0;
    std::atomic<std::size_t> busy_ = 0;
};

} // namespace quorvel
