#include "QuorvelApp/Socket/SocketServer.h"

#include "MCP/JsonRpc/MCPError.h"
#include "MCP/JsonRpc/MessageCodec.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/LockFile.h"
#include "Platform/System/ResourceLimits.h"
#include "Platform/System/SocketQueue.h"
#include "Platform/System/UniqueFd.h"
#include "Platform/System/UnixSocket.h"
#include "Platform/Threads/EventLoop.h"
#include "Platform/Threads/SocketRegistrar.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/DescriptorBudget.h"
#include "QuorvelApp/Admission/RateLimitedLog.h"
#include "QuorvelApp/Admission/SocketRules.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelApp/Socket/SocketBudget.h"
#include "QuorvelApp/Socket/SocketConnection.h"
#include "QuorvelApp/Socket/SocketConnectionCap.h"
#include "QuorvelApp/Socket/SocketServerError.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvel {
namespace {

namespace net = boost::asio;
using local = net::local::stream_protocol;
using platform::UniqueFd;
using Clock = std::chrono::steady_clock;
using Strand = SocketConnection::Strand;

constexpr std::size_t readBlock = 64 * 1024;
/// Connections the listener's strand accepts at once before it serves anything else, so that a queue that
/// never empties holds up nothing else on it.
constexpr std::size_t acceptBatch = 64;
/// How often a start waiting for the copy that holds the lock looks again at the lock and the socket.
constexpr std::chrono::milliseconds lockPoll{10};

sockaddr_un makeAddress(const std::string& path) {
    const std::optional<sockaddr_un> address = platform::UnixSocket::address(path);
    if (!address) {
        throw SocketServerError::pathTooLong(path);
    }
    return *address;
}

/// Creates the missing folders of `folder`, each with mode 0700; existing folders keep their mode. A failure,
/// such as something that is not a folder in the way, is thrown as the filesystem error the server promises.
void createFolder(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return;
    }
    try {
        platform::FileIO::makePrivateFolders(folder.string());
    } catch (const platform::FileIOError& error) {
        throw std::filesystem::filesystem_error("could not create the socket's folder", error.path(),
                                                std::error_code(error.number(), std::generic_category()));
    }
}

/// The line a connection closed by the cap is told why in: an error answering no request.
std::string closingLine(const std::string& sentence) {
    return mcp::MessageCodec::encode(mcp::Message(
               mcp::ErrorResponse::fromError(std::nullopt, mcp::MCPError::internalError(sentence)))) +
           "\n";
}

// The bridge knows these words: what it sent on such a connection was not read, so it sends it again.
const std::string closedForRoom = closingLine(std::string(BridgeProtocol::closedForRoomWords));
const std::string refusedAtCap = closingLine(std::string(BridgeProtocol::refusedWords));
const std::string turnedAwayAtCap = closingLine(std::string(BridgeProtocol::turnedAwayWords));

/// Whether the peer of the accepted `fd` has sent nothing yet: nothing waits to be read, or its input ended.
bool sentNothing(int fd) {
    char first = 0;
    return platform::receiveNow(fd, &first, 1, true) <= 0;
}

/// Whether another connection waits in the kernel's queue of the listening `fd`. One call that never waits.
bool othersQueued(int fd) {
    pollfd event{fd, POLLIN, 0};
    return ::poll(&event, 1, 0) == 1 && (event.revents & POLLIN) != 0;
}

bool isTransientAcceptError(int error) {
    return error == ECONNABORTED || error == EMFILE || error == ENFILE || error == ENOBUFS ||
           error == ENOMEM || error == EPROTO || error == EPERM;
}

using Owner = platform::UnixSocket::PeerCredentials;

/// Who serves the socket at `path`: the peer's credentials (a user id, and a process id when the kernel
/// says), or nothing when nobody answers.
std::optional<Owner> probe(const std::string& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        throw SocketServerError::systemCall("socket", errno);
    }
    const sockaddr_un address = makeAddress(path);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A full backlog (EAGAIN) means somebody listens.
        if (errno != EAGAIN) {
            return std::nullopt;
        }
        return Owner{::getuid(), std::nullopt};
    }
    if (const std::optional<Owner> peer = platform::UnixSocket::peerCredentials(fd.get())) {
        return peer;
    }
    return Owner{::getuid(), std::nullopt};
}

} // namespace

