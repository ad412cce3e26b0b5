#include "QuorvelApp/Socket/SocketServer.h"

#include "MCP/JsonRpc/MCPError.h"
#include "MCP/Transport/LineFramer.h"
#include "MCP/Transport/Transport.h"
#include "Platform/System/UniqueFd.h"
#include "Platform/Threads/ThreadName.h"
#include "QuorvelApp/Socket/SocketServerError.h"
#include "QuorvelApp/Stack/SessionHost.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/epoll.h>
#include <sys/eventfd.h>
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

using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

/// Largest socket path in bytes: the address holds the path and its terminating NUL.
constexpr std::size_t maxPathBytes = sizeof(sockaddr_un{}.sun_path) - 1;
constexpr std::size_t readBlock = 64 * 1024;
constexpr std::uint64_t listenerKey = 0;
constexpr std::uint64_t wakeKey = 1;

sockaddr_un makeAddress(const std::string& path) {
    if (path.size() > maxPathBytes) {
        throw SocketServerError::pathTooLong(path);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

[[noreturn]] void folderFailure(const std::filesystem::path& folder, int error) {
    throw std::filesystem::filesystem_error("could not create the socket's folder", folder,
                                            std::error_code(error, std::generic_category()));
}

/// Creates the missing folders of `folder`, each with mode 0700; existing folders keep their mode. Something
/// that is not a folder in the way is a failure to create the folder.
void createFolder(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            folderFailure(folder, ENOTDIR);
        }
        return;
    }
    createFolder(folder.parent_path());
    // Made 0700 from the start (the umask can only take bits away), and set exactly in case it did.
    if (::mkdir(folder.c_str(), S_IRWXU) != 0) {
        if (errno == EEXIST) {
            return; // made meanwhile by someone else: an existing folder keeps its mode
        }
        folderFailure(folder, errno);
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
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

/// The loop's state, shared with the connections (which post work to it) and its thread.
struct SocketServer::Loop : std::enable_shared_from_this<SocketServer::Loop> {
    Loop(std::string path, Logger logger, std::shared_ptr<SessionHost> host, Limits limits,
         std::chrono::milliseconds acceptRetryDelay, std::chrono::milliseconds pathCheckInterval,
         std::atomic<bool>& listening)
        : path(std::move(path))
        , logger(std::move(logger))
        , host(std::move(host))
        , limits(limits)
        , acceptRetryDelay(acceptRetryDelay)
        , pathCheckInterval(pathCheckInterval)
        , listening(listening) {}

    const std::string path;
    const Logger logger;
    const std::shared_ptr<SessionHost> host;
    const Limits limits;
    const std::chrono::milliseconds acceptRetryDelay;
    const std::chrono::milliseconds pathCheckInterval;
    std::atomic<bool>& listening;

    UniqueFd epoll;
    UniqueFd wake;
    UniqueFd listener;
    UniqueFd lock;
    dev_t boundDevice = 0;
    ino_t boundInode = 0;

    std::mutex commandsMutex;
    std::vector<std::function<void()>> commands;
    bool stopRequested = false;

    // Loop thread only.
    std::unordered_map<std::uint64_t, std::shared_ptr<SocketConnection>> connections;
    std::uint64_t nextKey = 2;
    bool acceptPaused = false;
    bool retrying = false;
    Clock::time_point resumeAcceptAt{};
    Clock::time_point nextPathCheck{};
    Clock::time_point nextStallCheck{};
    bool rebindFailureLogged = false;
    std::vector<char> buffer = std::vector<char>(readBlock);
    std::atomic<std::size_t> connectionCount{0};

    void prepare();
    void bind();
    void run();
    void post(std::function<void()> work);
    void acceptAll();
    void serve(UniqueFd fd);
    void handle(const std::shared_ptr<SocketConnection>& connection, std::uint32_t events);
    void readFrom(const std::shared_ptr<SocketConnection>& connection);
    void deliver(const std::shared_ptr<SocketConnection>& connection);
    void flush(const std::shared_ptr<SocketConnection>& connection);
    void finish(const std::shared_ptr<SocketConnection>& connection);
    void peerGone(const std::shared_ptr<SocketConnection>& connection);
    void remove(const std::shared_ptr<SocketConnection>& connection);
    void checkPath();
    void checkPeers(Clock::time_point now);
    Clock::duration stallCheckInterval() const;
    void shutdown();
    int timeoutMilliseconds() const;
};

/// One accepted connection, and the MCP transport of its session.
class SocketConnection final : public mcp::Transport, public std::enable_shared_from_this<SocketConnection> {
public:
    SocketConnection(std::weak_ptr<SocketServer::Loop> loop, UniqueFd fd, std::uint64_t key, int epoll,
                     std::size_t queuedLimit, std::size_t lineLimit)
        : framer(lineLimit)
        , loop_(std::move(loop))
        , key_(key)
        , epoll_(epoll)
        , queuedLimit_(queuedLimit)
        , fd_(std::move(fd))
        , rawFD(fd_.get()) {}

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
    /// is queued for the loop. A queue over its bound stops the reading of the peer's requests.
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
                const ssize_t n = ::sendmsg(fd_.get(), &header, MSG_NOSIGNAL | MSG_DONTWAIT);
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
                guard.unlock();
                reportGone();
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
        updateInterestLocked();
    }

    /// Whether the queue is under its bound, so that more requests may be taken.
    bool takesRequests() const {
        std::lock_guard guard(mutex_);
        return !readPaused_;
    }

    /// Input is held back (queue over its bound or too many requests unanswered): the descriptor is not
    /// read until the loop has delivered what it holds.
    void setHolding(bool holding) {
        std::lock_guard guard(mutex_);
        holding_ = holding;
        updateInterestLocked();
    }
    bool holding() const {
        std::lock_guard guard(mutex_);
        return holding_;
    }

    /// Asks the loop, once until it runs, to deliver the input it holds.
    void postDelivery() {
        if (!deliveryPosted.exchange(true)) {
            post([](SocketServer::Loop& loop, const std::shared_ptr<SocketConnection>& self) {
                loop.deliver(self);
            });
        }
    }

    void disconnect() override {
        {
            std::lock_guard guard(mutex_);
            if (closing_ || removed_) {
                return;
            }
            closing_ = true;
        }
        post([](SocketServer::Loop& loop, const std::shared_ptr<SocketConnection>& self) {
            loop.finish(self);
        });
    }

    // The loop's side. The descriptor changes only on the loop thread, under the mutex.

    /// Reads once; bytes read, 0 at the end of input, -errno on failure (-EAGAIN when nothing is there).
    ssize_t readInto(std::vector<char>& buffer) {
        for (;;) {
            const ssize_t n = ::read(rawFD, buffer.data(), buffer.size());
            if (n >= 0) {
                return n;
            }
            if (errno != EINTR) {
                return -errno;
            }
        }
    }

    enum class Flushed { done, more, gone };
    Flushed flushOutbox() {
        std::lock_guard guard(mutex_);
        while (!outbox_.empty()) {
            const std::string& head = outbox_.front();
            const ssize_t n = ::send(fd_.get(), head.data() + headOffset_, head.size() - headOffset_,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    return Flushed::more;
                }
                gone_ = true;
                return Flushed::gone;
            }
            if (n > 0) {
                waitingSince_ = Clock::now();
            }
            headOffset_ += static_cast<std::size_t>(n);
            unsent_ -= static_cast<std::size_t>(n);
            if (headOffset_ == head.size()) {
                outbox_.pop_front();
                headOffset_ = 0;
            }
            if (readPaused_ && unsent_ <= queuedLimit_ / 2) {
                readPaused_ = false;
                updateInterestLocked();
            }
        }
        updateInterestLocked();
        return Flushed::done;
    }

    /// Since when answers have waited without the peer taking any; nothing when none waits.
    std::optional<Clock::time_point> waitingSince() const {
        std::lock_guard guard(mutex_);
        if (outbox_.empty() || removed_) {
            return std::nullopt;
        }
        return waitingSince_;
    }

    std::size_t queuedBytes() const {
        std::lock_guard guard(mutex_);
        return unsent_;
    }

    bool closing() const {
        std::lock_guard guard(mutex_);
        return closing_;
    }
    bool outboxEmpty() const {
        std::lock_guard guard(mutex_);
        return outbox_.empty();
    }
    bool isRemoved() const {
        std::lock_guard guard(mutex_);
        return removed_;
    }
    bool readOpen() const { return readOpen_; }

    void endReading() {
        std::lock_guard guard(mutex_);
        readOpen_ = false;
        updateInterestLocked();
    }

    /// Marks the connection gone and closed for writing.
    void markGone() {
        std::lock_guard guard(mutex_);
        gone_ = true;
    }

    /// Takes the descriptor out of the loop and closes it.
    void close() {
        std::lock_guard guard(mutex_);
        if (removed_) {
            return;
        }
        removed_ = true;
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd_.get(), nullptr);
        fd_.reset();
        outbox_.clear();
        unsent_ = 0;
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

    std::uint64_t key() const { return key_; }

    std::int64_t sessionID = 0;
    mcp::LineFramer framer;
    // Loop thread only: bytes read and not yet framed (from `inputOffset` on), and whether the peer ended.
    std::string input;
    std::size_t inputOffset = 0;
    bool inputEnded = false;
    std::atomic<bool> deliveryPosted{false};

private:
    /// The events the loop waits for now. Mutex held.
    void updateInterestLocked() {
        if (removed_) {
            return;
        }
        epoll_event event{};
        event.events = (readOpen_ && !readPaused_ && !holding_ ? EPOLLIN | EPOLLRDHUP : 0u) |
                       (outbox_.empty() ? 0u : EPOLLOUT);
        event.data.u64 = key_;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd_.get(), &event);
    }

    void reportGone() {
        post([](SocketServer::Loop& loop, const std::shared_ptr<SocketConnection>& self) {
            loop.peerGone(self);
        });
    }

    void post(void (*work)(SocketServer::Loop&, const std::shared_ptr<SocketConnection>&)) {
        if (const auto loop = loop_.lock()) {
            loop->post([weakLoop = loop_, self = shared_from_this(), work] {
                if (const auto held = weakLoop.lock()) {
                    work(*held, self);
                }
            });
        }
    }

    const std::weak_ptr<SocketServer::Loop> loop_;
    const std::uint64_t key_;
    const int epoll_;
    const std::size_t queuedLimit_;

    mutable std::mutex mutex_;
    UniqueFd fd_;
    std::deque<std::string> outbox_;
    std::size_t headOffset_ = 0;
    std::size_t unsent_ = 0;
    /// The queue is over its bound: requests wait unread until it drains to half.
    bool readPaused_ = false;
    bool holding_ = false;
    Clock::time_point waitingSince_{};
    std::shared_ptr<mcp::TransportSink> sink_;
    bool sinkClosed_ = false;
    bool closing_ = false;
    bool gone_ = false;
    bool removed_ = false;
    bool readOpen_ = true; // written under the mutex by the loop thread, read there without it

