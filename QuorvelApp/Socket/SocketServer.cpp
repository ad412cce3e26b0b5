#include "QuorvelApp/Socket/SocketServer.h"

#include "MCP/JsonRpc/MCPError.h"
#include "MCP/Transport/LineFramer.h"
#include "MCP/Transport/Transport.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/UniqueFd.h"
#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelApp/Socket/SocketServerError.h"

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
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace quorvel {
namespace {

namespace net = boost::asio;
using local = net::local::stream_protocol;
using platform::UniqueFd;
using Clock = std::chrono::steady_clock;
using Strand = net::strand<net::io_context::executor_type>;

/// Largest socket path in bytes: the address holds the path and its terminating NUL.
constexpr std::size_t maxPathBytes = sizeof(sockaddr_un{}.sun_path) - 1;
constexpr std::size_t readBlock = 64 * 1024;
/// The most queued answers one write hands to the kernel.
constexpr std::size_t writeBatch = 64;

sockaddr_un makeAddress(const std::string& path) {
    if (path.size() > maxPathBytes) {
        throw SocketServerError::pathTooLong(path);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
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

bool isTransientAcceptError(int error) {
    return error == ECONNABORTED || error == EMFILE || error == ENFILE || error == ENOBUFS ||
           error == ENOMEM || error == EPROTO || error == EPERM;
}

/// The process id an owner wrote into the lock file at `fd`; nothing when it holds none.
std::optional<pid_t> recordedOwner(int fd) {
    char text[32] = {};
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    pid_t pid = 0;
    for (ssize_t i = 0; i < length && text[i] != '\n'; ++i) {
        if (text[i] < '0' || text[i] > '9' || pid > 99999999) {
            return std::nullopt;
        }
        pid = pid * 10 + (text[i] - '0');
    }
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

/// Who serves the socket at `path`: the peer's credentials (a user id, and a process id when the kernel
/// says), or nothing when nobody answers.
struct Owner {
    uid_t uid;
    std::optional<pid_t> pid;
};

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
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return Owner{::getuid(), std::nullopt};
    }
    return Owner{peer.uid, peer.pid > 0 ? std::optional<pid_t>(peer.pid) : std::nullopt};
}

} // namespace

class SocketConnection;

/// The listener's state, shared with its handlers and, weakly, with the connections. Runs on its own strand.
struct SocketServer::Core : std::enable_shared_from_this<SocketServer::Core> {
    Core(std::string path, Logger logger, std::shared_ptr<SessionHost> host, Limits limits,
         std::chrono::milliseconds acceptRetryDelay, std::chrono::milliseconds pathCheckInterval,
         std::atomic<bool>& listening, net::io_context& io)
        : path(std::move(path))
        , logger(std::move(logger))
        , host(std::move(host))
        , limits(limits)
        , acceptRetryDelay(acceptRetryDelay)
        , pathCheckInterval(pathCheckInterval)
        , listening(listening)
        , io(io)
        , strand(net::make_strand(io)) {}

    const std::string path;
    const Logger logger;
    const std::shared_ptr<SessionHost> host;
    const Limits limits;
    const std::chrono::milliseconds acceptRetryDelay;
    const std::chrono::milliseconds pathCheckInterval;
    /// The server's flag; written only while the server stops.
    std::atomic<bool>& listening;
    net::io_context& io;
    Strand strand;

    UniqueFd lock;
    /// Bound by `prepare`, listened on from `begin`.
    UniqueFd bound;
    dev_t boundDevice = 0;
    ino_t boundInode = 0;
    std::atomic<std::size_t> connectionCount{0};
    /// Where connections read into: the loop runs its handlers on one thread, one at a time.
    std::vector<char> buffer = std::vector<char>(readBlock);

    // On the strand.
    std::optional<local::acceptor> acceptor;
    std::uint64_t acceptorGeneration = 0;
    std::optional<net::steady_timer> retryTimer;
    std::optional<net::steady_timer> pathTimer;
    std::optional<net::steady_timer> stallTimer;
    std::unordered_map<std::uint64_t, std::shared_ptr<SocketConnection>> connections;
    std::uint64_t nextKey = 1;
    bool acceptPaused = false;
    bool retrying = false;
    bool rebindFailureLogged = false;
    bool shutDown = false;

    void prepare();
    UniqueFd bind();
    void begin();
    void listenOn(UniqueFd fd);
    void waitForPeers();
    void acceptAll();
    void serve(UniqueFd fd);
    void forget(std::uint64_t key);
    void scheduleRetry();
    void schedulePathCheck();
    void checkPath();
    void scheduleStallCheck();
    void checkPeers();
    Clock::duration stallCheckInterval() const;
    std::vector<std::shared_ptr<SocketConnection>> closeListener();
};

/// One accepted connection, and the MCP transport of its session. Its socket is read and written out of the
/// queue on its strand; senders on other threads write directly while nothing is queued.
class SocketConnection final : public mcp::Transport, public std::enable_shared_from_this<SocketConnection> {
public:
    SocketConnection(std::weak_ptr<SocketServer::Core> core, local::socket socket, std::uint64_t key,
                     Strand strand, std::size_t queuedLimit, std::size_t lineLimit)
        : framer(lineLimit)
        , core_(std::move(core))
        , key_(key)
        , queuedLimit_(queuedLimit)
        , fd_(socket.native_handle())
        , socket_(std::move(socket))
        , strand_(std::move(strand)) {}

    void connect(std::shared_ptr<mcp::TransportSink> sink) override {
        bool endedAlready = false;
        {
            std::lock_guard guard(mutex_);
            if (sink_ || sinkClosed_) {
                return;
            }
            sink_ = sink;
            endedAlready = removed_;
            if (endedAlready) {
                sinkClosed_ = true;
                sink_.reset();
            }
        }
        if (endedAlready) {
            sink->closed();
        }
    }

    void send(const mcp::OutgoingMessage& message) override {
        sendLine(message.text);
        if (holding()) {
            postDelivery();
        }
    }

    /// Writes `text` and a newline (unless it ends in one) without blocking; what the peer does not take now
    /// is queued for the strand. A queue over its bound stops the reading of the peer's requests.
    void sendLine(std::string_view text) {
        const bool terminated = !text.empty() && text.back() == '\n';
        std::unique_lock guard(mutex_);
        if (removed_ || closing_ || gone_) {
            throw mcp::MCPError::internalError("transport closed");
        }
        std::size_t written = 0;
        const std::size_t total = text.size() + (terminated ? 0 : 1);
        if (outbox_.empty()) {
            iovec parts[2] = {{const_cast<char*>(text.data()), text.size()},
                              {const_cast<char*>("\n"), terminated ? 0u : 1u}};
            msghdr header{};
            header.msg_iov = parts;
            header.msg_iovlen = 2;
            for (;;) {
                const ssize_t n = ::sendmsg(fd_, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n >= 0) {
                    written = static_cast<std::size_t>(n);
                    break;
                }
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    break;
                }
                const int error = errno;
                gone_ = true;
                postLocked(&SocketConnection::peerGone);
                guard.unlock();
                throw mcp::MCPError::internalError("socket write failed: errno " + std::to_string(error));
            }
            if (written == total) {
                return;
            }
        }
        if (outbox_.empty() || written > 0) {
            waitingSince_ = Clock::now();
        }
        std::string rest;
        rest.reserve(total - written);
        if (written < text.size()) {
            rest.append(text.substr(written));
        }
        if (!terminated) {
            rest.push_back('\n');
        }
        unsent_ += rest.size();
        outbox_.push_back(std::move(rest));
        if (unsent_ > queuedLimit_) {
            readPaused_ = true;
        }
        if (!writing_) {
            writing_ = true;
            postLocked(&SocketConnection::flush);
        }
    }

    void disconnect() override {
        std::lock_guard guard(mutex_);
        if (closing_ || removed_) {
            return;
        }
        closing_ = true;
        postLocked(&SocketConnection::finish);
    }

    /// Asks the strand, once until it runs, to deliver the input it holds.
    void postDelivery() {
        if (!deliveryPosted_.exchange(true)) {
            std::lock_guard guard(mutex_);
            postLocked(&SocketConnection::deliver);
        }
    }

    // The strand's side.

    /// Opens the connection's session and starts reading.
    void begin(const std::string& fdText) {
        const auto core = core_.lock();
        if (!core || isRemoved()) {
            return;
        }
        const Logger log = core->logger;
        SessionHost::Callbacks callbacks;
        callbacks.opened = [self = shared_from_this(), log, fdText](std::int64_t id) {
            self->sessionID = id;
            log.info("bridge connected", {{"fd", fdText}, {"session", std::to_string(id)}});
        };
        callbacks.ended = [log, fdText](std::int64_t id) {
            log.info("bridge disconnected", {{"fd", fdText}, {"session", std::to_string(id)}});
        };
        try {
            core->host->open(shared_from_this(), Session::Via::socket(), std::move(callbacks));
        } catch (const std::exception& error) {
            log.error("session failed", {{"error", error.what()}});
            remove();
            if (sessionID != 0) {
                log.info("bridge disconnected", {{"fd", fdText}, {"session", std::to_string(sessionID)}});
            }
            return;
        }
        startRead();
    }

    /// Waits for the peer's next bytes, unless reading is paused or over.
    void startRead() {
        if (reading_ || !readOpen_ || isRemoved()) {
            return;
        }
        if (!takesRequests() || holding()) {
            watchForHangUp();
            return;
        }
        reading_ = true;
        socket_->async_wait(
            local::socket::wait_read,
            [self = shared_from_this()](boost::system::error_code ec) { self->readable(ec); });
    }

    void readable(boost::system::error_code ec) {
        reading_ = false;
        if (ec == net::error::operation_aborted || isRemoved()) {
            return;
        }
        const auto core = core_.lock();
        if (!core) {
            return;
        }
        if (ec) {
            peerGone();
            return;
        }
        if (!takesRequests() || holding()) {
            // Paused meanwhile: the bytes wait in the kernel.
            watchForHangUp();
            return;
        }
        const ssize_t n = readInto(core->buffer);
        if (n == -EAGAIN || n == -EWOULDBLOCK) {
            startRead();
            return;
        }
        if (n < 0) {
            peerGone();
            return;
        }
        if (n == 0) {
            inputEnded = true;
            readOpen_ = false;
            watchForHangUp();
        } else {
            input.append(core->buffer.data(), static_cast<std::size_t>(n));
        }
        deliver();
    }

    /// While nothing is read, notices a peer that shut both directions (or a socket that failed).
    void watchForHangUp() {
        if (watching_ || isRemoved()) {
            return;
        }
        watching_ = true;
        socket_->async_wait(local::socket::wait_error,
                            [self = shared_from_this()](boost::system::error_code ec) { self->hungUp(ec); });
    }

    void hungUp(boost::system::error_code ec) {
        watching_ = false;
        if (ec == net::error::operation_aborted || isRemoved()) {
            return;
        }
        if (reading_) {
            return; // the read that waits sees the end
        }
        // Both directions are shut: nobody will read an answer any more.
        peerGone();
    }

    void deliver() {
        deliveryPosted_ = false;
        if (isRemoved()) {
            return;
        }
        const auto core = core_.lock();
        if (!core) {
            return;
        }
        const SocketServer::Limits& limits = core->limits;
        const Logger& logger = core->logger;
        const std::shared_ptr<mcp::TransportSink> sink = this->sink();
        // One line at a time, so that a session stops taking requests as soon as it has too much to answer.
        while (inputOffset < input.size()) {
            if (!takesRequests() || (sink && sink->unsettledRequests() >= limits.unsettledRequests)) {
                input.erase(0, inputOffset);
                inputOffset = 0;
                setHolding(true);
                return;
            }
            const std::size_t newline = input.find('\n', inputOffset);
            const std::size_t end = newline == std::string::npos ? input.size() : newline + 1;
            const std::string_view bytes = std::string_view(input).substr(inputOffset, end - inputOffset);
            inputOffset = end;
            const bool fits = framer.feed(bytes, [&](std::string_view line) {
                if (!sink || isRemoved()) {
                    return;
                }
                try {
                    sink->receive(std::string(line));
                } catch (const std::exception& error) {
                    logger.error("message not handled",
                                 {{"session", std::to_string(sessionID)}, {"error", error.what()}});
                } catch (...) {
                    logger.error("message not handled", {{"session", std::to_string(sessionID)}});
                }
            });
            if (!fits && !isRemoved()) {
                logger.error(
                    "message too long; closing the connection",
                    {{"session", std::to_string(sessionID)}, {"limit", std::to_string(limits.lineBytes)}});
                input.clear();
                inputOffset = 0;
                try {
                    sendLine(mcp::LineFramer::overflowReply(limits.lineBytes));
                } catch (...) {
                    // Gone already.
                }
                readOpen_ = false;
                watchForHangUp();
                tellClosed();
                disconnect();
                return;
            }
            if (isRemoved()) {
                return;
            }
        }
        input.clear();
        inputOffset = 0;
        if (holding()) {
            setHolding(false);
        }
        if (inputEnded) {
            tellClosed();
            return;
        }
        startRead();
    }

    /// Hands what is queued to the kernel, as much as it takes once the socket can be written.
    void flush() {
        std::lock_guard guard(mutex_);
        if (removed_) {
            return;
        }
        if (outbox_.empty()) {
            writing_ = false;
            return;
        }
        std::vector<net::const_buffer> buffers;
        buffers.reserve(std::min(outbox_.size(), writeBatch));
        for (const std::string& line : outbox_) {
            if (buffers.size() == writeBatch) {
                break;
            }
            buffers.push_back(buffers.empty() ? net::buffer(line) + headOffset_ : net::buffer(line));
        }
        socket_->async_write_some(buffers,
                                  [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                                      self->written(ec, n);
                                  });
    }

    void written(boost::system::error_code ec, std::size_t n) {
        bool closeNow = false;
        bool resume = false;
        bool held = false;
        {
            std::lock_guard guard(mutex_);
            if (removed_ || ec == net::error::operation_aborted) {
                return;
            }
            if (ec) {
                gone_ = true;
            } else {
                if (n > 0) {
                    waitingSince_ = Clock::now();
                }
                unsent_ -= n;
                while (n > 0) {
                    const std::size_t left = outbox_.front().size() - headOffset_;
                    if (n < left) {
                        headOffset_ += n;
                        break;
                    }
                    n -= left;
                    outbox_.pop_front();
                    headOffset_ = 0;
                }
                if (readPaused_ && unsent_ <= queuedLimit_ / 2) {
                    readPaused_ = false;
                    resume = true;
                }
                if (outbox_.empty()) {
                    writing_ = false;
                    closeNow = closing_;
                }
                held = holding_;
            }
        }
        if (ec) {
            peerGone();
            return;
        }
        if (closeNow) {
            remove();
            return;
        }
        if (writing()) {
            flush();
        }
        if (held) {
            deliver();
        } else if (resume) {
            startRead();
        }
    }

    /// The session disconnected: the connection goes once its queue is written.
    void finish() {
        if (isRemoved()) {
            return;
        }
        std::unique_lock guard(mutex_);
        if (!outbox_.empty()) {
            return; // `written` removes it once the queue is out
        }
        guard.unlock();
        remove();
    }

    /// The peer is gone: its session is abandoned (queued work dropped unrun), then the connection closed.
    void peerGone() {
        if (isRemoved()) {
            return;
        }
        {
            std::lock_guard guard(mutex_);
            gone_ = true;
        }
        // The session stops before the connection counts as gone, so that no queued call of a peer that is
        // already counted gone can still start.
        if (sessionID != 0) {
            if (const auto core = core_.lock()) {
                core->host->close(sessionID);
            }
        }
        remove();
    }

    /// Closes the socket, lets go of everything of the loop's, and tells the session once.
    void remove() {
        {
            std::lock_guard guard(mutex_);
            if (removed_) {
                return;
            }
            removed_ = true;
            boost::system::error_code ignored;
            socket_->close(ignored);
            socket_.reset();
            fd_ = -1;
            outbox_.clear();
            unsent_ = 0;
            strand_.reset();
        }
        if (const auto core = core_.lock()) {
            net::post(core->strand, [core, key = key_] { core->forget(key); });
        }
        tellClosed();
    }

    /// A peer that took nothing for the stall time is closed; held input is tried again, as requests settled
    /// without an answer (cancelled ones) free room without a send that would say so.
    void checkStall(Clock::time_point now) {
        const auto core = core_.lock();
        if (!core || isRemoved()) {
            return;
        }
        std::optional<Clock::time_point> since;
        std::size_t waiting = 0;
        {
            std::lock_guard guard(mutex_);
            if (!outbox_.empty()) {
                since = waitingSince_;
                waiting = unsent_;
            }
        }
        if (since && now - *since >= core->limits.stallTimeout) {
            core->logger.error("session closed: its peer took no answer for too long",
                               {{"session", std::to_string(sessionID)},
                                {"waiting", std::to_string(waiting) + " bytes"},
                                {"limit", std::to_string(core->limits.stallTimeout.count()) + " ms"}});
            peerGone();
        } else if (holding()) {
            deliver();
        }
    }

    /// Runs `work` on the connection's strand; nothing once it is closed.
    void post(void (SocketConnection::*work)()) {
        std::lock_guard guard(mutex_);
        postLocked(work);
    }

    bool isRemoved() const {
        std::lock_guard guard(mutex_);
        return removed_;
    }

    std::int64_t sessionID = 0;
    mcp::LineFramer framer;
    // Strand only: bytes read and not yet framed (from `inputOffset` on), and whether the peer ended.
    std::string input;
    std::size_t inputOffset = 0;
    bool inputEnded = false;

private:
    /// Mutex held.
    void postLocked(void (SocketConnection::*work)()) {
        if (strand_) {
            net::post(*strand_, [self = shared_from_this(), work] { (self.get()->*work)(); });
        }
    }

    /// Reads once; bytes read, 0 at the end of input, -errno on failure (-EAGAIN when nothing is there).
    ssize_t readInto(std::vector<char>& buffer) {
        for (;;) {
            const ssize_t n = ::read(socket_->native_handle(), buffer.data(), buffer.size());
            if (n >= 0) {
                return n;
            }
            if (errno != EINTR) {
                return -errno;
            }
        }
    }

    /// Whether the queue is under its bound, so that more requests may be taken.
    bool takesRequests() const {
        std::lock_guard guard(mutex_);
        return !readPaused_;
    }

    /// Input is held back (queue over its bound or too many requests unanswered): nothing more is read until
    /// what is held has been delivered.
    void setHolding(bool holding) {
        {
            std::lock_guard guard(mutex_);
            holding_ = holding;
        }
        if (holding) {
            watchForHangUp();
        }
    }
    bool holding() const {
        std::lock_guard guard(mutex_);
        return holding_;
    }
    bool writing() const {
        std::lock_guard guard(mutex_);
        return writing_ && !removed_;
    }

    /// Tells the session once that nothing more arrives.
    void tellClosed() {
        std::shared_ptr<mcp::TransportSink> sink;
        {
            std::lock_guard guard(mutex_);
            if (sinkClosed_) {
                return;
            }
            sinkClosed_ = true;
            sink = std::move(sink_);
        }
        if (sink) {
            sink->closed();
        }
    }

    std::shared_ptr<mcp::TransportSink> sink() const {
        std::lock_guard guard(mutex_);
        return sinkClosed_ ? nullptr : sink_;
    }

    const std::weak_ptr<SocketServer::Core> core_;
    const std::uint64_t key_;
    const std::size_t queuedLimit_;
    std::atomic<bool> deliveryPosted_{false};

    mutable std::mutex mutex_;
    /// The socket's descriptor for senders on other threads; -1 once closed.
    int fd_;
    /// Reset (with the strand) when the connection is removed, so nothing of the loop outlives it.
    std::optional<local::socket> socket_;
    std::optional<Strand> strand_;
    std::deque<std::string> outbox_;
    std::size_t headOffset_ = 0;
    std::size_t unsent_ = 0;
    /// A write of the queue is under way on the strand.
    bool writing_ = false;
    /// The queue is over its bound: requests wait unread until it drains to half.
    bool readPaused_ = false;
    bool holding_ = false;
    Clock::time_point waitingSince_{};
    std::shared_ptr<mcp::TransportSink> sink_;
    bool sinkClosed_ = false;
    bool closing_ = false;
    bool gone_ = false;
    bool removed_ = false;

    // Strand only.
    bool reading_ = false;
    bool watching_ = false;
    bool readOpen_ = true;

public:
    /// The strand, for the server's stop; nothing once removed.
    std::optional<Strand> strand() const {
        std::lock_guard guard(mutex_);
        return strand_;
    }
};

void SocketServer::Core::prepare() {
    createFolder(std::filesystem::path(path).parent_path());
    // One instance per socket: the lock beside it, held while this server lives.
    const std::string lockPath = path + ".lock";
    lock.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
    if (!lock) {
        throw SocketServerError::systemCall("open " + lockPath, errno);
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            throw SocketServerError::alreadyRunning(path, recordedOwner(lock.get()));
        }
        throw SocketServerError::systemCall("flock " + lockPath, errno);
    }
    // The holder's process id, so that a second instance can say which process owns the socket.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock.get(), 0) != 0 || ::pwrite(lock.get(), pid.data(), pid.size(), 0) < 0) {
        logger.error("socket lock holds no process id",
                     {{"path", lockPath}, {"error", std::to_string(errno)}});
    }
    bound = bind();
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
    if (::listen(fd.get(), SOMAXCONN) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw SocketServerError::systemCall("listen", error);
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        boundDevice = info.st_dev;
        boundInode = info.st_ino;
    }
    return fd;
}