/// The listener's state, shared with its handlers and, weakly, with the connections. Runs on its own strand.
struct SocketServer::Core : std::enable_shared_from_this<SocketServer::Core> {
    Core(std::string path, Logger logger, std::shared_ptr<SessionHost> host, Limits limits,
         std::shared_ptr<AnswerCosts> costs, std::shared_ptr<MemoryReturn> memory,
         std::chrono::milliseconds acceptRetryDelay, std::chrono::milliseconds pathCheckInterval,
         std::chrono::milliseconds lockWait, std::chrono::milliseconds headGrace,
         std::chrono::milliseconds newcomerWait, std::atomic<bool>& listening, net::io_context& io,
         std::shared_ptr<platform::SocketRegistrar> registrar)
        : path(std::move(path))
        , logger(std::move(logger))
        , host(std::move(host))
        , limits(withConnectionCap(limits))
        , costs(costs ? std::move(costs) : std::make_shared<AnswerCosts>())
        , memory(std::move(memory))
        , budget(std::make_shared<SocketBudget>(this->limits))
        , acceptRetryDelay(acceptRetryDelay)
        , pathCheckInterval(pathCheckInterval)
        , lockWait(lockWait)
        , newcomerWait(newcomerWait)
        , cap(this->limits.places.sum, headGrace)
        , acceptFailures(this->logger)
        , roomMade(this->logger)
        , refusals(this->logger)
        , turnedAway(this->logger)
        , listening(listening)
        , io(io)
        , registrar(std::move(registrar))
        , strand(net::make_strand(io)) {}

    const std::string path;
    const Logger logger;
    const std::shared_ptr<SessionHost> host;
    const Limits limits;
    const std::shared_ptr<AnswerCosts> costs;
    const std::shared_ptr<MemoryReturn> memory;
    const std::shared_ptr<SocketBudget> budget;
    const std::chrono::milliseconds acceptRetryDelay;
    const std::chrono::milliseconds pathCheckInterval;
    const std::chrono::milliseconds lockWait;
    const std::chrono::milliseconds newcomerWait;
    /// The connections open; on the strand, but for their count.
    SocketConnectionCap cap;
    /// Failed accepts, connections closed to make room, connections refused at the cap and newcomers turned
    /// away while every place is within its grace: each logged at most once a minute.
    RateLimitedLog acceptFailures;
    RateLimitedLog roomMade;
    RateLimitedLog refusals;
    RateLimitedLog turnedAway;
    /// The server's flag; written only while the server stops.
    std::atomic<bool>& listening;
    net::io_context& io;
    /// Where accepted sockets are registered with the loop; the server's, stopped after `closeListener`.
    const std::shared_ptr<platform::SocketRegistrar> registrar;
    Strand strand;

    UniqueFd lock;
    /// Bound by `prepare`, listening from `listen`, the acceptor's from `begin`.
    UniqueFd bound;
    dev_t boundDevice = 0;
    ino_t boundInode = 0;
    /// What the connections share; made by `begin`.
    std::shared_ptr<SocketConnection::Context> context;

    // On the strand.
    std::optional<local::acceptor> acceptor;
    std::uint64_t acceptorGeneration = 0;
    std::optional<net::steady_timer> retryTimer;
    std::optional<net::steady_timer> pathTimer;
    std::optional<net::steady_timer> stallTimer;
    /// Wakes a newcomer that waits for the oldest connection that may make room to be past its grace.
    std::optional<net::steady_timer> graceTimer;
    std::uint64_t nextKey = 1;
    bool acceptPaused = false;
    /// At the cap, with none that may give way now and connections on their way, or one within its grace:
    /// the next accept waits until they are served, or it is past its grace, or a place frees, so that a
    /// newcomer finds them in their places and may make room among them.
    bool awaitingPlaces = false;
    /// The newcomer that waits for them.
    UniqueFd waiting;
    /// Newcomers at the cap that had said nothing while others waited behind them, oldest first: each is
    /// judged again once it has had `newcomerWait` to speak (or when more of them come than are kept), and
    /// turned away if it still has not, so that one whose words were on their way is not mistaken for a
    /// silent one, and no silent one makes another go.
    struct Undecided {
        UniqueFd fd;
        Clock::time_point since;
    };
    std::deque<Undecided> undecided;
    std::optional<net::steady_timer> undecidedTimer;
    bool undecidedTimerArmed = false;
    bool rebindFailureLogged = false;
    bool shutDown = false;