public:
    /// The descriptor as the loop reads it; valid until close().
    const int rawFD;
};

void SocketServer::Loop::post(std::function<void()> work) {
    {
        std::lock_guard guard(commandsMutex);
        commands.push_back(std::move(work));
    }
    const std::uint64_t one = 1;
    (void)::write(wake.get(), &one, sizeof one);
}

void SocketServer::Loop::prepare() {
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
    bind();
    epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll) {
        throw SocketServerError::systemCall("epoll_create1", errno);
    }
    wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        throw SocketServerError::systemCall("eventfd", errno);
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = wakeKey;
    ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wake.get(), &event);
    event.data.u64 = listenerKey;
    ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, listener.get(), &event);
}

void SocketServer::Loop::bind() {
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
    listener = std::move(fd);
}

int SocketServer::Loop::timeoutMilliseconds() const {
    const auto now = Clock::now();
    Clock::time_point next = std::min(nextPathCheck, nextStallCheck);
    if (acceptPaused && resumeAcceptAt < next) {
        next = resumeAcceptAt;
    }
    if (next <= now) {
        return 0;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

void SocketServer::Loop::run() {
    platform::setCurrentThreadName("quorvel.socket");
    nextPathCheck = Clock::now() + pathCheckInterval;
    nextStallCheck = Clock::now() + stallCheckInterval();
    std::vector<epoll_event> events(64);
    for (;;) {
        const int count =
            ::epoll_wait(epoll.get(), events.data(), static_cast<int>(events.size()), timeoutMilliseconds());
        for (int index = 0; index < count; ++index) {
            const std::uint64_t key = events[static_cast<std::size_t>(index)].data.u64;
            const std::uint32_t flags = events[static_cast<std::size_t>(index)].events;
            if (key == wakeKey) {
                std::uint64_t value = 0;
                (void)::read(wake.get(), &value, sizeof value);
            } else if (key == listenerKey) {
                acceptAll();
            } else if (const auto found = connections.find(key); found != connections.end()) {
                const std::shared_ptr<SocketConnection> connection = found->second;
                handle(connection, flags);
            }
        }
        std::vector<std::function<void()>> work;
        {
            std::lock_guard guard(commandsMutex);
            work.swap(commands);
        }
        for (auto& item : work) {
            item();
        }
        {
            std::lock_guard guard(commandsMutex);
            if (stopRequested) {
                break;
            }
        }
        const auto now = Clock::now();
        if (acceptPaused && now >= resumeAcceptAt) {
            acceptPaused = false;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = listenerKey;
            ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, listener.get(), &event);
        }
        if (now >= nextPathCheck) {
            checkPath();
            nextPathCheck = now + pathCheckInterval;
        }
        if (now >= nextStallCheck) {
            checkPeers(now);
            nextStallCheck = now + stallCheckInterval();
        }
    }
    shutdown();
}

Clock::duration SocketServer::Loop::stallCheckInterval() const {
    const Clock::duration quarter = std::chrono::duration_cast<Clock::duration>(limits.stallTimeout) / 4;
    return std::clamp<Clock::duration>(quarter, std::chrono::milliseconds(1), std::chrono::seconds(1));
}

void SocketServer::Loop::checkPeers(Clock::time_point now) {
    std::vector<std::shared_ptr<SocketConnection>> stalled;
    std::vector<std::shared_ptr<SocketConnection>> holding;
    for (const auto& [key, connection] : connections) {
        const std::optional<Clock::time_point> since = connection->waitingSince();
        if (since && now - *since >= limits.stallTimeout) {
            stalled.push_back(connection);
        } else if (connection->holding()) {
            holding.push_back(connection);
        }
    }
    // Requests settled without an answer (cancelled ones) free room without a send that would say so.
    for (const auto& connection : holding) {
        deliver(connection);
    }
    for (const auto& connection : stalled) {
        logger.error("session closed: its peer took no answer for too long",
                     {{"session", std::to_string(connection->sessionID)},
                      {"waiting", std::to_string(connection->queuedBytes()) + " bytes"},
                      {"limit", std::to_string(limits.stallTimeout.count()) + " ms"}});
        peerGone(connection);
    }
}

void SocketServer::Loop::acceptAll() {
    for (;;) {
        UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            if (error == EAGAIN || error == EWOULDBLOCK) {
                return;
            }
            if (isTransientAcceptError(error)) {
                // One line for a run of failures: descriptor exhaustion can last a while.
                if (!retrying) {
                    logger.error("accept failed; retrying", {{"errno", std::to_string(error)}});
                    retrying = true;
                }
                acceptPaused = true;
                resumeAcceptAt = Clock::now() + acceptRetryDelay;
                ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, listener.get(), nullptr);
                return;
            }
            logger.error("accept failed", {{"errno", std::to_string(error)}});
            return;
        }
        retrying = false;
        serve(std::move(fd));
    }
}