void SocketServer::Core::begin() {
    retryTimer.emplace(io);
    pathTimer.emplace(io);
    stallTimer.emplace(io);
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
    if (!acceptPaused) {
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
    for (;;) {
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
                // One line for a run of failures: descriptor exhaustion can last a while.
                if (!retrying) {
                    logger.error("accept failed; retrying", {{"errno", std::to_string(error)}});
                    retrying = true;
                }
                scheduleRetry();
                return;
            }
            logger.error("accept failed", {{"errno", std::to_string(error)}});
            waitForPeers();
            return;
        }
        retrying = false;
        serve(std::move(fd));
    }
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
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        logger.error("peer refused", {{"fd", std::to_string(fd.get())},
                                      {"uid", std::to_string(peer.uid)},
                                      {"pid", std::to_string(peer.pid)}});
        return;
    }
    const std::string fdText = std::to_string(fd.get());
    Strand connectionStrand = net::make_strand(io);
    local::socket socket(connectionStrand);
    boost::system::error_code ec;
    socket.assign(local(), fd.get(), ec);
    if (ec) {
        logger.error("session failed", {{"error", "the connection cannot be served: " + ec.message()}});
        return;
    }
    fd.release();
    const std::uint64_t key = nextKey++;
    auto connection = std::make_shared<SocketConnection>(
        weak_from_this(), std::move(socket), key, connectionStrand, limits.queuedBytes, limits.lineBytes);
    connections.emplace(key, connection);
    ++connectionCount;
    net::post(connectionStrand, [connection, fdText] { connection->begin(fdText); });
}