    void prepare();
    platform::LockFile::Taking takeLock(const std::string& lockPath);
    UniqueFd bind();
    /// Listens on `fd`, bound by `bind`; its file is removed when that fails.
    void listen(int fd);
    void begin();
    void listenOn(UniqueFd fd);
    void waitForPeers();
    void acceptAll();
    /// Accepts again once what waits on the strand before it has run; the accept loop stopped meanwhile.
    void acceptSoon();
    /// What to do after placing an accepted connection: accept the next at once, or pause until the loop
    /// resumes accepting.
    enum class Then { acceptMore, pause };
    /// Places one accepted connection: checks its peer, then does what `SocketRules::fateOf` says of it.
    Then placeAccepted(UniqueFd fd);
    /// What the rule is told of `fd`, kept aside since `keptSince` when it is; `room`: who may make room.
    SocketRules::Accepted lookAt(int fd, std::optional<Clock::time_point> keptSince, Clock::time_point now,
                                 SocketConnectionCap::Room& room);
    /// Carries out `fate` for `fd`: serves it (in the place of `room`'s one that gives way), keeps it aside,
    /// has it wait for room, turns it away or refuses it. `inAcceptLoop`: called by `acceptAll`, which then
    /// stops at `Then::pause`.
    Then carryOut(UniqueFd fd, SocketRules::Fate fate, const SocketConnectionCap::Room& room,
                  bool inAcceptLoop);
    /// Keeps a silent newcomer for `newcomerWait` to speak; more than are kept: the oldest is judged now.
    Then holdUndecided(UniqueFd fd);
    /// Judges the newcomers kept aside, oldest first, until one is to be kept longer.
    void decideUndecided();
    void armUndecidedTimer(Clock::time_point now);
    void turnAway(UniqueFd fd);
    void refuse(UniqueFd fd);
    std::size_t undecidedPlaces() const;
    /// Hands a connection that has its place to the registrar, its place reserved meanwhile.
    void serve(UniqueFd fd);
    /// Serves a connection back from the registrar, whose place `serve` reserved.
    void admit(boost::system::error_code error, local::socket socket, const Strand& connectionStrand);
    /// A newcomer waits for room: accepting goes on once it may have some.
    void resumeWaiting();
    void forget(std::uint64_t key);
    static Limits withConnectionCap(Limits limits);
    void scheduleRetry();
    void schedulePathCheck();
    void checkPath();
    void scheduleStallCheck();
    void checkPeers();
    Clock::duration stallCheckInterval() const;
    std::vector<std::shared_ptr<SocketConnection>> closeListener();
};

void SocketServer::Core::prepare() {
    // A path the address cannot hold is refused before anything is made for it.
    makeAddress(path);
    createFolder(std::filesystem::path(path).parent_path());
    // One instance per socket: the lock beside it, held while this server lives.
    const std::string lockPath = platform::LockFile::pathFor(path);
    platform::LockFile::Taking taking = takeLock(lockPath);
    switch (taking.outcome) {
    case platform::LockFile::Taking::Outcome::heldElsewhere:
        throw SocketServerError::alreadyRunning(path, taking.owner);
    case platform::LockFile::Taking::Outcome::failed:
        throw SocketServerError::systemCall(taking.call + " " + lockPath, taking.error);
    case platform::LockFile::Taking::Outcome::taken:
        break;
    }
    lock = std::move(taking.held);
    if (taking.error != 0) {
        logger.error("socket lock holds no process id",
                     {{"path", lockPath}, {"error", std::to_string(taking.error)}});
    }
    try {
        bound = bind();
    } catch (...) {
        // This start ends here: its id goes with the lock.
        platform::LockFile::emptyAndUnlock(lock);
        throw;
    }
}

platform::LockFile::Taking SocketServer::Core::takeLock(const std::string& lockPath) {
    using Outcome = platform::LockFile::Taking::Outcome;
    platform::LockFile::Taking taking = platform::LockFile::take(lockPath);
    // A copy that holds the lock and serves is the one in use. One that does not serve yet is starting, or
    // failing to: only once it serves or lets go is it known which, so that of starts at once one serves.
    const auto deadline = Clock::now() + lockWait;
    bool waiting = false;
    while (taking.outcome == Outcome::heldElsewhere) {
        if (const std::optional<Owner> owner = probe(path); owner && owner->uid == ::getuid()) {
            // Read again now that it serves: a holder writes its id before it serves, and the text read
            // before may have been a killed copy's, left there for the system to give to another program.
            taking = platform::LockFile::take(lockPath);
            if (taking.outcome != Outcome::heldElsewhere) {
                break;
            }
            throw SocketServerError::alreadyRunning(path, taking.owner ? taking.owner : owner->pid);
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            throw SocketServerError::notServing(path, taking.owner, lockWait);
        }
        if (!waiting) {
            waiting = true;
            LogMetadata metadata{{"path", path}};
            if (taking.owner) {
                metadata.emplace_back("pid", std::to_string(*taking.owner));
            }
            logger.info(
                "socket lock held by a copy that does not serve yet; waiting for it to serve or let go",
                metadata);
        }
        // The starting thread, before this server has a loop or an acceptor: it serves nothing yet, and the
        // other copy's lock gives no event to wait on.
        std::this_thread::sleep_for(std::min<Clock::duration>(lockPoll, deadline - now));
        taking = platform::LockFile::take(lockPath);
    }
    if (waiting && taking.outcome == Outcome::taken) {
        logger.info("socket lock let go by the copy that held it", {{"path", path}});
    }
    return taking;
}