void SocketServer::Loop::serve(UniqueFd fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        logger.error("peer refused", {{"fd", std::to_string(fd.get())},
                                      {"uid", std::to_string(peer.uid)},
                                      {"pid", std::to_string(peer.pid)}});
        return;
    }
    const int number = fd.get();
    const std::uint64_t key = nextKey++;
    auto connection = std::make_shared<SocketConnection>(weak_from_this(), std::move(fd), key, epoll.get(),
                                                         limits.queuedBytes, limits.lineBytes);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = key;
    if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, number, &event) != 0) {
        logger.error("session failed", {{"error", "epoll_ctl failed: errno " + std::to_string(errno)}});
        return;
    }
    connections.emplace(key, connection);
    ++connectionCount;
    const Logger log = logger;
    const std::string fdText = std::to_string(number);
    SessionHost::Callbacks callbacks;
    callbacks.opened = [connection, log, fdText](std::int64_t id) {
        connection->sessionID = id;
        log.info("bridge connected", {{"fd", fdText}, {"session", std::to_string(id)}});
    };
    callbacks.ended = [log, fdText](std::int64_t id) {
        log.info("bridge disconnected", {{"fd", fdText}, {"session", std::to_string(id)}});
    };
    try {
        host->open(connection, Session::Via::socket(), std::move(callbacks));
    } catch (const std::exception& error) {
        logger.error("session failed", {{"error", error.what()}});
        remove(connection);
        if (connection->sessionID != 0) {
            logger.info("bridge disconnected",
                        {{"fd", fdText}, {"session", std::to_string(connection->sessionID)}});
        }
    }
}

