#pragma once

#include "QuorvelApp/Socket/SocketBudget.h"
#include "QuorvelApp/Socket/SocketConnectionCap.h"
#include "QuorvelApp/Socket/SocketLimits.h"
#include "QuorvelCore/Support/Logger.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class AnswerCosts;
class MemoryReturn;
class SessionHost;
class SocketConnection;

namespace platform {
class EventLoop;
class SocketRegistrar;
} // namespace platform

/// The application's listener on its Unix-domain socket. Every accepted connection from this user is one MCP
/// session of the `SessionHost` (a `SocketConnection`), framed by newlines: each non-empty line that arrives
/// is one message, each message sent leaves as one line.
///
/// The listener and every connection are served on an Asio event loop, the one the HTTP endpoint shares when
/// the stack gives it, else one of its own ("quorvel.socket"); each connection runs on a strand of its own
/// and costs one descriptor and no thread. The loop accepts and checks the peer and the place; each accepted
/// descriptor is then registered with the loop on the server's `SocketRegistrar` thread ("quorvel.accept"),
/// its place reserved meanwhile, and comes back by a post: the loop's lasting state for every descriptor is
/// then made there, packed together, instead of among the connections' own memory, which can thus go back to
/// the system after mass closes. At the cap with none that may go but places reserved, the newcomer waits for
/// them. Answers are
/// written without blocking by the thread that sends them; what the peer does not take at once waits in the
/// connection's own queue, which the loop writes out as the peer reads. Each session's share (`SocketShare`)
/// decides before work: a call starts only once its expected answer cost is taken, and requests are read only
/// while the session and the process have room (back-pressure: the rest waits unread in the kernel; nothing
/// is refused or dropped once taken, and an answer a batch cannot keep is replaced by an error). No peer
/// holds up another: past a sum, a session within its fair share goes on. A peer that takes nothing for the
/// stall time while answers wait for it is closed, and so is one that holds an unfinished line that long
/// while the lines' bound is passed. Connections are capped by the process's descriptor budget
/// (`SocketConnectionCap`): at the cap the oldest connection that never initialized and holds nothing is
/// closed for a new one once it is past its grace of a second, so that one that just arrived is not the
/// first to go for a later one (those that may go are kept in that order, so making room costs the same
/// however many are held, and accepting goes on at once); while it is within its grace, the newcomer waits
/// for it in the kernel's queue. A newcomer that has sent nothing while others wait behind it takes no
/// place: it is kept aside (a few at most, the oldest judged first when more come) for 50 ms to speak, then
/// placed if it did and turned away if not, so that a silent one holds up nobody, never makes another go,
/// and the queue turns over as fast as it is read; with none that may go, the new one is refused, with a
/// log line at most once a minute: what becomes of each newcomer is `SocketRules::fateOf`'s. The loop accepts
/// at most 64 at once, so a queue that never empties holds up nothing else on its strand. A connection
/// closed, turned away or refused is first told why in one error line that answers no request, in the words
/// `BridgeProtocol` gives the bridge: it read nothing of the connection.
///
/// One instance per socket: a lock held on "<socket>.lock" beside it for the life of the server, naming this
/// process until the server lets it go (a stop, or a start that fails), when the file is emptied. A start
/// that finds the lock held by a copy that does not serve yet (one still starting, or failing) waits until
/// that copy serves or lets go. A run with more to open than the socket claims it first (`claim`: the lock
/// and the bound file, nobody answered yet), opens the rest, and only then serves it (`start`), so that no
/// bridge is answered by a start that then fails. While listening, the loop notices when its socket file is
/// removed and binds the path again.
class SocketServer {
public:
    using Limits = SocketLimits;
    static constexpr std::size_t queuedEntryCost = SocketLimits::queuedEntryCost;

    /// What all connections hold now.
    using Load = SocketBudget::Holding;