UniqueFd SocketServer::Core::bind() {
    const sockaddr_un address = makeAddress(path);
    enum class Attempt { bound, inUse };
    auto attempt = [&](UniqueFd& out) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) {
            throw SocketServerError::systemCall("socket", errno);
        }
        // The file is 0600 from the moment bind creates it: the socket's own mode and the umask both say so.
        ::fchmod(fd.get(), S_IRUSR | S_IWUSR);
        const mode_t previousMask = ::umask(077);
        const int result = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int bindError = errno;
        ::umask(previousMask);
        if (result == 0) {
            if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
                const int error = errno;
                ::unlink(path.c_str());
                throw SocketServerError::systemCall("chmod", error);
            }
            out = std::move(fd);
            return Attempt::bound;
        }
        if (bindError == EADDRINUSE) {
            return Attempt::inUse;
        }
        throw SocketServerError::systemCall("bind", bindError);
    };

    UniqueFd fd;
    if (attempt(fd) != Attempt::bound) {
        // Something is at the path. Only a socket that nobody of this user answers on may be replaced.
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && !S_ISSOCK(info.st_mode)) {
            throw SocketServerError::notASocket(path);
        }
        const std::optional<Owner> owner = probe(path);
        if (owner && owner->uid == ::getuid()) {
            throw SocketServerError::alreadyRunning(path, owner->pid);
        }
        if (owner) {
            logger.error("replacing a socket served by another user",
                         {{"path", path}, {"uid", std::to_string(owner->uid)}});
        }
        ::unlink(path.c_str());
        if (attempt(fd) != Attempt::bound) {
            throw SocketServerError::systemCall("bind", EADDRINUSE);
        }
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        boundDevice = info.st_dev;
        boundInode = info.st_ino;
    }
    return fd;
}

void SocketServer::Core::listen(int fd) {
    if (::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw SocketServerError::systemCall("listen", error);
    }
}

SocketServer::Limits SocketServer::Core::withConnectionCap(Limits limits) {
    if (limits.places.sum == 0) {
        const std::size_t connections = DescriptorBudget::current().connections;
        limits.places = Bound{.own = connections, .sum = connections};
    }
    return limits;
}

void SocketServer::Core::begin() {
    // The socket's answers take the turn past their sum only while they hold no more than it.
    costs->turns().setRoom(AnswerTurns::Road::socket, [weak = std::weak_ptr<SocketBudget>(budget)] {
        const auto held = weak.lock();
        return !held || held->total().answerCost <= held->limits().answers.sum;
    });
    // Every fall of what the socket's answers hold may be the room the line waits for, however it came.
    budget->whenAnswersFall([weak = std::weak_ptr<AnswerCosts>(costs)] {
        if (const auto held = weak.lock()) {
            held->turns().roomFreed();
        }
    });
    context = std::make_shared<SocketConnection::Context>(
        SocketConnection::Context{logger, host, limits, budget, costs, memory, std::vector<char>(readBlock),
                                  [weak = weak_from_this()](std::uint64_t key) {
                                      if (const auto self = weak.lock()) {
                                          net::post(self->strand, [self, key] { self->forget(key); });
                                      }
                                  }});
    retryTimer.emplace(io);
    pathTimer.emplace(io);
    stallTimer.emplace(io);
    graceTimer.emplace(io);
    undecidedTimer.emplace(io);
    listenOn(std::move(bound));
    schedulePathCheck();
    scheduleStallCheck();
}

void SocketServer::Core::listenOn(UniqueFd fd) {
    if (acceptor) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
    }
    ++acceptorGeneration;
    acceptor.emplace(strand, local(), fd.get());
    fd.release();
    if (!acceptPaused && !awaitingPlaces) {
        waitForPeers();
    }
}

