#pragma once

#include "QuorvelApp/Admission/DoorRules.h"
#include "QuorvelApp/Admission/GiveWayOrder.h"
#include "QuorvelApp/Admission/PaceFloor.h"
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
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quorvel {

class HTTPDoorPolicy;
class HTTPShares;

namespace platform {
class EventLoop;
}

/// The door's listening side on the loop thread: the acceptors of the bound addresses, every live connection,
/// and the idle sweep's timer. The kernel holds back connections that have sent nothing (for about the head
/// time-out); each accepted one counts among the heads (`HTTPDoorOptions::headPlaces`, and the bytes of their
/// heads, `headBytes`) until its head is judged, then holds one of its credential's places
/// (`HTTPDoorOptions::places`). The door reads the kernel's queue as fast as connections come while it
/// places them, and carries out what `DoorRules::fateOf` says of each newcomer; those it turns away it takes
/// at the pace of `DoorRules::TurnAwayPace`, leaving the rest in the kernel's queue meanwhile while the
/// flood fits in it (`DoorRules::QueueKeeping`); an accept that fails for want of descriptors pauses its
/// address for `HTTPDoorOptions::acceptPause`, never retried at once. With every head's place held, the head
/// that has sent least for its age and is past its grace gives way, kept in that order as they change
/// (`GiveWayOrder`); with none that may, a newcomer whose head came whole at once, or whose first bytes pay
/// for a grace at the heads' pace, is read beside them, and any other is turned away at once. Who gives way
/// for a judged head or a waiting body is `GiveWay`'s order among the credentials' few connections. A judged
/// head with no place to take among the credentials' is refused unread; a credential past its share while
/// those places are full gives its place back after its answer. Refusals and connections closed for others
/// are logged at most once a minute each, with how many; a connection cut because its reader did not keep the
/// answer's floor is logged each time, with its session and the bytes left.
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
    /// The bytes of the heads read and not judged yet, as the loop last counted them; any thread.
    std::size_t headBytes() const { return headBytesSeen_.load(); }
    /// The newcomers waiting for their first bytes, as the loop last counted them; any thread.
    std::size_t newcomersWaiting() const { return newcomersSeen_.load(); }
    /// How many accepts failed for want of descriptors (or of the system's memory), in all; any thread.
    std::size_t acceptsFailed() const { return acceptsFailed_.load(); }
    /// How many newcomers were turned away, in all; any thread.
    std::size_t newcomersTurnedAway() const { return turnedAway_.load(); }

    /// Loop thread: `then` runs on the loop once no connection is answering (soon, when none is now). One at
    /// a time; a close drops it.
    void whenIdle(std::function<void()> then);

    void busy(HTTPDoorConnection& connection, bool busy) override;
    void changed(HTTPDoorConnection& connection) override;
    bool headMayTake(HTTPDoorConnection& connection, std::size_t want) override;
    void ended(HTTPDoorConnection& connection) override;
    void cut(HTTPConnectionCut why) override;
    void stalled(const std::string& session, std::size_t left) override;
    bool answerWanted(const std::string& session) override;
    void waitsForRoom(HTTPDoorConnection& connection) override;
    void roomFreed() override;
    void makeRoomFor(HTTPDoorConnection& connection) override;
    std::optional<HTTPConnectionCut> placeFor(HTTPDoorConnection& connection) override;
    bool keepsPlace(HTTPDoorConnection& connection) override;

private:
    using Clock = std::chrono::steady_clock;
    // One live connection. The door owns each from its accept until it ends, whatever it waits for
    // meanwhile: its entry goes exactly when the connection tells `ended`.
    struct Entry {
        std::shared_ptr<HTTPDoorConnection> connection;
        // The order of accepts (the oldest has the smallest), its id among the heads.
        std::uint64_t number = 0;
        Clock::time_point acceptedAt;
        bool busy = false;
        // It holds a credential's place (else it counts among the heads).
        bool shown = false;
        // What its head holds of the heads' bytes.
        std::size_t headBytes = 0;
    };

    // One bound address: its acceptor, and the timer of its pause after an accept it could not make.
    struct Address {
        std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
        boost::asio::steady_timer pause;
        DoorRules::QueueKeeping keeping;
    };

    // Forgets every connection: the door holds none (its opening, and its close once each was closed).
    void forgetAll();
    void accept(const std::shared_ptr<Address>& address);
    // An accept failed for want of descriptors: the address takes nothing for `acceptPause`, and the failure
    // is counted in a line at most once a minute.
    void pauseAccepting(const std::shared_ptr<Address>& address, const boost::system::error_code& error);
    // Accepts the next newcomer on `address`, at once or once the pace of those turned away lets it, unless
    // its kernel's queue is too full to keep them meanwhile.
    void acceptNext(const std::shared_ptr<Address>& address);
    // Carries out what `DoorRules::fateOf` says of a newcomer: among the heads, in a place, in the place of
    // one that gives way or beside them; waiting for its first bytes, unless it `waited` already; or turned
    // away.
    void admit(boost::asio::ip::tcp::socket socket, bool waited = false);
    // A newcomer kept undecided: it waits for its first bytes before it is judged.
    struct Undecided {
        boost::asio::ip::tcp::socket socket;
        Clock::time_point until;
        // Judged, turned away or closed: its wait's end does nothing more.
        bool waitEnded = false;
    };
    void awaitFirstBytes(boost::asio::ip::tcp::socket socket);
    // Ends a newcomer's wait; the caller judges it or turns it away.
    void endWait(Undecided& newcomer);
    // By value: ending its wait lets the line's own hold of it go.
    void turnAwayNewcomer(std::shared_ptr<Undecided> newcomer);
    // Turns away the newcomers whose patience has run out, and looks again when the next one's does.
    void scheduleNewcomers();
    // What a new connection has sent so far, looked at without taking it, into `accepted`'s figures.
    static void lookAt(boost::asio::ip::tcp::socket& socket, DoorRules::Accepted& accepted);
    // Makes room among the heads for a newcomer when every place is held: closes the one that `goes`.
    void makeHeadRoom(GiveWayOrder::Id goes);
    // Files the connection where its progress puts it: among the credentials' or the heads, in their order.
    void refile(Entry& entry, const HTTPDoorConnection::Progress& progress);
    void scheduleSweep();
    void scheduleTurnsCheck();
    void counted();

    const Logger logger_;
    const HTTPDoorOptions options_;
    const HTTPConnectionParts parts_;
    // How a head's pace ranks it among the heads.
    const PaceFloor headPace_;

    // Loop thread only.
    /// Shared with their pending accepts and pauses, so that one completed just before the close finds its
    /// acceptor closed, never gone.
    std::vector<std::shared_ptr<Address>> addresses_;
    std::unique_ptr<boost::asio::steady_timer> sweeper_;
    /// Judges the answers' turns' patience, unless another road's timer does (`AnswerTurns::judgedOn`).
    std::unique_ptr<boost::asio::steady_timer> turnsTimer_;
    // Newcomers waiting for their first bytes, in the order they came (those whose wait ended leave from the
    // front).
    std::deque<std::shared_ptr<Undecided>> newcomers_;
    std::size_t newcomersWaiting_ = 0;
    std::unique_ptr<boost::asio::steady_timer> newcomerTimer_;
    bool newcomerTimerSet_ = false;
    // How fast newcomers that are turned away are taken from the kernel's queue.
    DoorRules::TurnAwayPace turnAways_;
    // The place kept for the credential turned away last for want of one among the credentials'.
    DoorRules::KeptPlace kept_;
    std::unordered_map<HTTPDoorConnection*, Entry> live_;
    std::unordered_map<std::uint64_t, HTTPDoorConnection*> byNumber_;
    // The heads, in `GiveWay`'s order for a newcomer.
    GiveWayOrder heads_{GiveWay::Room::head};
    std::size_t headBytes_ = 0;
    // The connections that hold a credential's place: few, looked at one by one.
    std::vector<HTTPDoorConnection*> shown_;
    std::uint64_t accepts_ = 0;
    std::size_t busyCount_ = 0;
    // Connections whose bodies wait for room, in the order they began to.
    std::vector<HTTPDoorConnection*> waiting_;
    // One rate-limited line for each kind of cut, and one for accepts that failed.
    std::array<std::unique_ptr<RateLimitedLog>, httpConnectionCuts> quiet_;
    RateLimitedLog acceptFailures_;
    // What runs once no connection is answering.
    std::function<void()> idle_;

    std::atomic<std::size_t> open_ = 0;
    std::atomic<std::size_t> headBytesSeen_ = 0;
    std::atomic<std::size_t> newcomersSeen_ = 0;
    std::atomic<std::size_t> acceptsFailed_ = 0;
    std::atomic<std::size_t> turnedAway_ = 0;
    std::atomic<std::size_t> busy_ = 0;
};

} // namespace quorvel