void SocketServer::Core::forget(std::uint64_t key) {
    if (connections.erase(key) > 0) {
        --connectionCount;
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
    const auto now = Clock::now();
    for (const auto& [key, connection] : connections) {
        if (const auto connectionStrand = connection->strand()) {
            net::post(*connectionStrand, [connection, now] { connection->checkStall(now); });
        }
    }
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
    listening = false;
    ++acceptorGeneration;
    if (acceptor) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
        acceptor.reset();
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && info.st_dev == boundDevice && info.st_ino == boundInode) {
            ::unlink(path.c_str());
        }
    }
    // The next instance may start at once, whatever handlers still hold this state.
    lock.reset();
    retryTimer.reset();
    pathTimer.reset();
    stallTimer.reset();
    std::vector<std::shared_ptr<SocketConnection>> open;
    open.reserve(connections.size());
    for (const auto& [key, connection] : connections) {
        open.push_back(connection);
    }
    connections.clear();
    connectionCount = 0;
    return open;
}

SocketServer::SocketServer(std::string socketPath, Logger logger, std::shared_ptr<SessionHost> host,
                           std::shared_ptr<platform::EventLoop> loop)
    : socketPath_(std::move(socketPath))
    , logger_(std::move(logger))
    , host_(std::move(host))
    , loop_(std::move(loop)) {
    if (!loop_) {
        loop_ = std::make_shared<platform::EventLoop>("quorvel.socket");
        ownsLoop_ = true;
    }
}