void SocketServer::Core::waitForPeers() {
    acceptor->async_wait(local::acceptor::wait_read, [self = shared_from_this(),
                                                      generation =
                                                          acceptorGeneration](boost::system::error_code ec) {
        if (ec == net::error::operation_aborted || self->shutDown || generation != self->acceptorGeneration) {
            return;
        }
        if (ec) {
            self->logger.error("accept failed", {{"errno", std::to_string(ec.value())}});
            self->scheduleRetry();
            return;
        }
        self->acceptAll();
    });
}

void SocketServer::Core::acceptAll() {
    if (waiting && placeAccepted(std::move(waiting)) == Then::pause) {
        return;
    }
    decideUndecided();
    if (awaitingPlaces) {
        // One of them spoke and waits for room: the next accept waits with it.
        return;
    }
    for (std::size_t taken = 0;; ++taken) {
        if (taken == acceptBatch) {
            // The strand serves more than the queue: what the registrar hands back, places freed, timers.
            acceptSoon();
            return;
        }
        UniqueFd fd(::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            if (error == EAGAIN || error == EWOULDBLOCK) {
                waitForPeers();
                return;
            }
            if (isTransientAcceptError(error)) {
                // Descriptor exhaustion can last a while: a line a minute says how often it happened.
                acceptFailures.error(
                    "accept failed; retrying",
                    {{"errno", std::to_string(error)},
                     {"reason", error == EMFILE || error == ENFILE
                                    ? "the process has no descriptor left for a new connection"
                                    : std::string(std::strerror(error))}});
                scheduleRetry();
                return;
            }
            logger.error("accept failed", {{"errno", std::to_string(error)}});
            waitForPeers();
            return;
        }
        if (placeAccepted(std::move(fd)) == Then::pause) {
            return;
        }
    }
}

SocketServer::Core::Then SocketServer::Core::placeAccepted(UniqueFd fd) {
    const std::optional<platform::UnixSocket::PeerCredentials> peer =
        platform::UnixSocket::peerCredentials(fd.get());
    if (!peer || peer->uid != ::getuid()) {
        logger.error("peer refused", {{"fd", std::to_string(fd.get())},
                                      {"uid", peer ? std::to_string(peer->uid) : "unknown"},
                                      {"pid", peer && peer->pid ? std::to_string(*peer->pid) : "unknown"}});
        return Then::acceptMore;
    }
    SocketConnectionCap::Room room;
    const SocketRules::Fate fate = SocketRules::fateOf(lookAt(fd.get(), std::nullopt, Clock::now(), room));
    return carryOut(std::move(fd), fate, room, true);
}

SocketRules::Accepted SocketServer::Core::lookAt(int fd, std::optional<Clock::time_point> keptSince,
                                                 Clock::time_point now, SocketConnectionCap::Room& room) {
    SocketRules::Accepted accepted{.held = cap.held(), .places = cap.limit()};
    if (SocketRules::hasPlace(accepted.held, accepted.places)) {
        // Nothing else counts: nothing more is looked at.
        return accepted;
    }
    accepted.spoke = !sentNothing(fd);
    accepted.othersBehind = !keptSince && othersQueued(acceptor->native_handle());
    accepted.keptAside = keptSince.has_value();
    accepted.keptFor = keptSince ? now - *keptSince : Clock::duration::zero();
    accepted.timeToSpeak = newcomerWait;
    accepted.asideCount = undecided.size();
    accepted.asidePlaces = undecidedPlaces();
    accepted.anotherAwaitsRoom = awaitingPlaces || waiting.valid();
    // At the cap the one that gives way is the first of those kept in order, however many are held.
    room = cap.findRoom(now);
    accepted.oneMayGo = room.goes.has_value();
    accepted.onTheirWay = cap.hasReservations();
    accepted.oneGrowing = room.notBefore.has_value();
    return accepted;
}