    /// `loop`: the event loop to serve on; one of the server's own when null.
    SocketServer(std::string socketPath, Logger logger, std::shared_ptr<SessionHost> host,
                 std::shared_ptr<platform::EventLoop> loop = nullptr);
    /// Stops.
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    /// Refuses a path longer than a socket address holds before anything is made; then creates the folder
    /// (0700), takes the instance lock and binds the socket (0600 from the start, replacing a stale socket
    /// file) without listening: a bridge that connects now finds nobody, as before a start. When another copy
    /// holds the lock: `alreadyRunning` once it serves the socket, or, while it does not, waits (polling the
    /// lock and the socket) until it serves or lets go, and `notServing` when it has done neither within
    /// the lock wait, or at once with `LockWait::none`. Nothing more once claimed. Throws
    /// `SocketServerError`, or `std::filesystem::filesystem_error` when the folder cannot be made; nothing is
    /// held then.
    enum class LockWait { none, forAStartingCopy };
    void claim(LockWait wait = LockWait::forAStartingCopy);
    /// Claims the socket when that is not done yet, then listens and starts the loop. Throws what `claim`
    /// throws, or `SocketServerError` when listening fails; nothing is held then.
    void start();
    /// Closes the listener, removes the socket file, empties the lock file and lets the lock go, and closes
    /// every connection, those still being registered among them (their sessions see the end of their input);
    /// the registrar, and a loop of the server's own, are joined. A socket only claimed has its file removed
    /// and its lock let go. Safe to call more than once; not from the loop.
    void stop();
    /// As `stop`, but the connections whose sessions were closed are given until `drainBy` to write what
    /// they hold to the end and close by themselves (`SocketConnection::Life::closing`); those still open
    /// then are closed.
    void stop(std::chrono::steady_clock::time_point drainBy);
    /// The first half of `stop`: closes the listener, removes the socket file and lets the lock go; the
    /// connections open now stay, so that their sessions can still say why they end, until `stop` closes
    /// them. Safe to call more than once; not from the loop.
    void stopAccepting();

    const std::string& socketPath() const { return socketPath_; }
    bool isListening() const { return listening_.load(); }
    /// Connections open now, and the most that may be (0: no cap).
    std::size_t connectionCount() const;
    std::size_t connectionLimit() const;
    /// How many connections making room at the cap has looked at, in all: about one for each newcomer judged
    /// there, however many are held.
    std::size_t roomLooks() const;

    /// How long the loop waits before accepting again after a transient failure (tests shorten it).
    void setAcceptRetryDelay(std::chrono::milliseconds delay) { acceptRetryDelay_ = delay; }
    /// How often the loop checks that its socket file still stands.
    void setPathCheckInterval(std::chrono::milliseconds interval) { pathCheckInterval_ = interval; }
    /// How long `claim` waits for a copy that holds the lock without serving to serve or to let go.
    void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
    /// How long a connection that just arrived is kept from giving its place to a later one at the cap.
    void setHeadGrace(std::chrono::milliseconds grace) { headGrace_ = grace; }
    /// How long a newcomer at the cap that has said nothing while others wait behind it has to speak
    /// before it is turned away.
    void setNewcomerWait(std::chrono::milliseconds wait) { newcomerWait_ = wait; }
    void setLimits(Limits limits) { limits_ = limits; }
    /// Where a closed connection's queue, and answers once written, are let go of and their memory handed
    /// back to the system; without one, freed on the loop and never handed back.
    void setMemoryReturn(std::shared_ptr<MemoryReturn> memory) { memory_ = std::move(memory); }
    /// The expected cost of each kind of call, shared with the HTTP door; one of its own when none is set.
    void setAnswerCosts(std::shared_ptr<AnswerCosts> costs) { costs_ = std::move(costs); }
    Load load() const;
    /// The most answer cost its sessions have held at once.
    std::size_t peakAnswerCost() const;
    /// How many sessions wait for room in the answers' sum: their reading held, or a call held back.
    std::size_t sessionsWaitingForAnswers() const;

    /// The listener's state on the loop; its own and its connections' business.
    struct Core;

private:
    std::string socketPath_;
    Logger logger_;
    std::shared_ptr<SessionHost> host_;
    std::chrono::milliseconds acceptRetryDelay_{100};
    std::chrono::milliseconds pathCheckInterval_{1000};
    std::chrono::milliseconds lockWait_{10000};
    std::chrono::milliseconds headGrace_{SocketConnectionCap::standardGrace};
    std::chrono::milliseconds newcomerWait_{50};
    Limits limits_;
    std::shared_ptr<MemoryReturn> memory_;
    std::shared_ptr<AnswerCosts> costs_;
    std::shared_ptr<platform::EventLoop> loop_;
    bool ownsLoop_ = false;
    std::shared_ptr<platform::SocketRegistrar> registrar_;
    std::shared_ptr<Core> core_;
    /// Whether `core_` serves (listens on the loop), or only holds the claim.
    bool serving_ = false;
    /// Set by `stopAccepting`: the listener is closed, these connections wait for `stop`.
    std::optional<std::vector<std::shared_ptr<SocketConnection>>> left_;
    std::atomic<bool> listening_{false};
};

} // namespace quorvel