SocketServer::~SocketServer() {
    stop();
}

void SocketServer::start() {
    if (core_) {
        return; // listening already
    }
    auto core = std::make_shared<Core>(socketPath_, logger_, host_, limits_, acceptRetryDelay_,
                                       pathCheckInterval_, listening_, loop_->context());
    core->prepare();
    listening_ = true;
    logger_.info("listening", {{"path", socketPath_}});
    try {
        loop_->start();
        loop_->runAndWait(core->strand, [&core] { core->begin(); });
    } catch (...) {
        loop_->runAndWait(core->strand, [&core] { core->closeListener(); });
        if (ownsLoop_) {
            loop_->stop();
        }
        throw;
    }
    core_ = std::move(core);
}

void SocketServer::stop() {
    if (!core_) {
        return;
    }
    const std::shared_ptr<Core> core = std::move(core_);
    std::vector<std::shared_ptr<SocketConnection>> open;
    loop_->runAndWait(core->strand, [&] { open = core->closeListener(); });
    for (const auto& connection : open) {
        if (const auto connectionStrand = connection->strand()) {
            loop_->runAndWait(*connectionStrand, [&connection] { connection->remove(); });
        }
    }
    if (ownsLoop_) {
        loop_->stop();
    }
}

std::size_t SocketServer::connectionCount() const {
    return core_ ? core_->connectionCount.load() : 0;
}

} // namespace quorvel