SocketServer::Core::Then SocketServer::Core::carryOut(UniqueFd fd, SocketRules::Fate fate,
                                                      const SocketConnectionCap::Room& room,
                                                      bool inAcceptLoop) {
    using Fate = SocketRules::Fate;
    switch (fate) {
    case Fate::takesPlace:
        serve(std::move(fd));
        return Then::acceptMore;
    case Fate::takesPlaceOfOne: {
        // Counted gone now: its `closed` follows on its strand. One closed already has left its place.
        const std::shared_ptr<SocketConnection> closing = cap.giveWay(*room.goes);
        const auto connectionStrand = closing ? closing->strand() : std::nullopt;
        if (connectionStrand) {
            roomMade.error(
                "socket connection closed to make room: it never initialized and held nothing",
                {{"connections", std::to_string(cap.count() + 1)}, {"limit", std::to_string(cap.limit())}});
            net::post(*connectionStrand, [closing] { closing->closeSaying(closedForRoom); });
        }
        serve(std::move(fd));
        if (!inAcceptLoop) {
            return Then::acceptMore;
        }
        // The connection closed for it lets go of its descriptor before the next accept.
        acceptSoon();
        return Then::pause;
    }
    case Fate::keptAside:
        return holdUndecided(std::move(fd));
    case Fate::awaitsThoseOnTheirWay:
        waiting = std::move(fd);
        awaitingPlaces = true;
        return Then::pause;
    case Fate::awaitsOneGrowing:
        waiting = std::move(fd);
        awaitingPlaces = true;
        graceTimer->expires_at(*room.notBefore);
        graceTimer->async_wait(
            net::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec) {
                if (!ec && !self->shutDown) {
                    self->resumeWaiting();
                }
            }));
        return Then::pause;
    case Fate::turnedAway:
        turnAway(std::move(fd));
        return Then::acceptMore;
    case Fate::refused:
        refuse(std::move(fd));
        return Then::acceptMore;
    }
    return Then::acceptMore;
}

std::size_t SocketServer::Core::undecidedPlaces() const {
    // A few descriptors beside the cap's, counted in the descriptor budget beside it.
    return DescriptorBudget::keptAsideFor(cap.limit());
}

void SocketServer::Core::turnAway(UniqueFd fd) {
    platform::sendNow(fd.get(), turnedAwayAtCap);
    turnedAway.info("socket connection turned away: every place is taken, and it had sent nothing while "
                    "others waited",
                    {{"connections", std::to_string(cap.count())}, {"limit", std::to_string(cap.limit())}});
}

void SocketServer::Core::refuse(UniqueFd fd) {
    platform::sendNow(fd.get(), refusedAtCap);
    refusals.error(
        "socket connection refused: every place is held by a session that is in use",
        {{"connections", std::to_string(cap.count())},
         {"limit", std::to_string(cap.limit())},
         {"reason", "the process keeps the rest of its descriptors for the HTTP door and its files"}});
}

SocketServer::Core::Then SocketServer::Core::holdUndecided(UniqueFd fd) {
    undecided.push_back(Undecided{std::move(fd), Clock::now()});
    while (undecided.size() > undecidedPlaces()) {
        // More are kept than may be: the oldest is judged now.
        SocketConnectionCap::Room room;
        const SocketRules::Fate fate = SocketRules::fateOf(
            lookAt(undecided.front().fd.get(), undecided.front().since, Clock::now(), room));
        if (fate == SocketRules::Fate::keptAside) {
            break;
        }
        UniqueFd oldest = std::move(undecided.front().fd);
        undecided.pop_front();
        if (carryOut(std::move(oldest), fate, room, true) == Then::pause) {
            return Then::pause;
        }
    }
    armUndecidedTimer(Clock::now());
    return Then::acceptMore;
}

void SocketServer::Core::decideUndecided() {
    const Clock::time_point now = Clock::now();
    while (!undecided.empty()) {
        SocketConnectionCap::Room room;
        const SocketRules::Fate fate =
            SocketRules::fateOf(lookAt(undecided.front().fd.get(), undecided.front().since, now, room));
        if (fate == SocketRules::Fate::keptAside) {
            break;
        }
        UniqueFd fd = std::move(undecided.front().fd);
        undecided.pop_front();
        carryOut(std::move(fd), fate, room, false);
    }
    armUndecidedTimer(now);
}

void SocketServer::Core::armUndecidedTimer(Clock::time_point now) {
    if (undecided.empty() || undecidedTimerArmed) {
        return;
    }
    undecidedTimerArmed = true;
    // When the oldest's wait is over; one that spoke behind a newcomer waiting for room is looked at again
    // a little later.
    undecidedTimer->expires_at(std::max(undecided.front().since + newcomerWait, now + newcomerWait / 4));
    undecidedTimer->async_wait(
        net::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec) {
            self->undecidedTimerArmed = false;
            if (!ec && !self->shutDown) {
                self->decideUndecided();
            }
        }));
}

void SocketServer::Core::acceptSoon() {
    net::post(strand, [self = shared_from_this()] {
        if (!self->shutDown && !self->acceptPaused && !self->awaitingPlaces) {
            self->acceptAll();
        }
    });
}

void SocketServer::Core::scheduleRetry() {
    acceptPaused = true;
    retryTimer->expires_after(acceptRetryDelay);
    retryTimer->async_wait(
        net::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec) {
            if (ec || self->shutDown) {
                return;
            }
            self->acceptPaused = false;
            self->waitForPeers();
        }));
}