void SocketServer::Loop::handle(const std::shared_ptr<SocketConnection>& connection, std::uint32_t events) {
    if ((events & EPOLLOUT) != 0) {
        flush(connection);
        if (connection->isRemoved()) {
            return;
        }
    }
    if ((events & (EPOLLIN | EPOLLRDHUP)) != 0 && connection->readOpen()) {
        readFrom(connection);
        return;
    }
    if ((events & (EPOLLHUP | EPOLLERR)) != 0) {
        // Both directions are shut: nobody will read an answer any more.
        peerGone(connection);
    }
}

void SocketServer::Loop::readFrom(const std::shared_ptr<SocketConnection>& connection) {
    const ssize_t n = connection->readInto(buffer);
    if (n == -EAGAIN || n == -EWOULDBLOCK) {
        return;
    }
    if (n < 0) {
        peerGone(connection);
        return;
    }
    if (n == 0) {
        connection->inputEnded = true;
        connection->endReading();
    } else {
        connection->input.append(buffer.data(), static_cast<std::size_t>(n));
    }
    deliver(connection);
}

void SocketServer::Loop::deliver(const std::shared_ptr<SocketConnection>& connection) {
    connection->deliveryPosted = false;
    if (connection->isRemoved()) {
        return;
    }
    const std::shared_ptr<mcp::TransportSink> sink = connection->sink();
    std::string& input = connection->input;
    // One line at a time, so that a session stops taking requests as soon as it has too much to answer.
    while (connection->inputOffset < input.size()) {
        if (!connection->takesRequests() || (sink && sink->unsettledRequests() >= limits.unsettledRequests)) {
            input.erase(0, connection->inputOffset);
            connection->inputOffset = 0;
            connection->setHolding(true);
            return;
        }
        const std::size_t newline = input.find('\n', connection->inputOffset);
        const std::size_t end = newline == std::string::npos ? input.size() : newline + 1;
        const std::string_view bytes =
            std::string_view(input).substr(connection->inputOffset, end - connection->inputOffset);
        connection->inputOffset = end;
        const bool fits = connection->framer.feed(bytes, [&](std::string_view line) {
            if (!sink || connection->isRemoved()) {
                return;
            }
            try {
                sink->receive(std::string(line));
            } catch (const std::exception& error) {
                logger.error("message not handled",
                             {{"session", std::to_string(connection->sessionID)}, {"error", error.what()}});
            } catch (...) {
                logger.error("message not handled", {{"session", std::to_string(connection->sessionID)}});
            }
        });
        if (!fits && !connection->isRemoved()) {
            logger.error("message too long; closing the connection",
                         {{"session", std::to_string(connection->sessionID)},
                          {"limit", std::to_string(limits.lineBytes)}});
            input.clear();
            connection->inputOffset = 0;
            try {
                connection->sendLine(mcp::LineFramer::overflowReply(limits.lineBytes));
            } catch (...) {
                // Gone already.
            }
            connection->endReading();
            connection->tellClosed();
            connection->disconnect();
            return;
        }
        if (connection->isRemoved()) {
            return;
        }
    }
    input.clear();
    connection->inputOffset = 0;
    if (connection->holding()) {
        connection->setHolding(false);
    }
    if (connection->inputEnded) {
        connection->tellClosed();
    }
}

