#pragma once

#include "QuorvelApp/Http/HTTPDoorConnection.h"
#include "QuorvelApp/Http/HTTPDoorOptions.h"
#include "QuorvelCore/Support/Logger.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace quorvel {

class HTTPBodyBudget;
class HTTPDoorPolicy;
class HTTPOutgoingBudget;

namespace platform {
class EventLoop;
}

/// The door's listening side on the loop thread: the acceptors of the bound addresses, every live connection
/// and the connection limit, the outgoing budget they share, and the idle sweep's timer. At the limit a new
/// connection takes the place of the first by `HTTPConnectionStanding` (the oldest in that standing); when
/// none may go, the new connection is closed at once. One credential keeps at most `maxBusyPerCredential` of
/// its connections with a request in progress from closing. Each of the two is logged once each time the
/// limit is reached; connections cut for a slow body or an unread stream, and answers refused over the
/// outgoing sum, are logged at most once a minute, with how many.
class HTTPDoorListener final : public HTTPConnectionObserver,
                               public std::enable_shared_from_this<HTTPDoorListener> {
public:
    HTTPDoorListener(Logger logger, const HTTPDoorOptions& options, std::shared_ptr<HTTPDoorPolicy> policy,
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

    void stands(HTTPDoorConnection& connection, HTTPConnectionStanding standing, bool busy,
                const std::string& credential) override;
    void ended(HTTPDoorConnection& connection) override;
    void cut(HTTPConnectionCut why) override;
    void letGo(std::size_t bytes) override;

private:
    void accept(boost::asio::ip::tcp::acceptor& acceptor);
    void admit(boost::asio::ip::tcp::socket socket);
    // Closes the first connection that may go to make room; false when none may.
    bool makeRoom();
    void scheduleSweep();
    void counted();

    const Logger logger_;
    const HTTPDoorOptions options_;
    const HTTPConnectionLimits limits_;
    const std::shared_ptr<HTTPDoorPolicy> policy_;
    const std::weak_ptr<platform::EventLoop> loop_;
    const std::shared_ptr<HTTPOutgoingBudget> budget_;
    const std::shared_ptr<HTTPBodyBudget> bodies_;

    // Loop thread only.
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
    std::unique_ptr<boost::asio::steady_timer> sweeper_;
    // The door owns each connection from its accept until it ends, whatever it waits for meanwhile: its
    // entry goes exactly when the connection tells `ended`.
    struct Entry {
        std::shared_ptr<HTTPDoorConnection> connection;
        std::optional<std::pair<HTTPConnectionStanding, std::uint64_t>> place;
        bool busy = false;
        // The credential whose share keeps it from closing while its request is in progress.
        std::optional<std::string> shield;
    };
    void unshield(Entry& entry);
    std::map<HTTPDoorConnection*, Entry> live_;
    // The connections that may be closed to make room, first to go first.
    std::set<std::tuple<HTTPConnectionStanding, std::uint64_t, HTTPDoorConnection*>> order_;
    std::uint64_t sequence_ = 0;
    // The connections each credential keeps from closing, by the credential's id.
    std::map<std::string, std::size_t> shielded_;
    std::size_t busyCount_ = 0;
    // What connections let go of since memory was last handed back.
    std::size_t letGoSinceReturn_ = 0;
    // What has been logged since the door last fell below its connection limit.
    struct LimitLog {
        bool refused = false;
        bool closedWaiting = false;
    } limitLog_;
    // Cuts not yet logged, and when the next line may be written.
    struct CutLog {
        std::size_t unlogged = 0;
        std::chrono::steady_clock::time_point quietUntil{};
    };
    std::map<HTTPConnectionCut, CutLog> cutLogs_;

    std::atomic<std::size_t> open_ = 0;
    std::atomic<std::size_t> busy_ = 0;
};

} // namespace quorvel