void SocketServer::Core::serve(UniqueFd fd) {
    // Registered off the loop's thread (see `SocketRegistrar`); its place is kept meanwhile.
    cap.reserve();
    Strand connectionStrand = net::make_strand(io);
    registrar->adopt(
        local::socket(connectionStrand), local(), std::move(fd), strand,
        [self = shared_from_this(), connectionStrand](boost::system::error_code error, local::socket socket) {
            self->admit(error, std::move(socket), connectionStrand);
        });
}

void SocketServer::Core::admit(boost::system::error_code error, local::socket socket,
                               const Strand& connectionStrand) {
    cap.unreserve();
    if (shutDown) {
        return; // closed with `socket`
    }
    if (error) {
        logger.error("session failed", {{"error", "the connection cannot be served: " + error.message()}});
    } else {
        const std::string fdText = std::to_string(socket.native_handle());
        const std::uint64_t key = nextKey++;
        auto connection = SocketConnection::make(context, std::move(socket), key, connectionStrand);
        cap.add(key, connection, Clock::now());
        net::post(connectionStrand, [connection, fdText] { connection->begin(fdText); });
    }
    if (awaitingPlaces && !cap.hasReservations()) {
        resumeWaiting();
    }
}

void SocketServer::Core::resumeWaiting() {
    if (!awaitingPlaces || cap.hasReservations()) {
        return;
    }
    awaitingPlaces = false;
    boost::system::error_code ignored;
    graceTimer->cancel(ignored);
    if (!acceptPaused) {
        acceptAll();
    }
}

void SocketServer::Core::forget(std::uint64_t key) {
    if (cap.forget(key) && waiting && !shutDown) {
        // A place freed: the newcomer that waits may take it.
        resumeWaiting();
    }
}

Clock::duration SocketServer::Core::stallCheckInterval() const {
    const Clock::duration quarter = std::chrono::duration_cast<Clock::duration>(limits.stallTimeout) / 4;
    return std::clamp<Clock::duration>(quarter, std::chrono::milliseconds(1), std::chrono::seconds(1));
}

void SocketServer::Core::scheduleStallCheck() {
    stallTimer->expires_after(stallCheckInterval());
    stallTimer->async_wait(
        net::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec) {
            if (ec || self->shutDown) {
                return;
            }
            self->checkPeers();
            self->scheduleStallCheck();
        }));
}

void SocketServer::Core::checkPeers() {
    cap.refileInUse();
    const auto now = Clock::now();
    // Calls parked for the answers' turn hold no thread: their patience is judged here, for both roads in a
    // stack.
    if (costs->turns().judgedOn(AnswerTurns::Road::socket)) {
        costs->turns().expire(now);
    }
    cap.forEach([now](const std::shared_ptr<SocketConnection>& connection) {
        if (const auto connectionStrand = connection->strand()) {
            net::post(*connectionStrand, [connection, now] { connection->checkStall(now); });
        }
    });
}

void SocketServer::Core::schedulePathCheck() {
    pathTimer->expires_after(pathCheckInterval);
    pathTimer->async_wait(
        net::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec) {
            if (ec || self->shutDown) {
                return;
            }
            self->checkPath();
            self->schedulePathCheck();
        }));
}

void SocketServer::Core::checkPath() {
    if (!acceptor) {
        return;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) {
        return;
    }
    // The socket file was removed while we listen: bind the path again so that bridges find us.
    UniqueFd fresh;
    try {
        fresh = bind();
        listen(fresh.get());
    } catch (const std::exception& error) {
        if (!rebindFailureLogged) {
            logger.error("socket file removed and could not be bound again", {{"error", error.what()}});
            rebindFailureLogged = true;
        }
        return;
    }
    rebindFailureLogged = false;
    listenOn(std::move(fresh));
    logger.info("socket file was removed; listening again", {{"path", path}});
}

std::vector<std::shared_ptr<SocketConnection>> SocketServer::Core::closeListener() {
    shutDown = true;
    waiting = UniqueFd();
    undecided.clear();
    listening = false;
    ++acceptorGeneration;
    // The file is this server's while it listens, and while it is only bound by a claim.
    const bool holdsFile = acceptor.has_value() || bound.valid();
    if (acceptor) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
        acceptor.reset();
    }
    bound = UniqueFd();
    struct stat info {};
    if (holdsFile && ::lstat(path.c_str(), &info) == 0 && info.st_dev == boundDevice &&
        info.st_ino == boundInode) {
        ::unlink(path.c_str());
    }
    // The next instance may start at once, whatever handlers still hold this state; the file names nobody
    // once this one lets go, whether it served or failed to start.
    platform::LockFile::emptyAndUnlock(lock);
    retryTimer.reset();
    pathTimer.reset();
    stallTimer.reset();
    graceTimer.reset();
    undecidedTimer.reset();
    return cap.takeAll();
}