void SocketServer::Loop::flush(const std::shared_ptr<SocketConnection>& connection) {
    switch (connection->flushOutbox()) {
    case SocketConnection::Flushed::gone:
        peerGone(connection);
        return;
    case SocketConnection::Flushed::done:
        if (connection->closing()) {
            remove(connection);
            return;
        }
        break;
    case SocketConnection::Flushed::more:
        break;
    }
    if (connection->holding()) {
        deliver(connection);
    }
}

void SocketServer::Loop::finish(const std::shared_ptr<SocketConnection>& connection) {
    if (connection->isRemoved()) {
        return;
    }
    if (connection->outboxEmpty()) {
        remove(connection);
    }
    // Otherwise the loop removes it once the queue is written.
}

void SocketServer::Loop::peerGone(const std::shared_ptr<SocketConnection>& connection) {
    if (connection->isRemoved()) {
        return;
    }
    connection->markGone();
    // The session stops before the connection counts as gone, so that no queued call of a peer that is
    // already counted gone can still start.
    if (connection->sessionID != 0) {
        host->abandon(connection->sessionID);
    }
    remove(connection);
}

void SocketServer::Loop::remove(const std::shared_ptr<SocketConnection>& connection) {
    connection->close();
    if (connections.erase(connection->key()) > 0) {
        --connectionCount;
    }
    connection->tellClosed();
}

void SocketServer::Loop::checkPath() {
    if (!listener) {
        return;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) {
        return;
    }
    // The socket file was removed while we listen: bind the path again so that bridges find us.
    UniqueFd previous = std::move(listener);
    try {
        bind();
    } catch (const std::exception& error) {
        listener = std::move(previous);
        if (!rebindFailureLogged) {
            logger.error("socket file removed and could not be bound again", {{"error", error.what()}});
            rebindFailureLogged = true;
        }
        return;
    }
    rebindFailureLogged = false;
    ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, previous.get(), nullptr);
    if (!acceptPaused) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = listenerKey;
        ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, listener.get(), &event);
    }
    logger.info("socket file was removed; listening again", {{"path", path}});
}

void SocketServer::Loop::shutdown() {
    listening = false;
    if (listener) {
        ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, listener.get(), nullptr);
        listener.reset();
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && info.st_dev == boundDevice && info.st_ino == boundInode) {
            ::unlink(path.c_str());
        }
    }
    std::vector<std::shared_ptr<SocketConnection>> open;
    open.reserve(connections.size());
    for (const auto& [key, connection] : connections) {
        open.push_back(connection);
    }
    for (const auto& connection : open) {
        remove(connection);
    }
    // Work posted meanwhile refers to connections that are closed now.
    std::lock_guard guard(commandsMutex);
    commands.clear();
}

SocketServer::SocketServer(std::string socketPath, Logger logger, std::shared_ptr<SessionHost> host)
    : socketPath_(std::move(socketPath))
    , logger_(std::move(logger))
    , host_(std::move(host)) {}

SocketServer::~SocketServer() {
    stop();
}

void SocketServer::start() {
    if (loop_) {
        return; // listening already
    }
    auto loop = std::make_shared<Loop>(socketPath_, logger_, host_, limits_, acceptRetryDelay_,
                                       pathCheckInterval_, listening_);
    loop->prepare();
    listening_ = true;
    logger_.info("listening", {{"path", socketPath_}});
    try {
        thread_ = std::thread([loop] { loop->run(); });
    } catch (...) {
        listening_ = false;
        loop->shutdown();
        throw;
    }
    loop_ = std::move(loop);
}

void SocketServer::stop() {
    if (!loop_) {
        return;
    }
    {
        std::lock_guard guard(loop_->commandsMutex);
        loop_->stopRequested = true;
    }
    loop_->post([] {});
    if (thread_.joinable()) {
        thread_.join();
    }
    loop_.reset();
}

std::size_t SocketServer::connectionCount() const {
    return loop_ ? loop_->connectionCount.load() : 0;
}

} // namespace quorvel