SocketServer::SocketServer(std::string socketPath, Logger logger, std::shared_ptr<SessionHost> host,
                           std::shared_ptr<platform::EventLoop> loop)
    : socketPath_(std::move(socketPath))
    , logger_(std::move(logger))
    , host_(std::move(host))
    , loop_(std::move(loop))
    , registrar_(std::make_shared<platform::SocketRegistrar>()) {
    if (!loop_) {
        loop_ = std::make_shared<platform::EventLoop>("quorvel.socket");
        ownsLoop_ = true;
    }
}

SocketServer::~SocketServer() {
    stop();
}

void SocketServer::claim(LockWait wait) {
    if (core_) {
        return; // claimed already
    }
    auto core = std::make_shared<Core>(socketPath_, logger_, host_, limits_, costs_, memory_,
                                       acceptRetryDelay_, pathCheckInterval_,
                                       wait == LockWait::none ? std::chrono::milliseconds(0) : lockWait_,
                                       headGrace_, newcomerWait_, listening_, loop_->context(), registrar_);
    core->prepare();
    core_ = std::move(core);
}

void SocketServer::start() {
    if (serving_) {
        return; // listening already
    }
    claim();
    std::shared_ptr<Core> core = std::move(core_);
    try {
        core->listen(core->bound.get());
    } catch (...) {
        // Nothing runs on the loop for it yet.
        core->closeListener();
        throw;
    }
    listening_ = true;
    logger_.info("listening", {{"path", socketPath_}});
    try {
        registrar_->start();
        loop_->start();
        loop_->runAndWait(core->strand, [&core] { core->begin(); });
    } catch (...) {
        loop_->runAndWait(core->strand, [&core] { core->closeListener(); });
        registrar_->stop();
        if (ownsLoop_) {
            loop_->stop();
        }
        throw;
    }
    core_ = std::move(core);
    serving_ = true;
}

void SocketServer::stopAccepting() {
    if (!core_ || !serving_ || left_) {
        return;
    }
    std::vector<std::shared_ptr<SocketConnection>> open;
    loop_->runAndWait(core_->strand, [&] { open = core_->closeListener(); });
    // Sockets still being registered come back to the listener, which closes them now that it is shut.
    registrar_->stop();
    loop_->runAndWait(core_->strand, [] {});
    left_ = std::move(open);
}

void SocketServer::stop(std::chrono::steady_clock::time_point drainBy) {
    if (core_ && serving_) {
        stopAccepting();
        // Each closes once its queue is written; a connection's strand goes when it is removed. This is the
        // stopping thread (the main thread), which serves nothing: it looks every 10 ms, at most until
        // `drainBy`.
        const auto open = [this] {
            return left_ && std::any_of(left_->begin(), left_->end(), [](const auto& connection) {
                       return connection->strand().has_value();
                   });
        };
        while (open() && std::chrono::steady_clock::now() < drainBy) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    stop();
}

void SocketServer::stop() {
    if (!core_) {
        return;
    }
    if (!serving_) {
        // Only claimed: nothing of it is on the loop.
        const std::shared_ptr<Core> core = std::move(core_);
        core->closeListener();
        return;
    }
    stopAccepting();
    const std::shared_ptr<Core> core = std::move(core_);
    serving_ = false;
    const std::vector<std::shared_ptr<SocketConnection>> open = std::move(*left_);
    left_.reset();
    for (const auto& connection : open) {
        if (const auto connectionStrand = connection->strand()) {
            loop_->runAndWait(*connectionStrand, [&connection] { connection->remove(); });
        }
    }
    if (ownsLoop_) {
        loop_->stop();
    }
}

SocketServer::Load SocketServer::load() const {
    return core_ ? core_->budget->total() : Load{};
}

std::size_t SocketServer::peakAnswerCost() const {
    return core_ ? core_->budget->peakAnswerCost() : 0;
}

std::size_t SocketServer::sessionsWaitingForAnswers() const {
    return core_ ? core_->budget->heldByAnswers() : 0;
}

std::size_t SocketServer::connectionLimit() const {
    return core_ ? core_->cap.limit() : 0;
}

std::size_t SocketServer::roomLooks() const {
    return core_ ? core_->cap.looked() : 0;
}

std::size_t SocketServer::connectionCount() const {
    return core_ ? core_->cap.count() : 0;
}

} // namespace quorvel
