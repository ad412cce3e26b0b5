#include "QuorvelApp/Socket/SocketServer.h"

#include "Platform/Threads/ThreadName.h"
#include "QuorvelApp/Socket/SocketServerError.h"
#include "QuorvelApp/Socket/UDSTransport.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel {
namespace {

/// Largest socket path in bytes: the address holds the path and its terminating NUL.
constexpr std::size_t maxPathBytes = sizeof(sockaddr_un{}.sun_path) - 1;

sockaddr_un makeAddress(const std::string& path) {
    if (path.size() > maxPathBytes) {
        throw SocketServerError::pathTooLong(path);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

/// Creates the missing folders of `folder`, each with mode 0700; existing folders keep their mode.
void createFolder(const std::filesystem::path& folder) {
    if (folder.empty() || std::filesystem::exists(folder)) {
        return;
    }
    createFolder(folder.parent_path());
    // Made 0700 from the start (the umask can only take bits away), and set exactly in case it did.
    if (::mkdir(folder.c_str(), S_IRWXU) != 0) {
        if (errno == EEXIST) {
            return; // made meanwhile by someone else: an existing folder keeps its mode
        }
        throw std::filesystem::filesystem_error("could not create the socket's folder", folder,
                                                std::error_code(errno, std::generic_category()));
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

bool isTransientAcceptError(int error) {
    return error == ECONNABORTED || error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM ||
           error == EPROTO || error == EPERM;
}

} // namespace

SocketServer::SocketServer(std::string socketPath, Logger logger, std::shared_ptr<SessionRegistry> sessions,
                           ServerFactory makeServer)
    : socketPath_(std::move(socketPath)), logger_(std::move(logger)), sessions_(std::move(sessions)),
      makeServer_(std::move(makeServer)) {}

SocketServer::~SocketServer() { stop(); }

std::string SocketServer::defaultSocketPath() {
    static const std::string path = [] {
        const char* home = std::getenv("HOME");
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        return BridgeProtocol::defaultSocketPath(home ? home : "",
                                                 dataHome ? std::optional<std::string_view>(dataHome) : std::nullopt);
    }();
    return path;
}

void SocketServer::start() {
    if (listenFD_ >= 0) {
        return; // listening already
    }
    createFolder(std::filesystem::path(socketPath_).parent_path());
    const int fd = bindSocket();
    if (::listen(fd, 8) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(socketPath_.c_str());
        throw SocketServerError::systemCall("listen", error);
    }
    listenFD_ = fd;
    stopping_ = false;
    logger_.info("listening", {{"path", socketPath_}});
    acceptThread_ = std::thread([this, fd] { acceptLoop(fd); });
}

int SocketServer::bindSocket() {
    enum class Attempt { bound, inUse };
    auto attempt = [&](int& fdOut) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            throw SocketServerError::systemCall("socket", errno);
        }
        sockaddr_un address;
        try {
            address = makeAddress(socketPath_);
        } catch (...) {
            ::close(fd);
            throw;
        }
        // The file is 0600 from the moment bind creates it: the socket's own mode and the umask both say so.
        ::fchmod(fd, S_IRUSR | S_IWUSR);
        const mode_t previousMask = ::umask(077);
        const int result = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int bindError = errno;
        ::umask(previousMask);
        if (result == 0) {
            if (::chmod(socketPath_.c_str(), S_IRUSR | S_IWUSR) != 0) {
                const int error = errno;
                ::close(fd);
                ::unlink(socketPath_.c_str());
                throw SocketServerError::systemCall("chmod", error);
            }
            fdOut = fd;
            return Attempt::bound;
        }
        ::close(fd);
        if (bindError == EADDRINUSE) {
            return Attempt::inUse;
        }
        throw SocketServerError::systemCall("bind", bindError);
    };

    int fd = -1;
    if (attempt(fd) == Attempt::bound) {
        return fd;
    }
    // Something is at the path. Only a socket nobody answers on is stale and may be replaced.
    struct stat info {};
    if (::lstat(socketPath_.c_str(), &info) == 0 && !S_ISSOCK(info.st_mode)) {
        throw SocketServerError::notASocket(socketPath_);
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        throw SocketServerError::systemCall("socket", errno);
    }
    sockaddr_un address;
    try {
        address = makeAddress(socketPath_);
    } catch (...) {
        ::close(probe);
        throw;
    }
    const bool alive = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    if (alive) {
        throw SocketServerError::alreadyRunning(socketPath_);
    }
    ::unlink(socketPath_.c_str());
    if (attempt(fd) == Attempt::bound) {
        return fd;
    }
    throw SocketServerError::systemCall("bind", EADDRINUSE);
}

void SocketServer::acceptLoop(int listenFD) {
    platform::setCurrentThreadName("quorvel.accept-loop");
    bool retrying = false;
    for (;;) {
        const int fd = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            if (!stopping_ && isTransientAcceptError(error)) {
                // One line for a run of failures: descriptor exhaustion can last a while.
                if (!retrying) {
                    logger_.error("accept failed; retrying", {{"errno", std::to_string(error)}});
                    retrying = true;
                }
                std::this_thread::sleep_for(acceptRetryDelay_);
                continue;
            }
            logger_.info("accept loop exiting", {{"errno", std::to_string(error)}});
            return;
        }
        retrying = false;
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
            logger_.error("peer refused",
                          {{"fd", std::to_string(fd)}, {"uid", std::to_string(peer.uid)}, {"pid", std::to_string(peer.pid)}});
            ::close(fd);
            continue;
        }
        const std::int64_t id = sessions_->opened(std::chrono::time_point_cast<std::chrono::microseconds>(
                                                      std::chrono::system_clock::now()),
                                                  Session::Via::socket());
        logger_.info("bridge connected", {{"fd", std::to_string(fd)}, {"session", std::to_string(id)}});
        try {
            serveConnection(fd, id);
        } catch (const std::system_error& error) {
            // No thread for the session (the process is out of threads): it ends here, and accepting goes on.
            logger_.error("session failed", {{"error", error.what()}});
            ::close(fd);
            sessions_->closed(id);
            logger_.info("bridge disconnected", {{"fd", std::to_string(fd)}, {"session", std::to_string(id)}});
        }
    }
}

void SocketServer::serveConnection(int fd, std::int64_t sessionID) {
    std::thread([fd, id = sessionID, sessions = sessions_, logger = logger_, makeServer = makeServer_] {
        platform::setCurrentThreadName("quorvel.session");
        auto transport = std::make_shared<UDSTransport>(fd, logger);
        std::shared_ptr<mcp::Server> server;
        try {
            server = makeServer(id);
            server->start(transport, [sessions, id](const mcp::ClientInfo& client, const std::string&) {
                sessions->initialized(id, ClientIdentity{client.name, client.version});
            });
            server->waitUntilCompleted();
        } catch (const std::exception& error) {
            logger.error("session failed", {{"error", error.what()}});
        }
        if (server) {
            server->stop();
        }
        transport->disconnect();
        sessions->closed(id);
        logger.info("bridge disconnected", {{"fd", std::to_string(fd)}, {"session", std::to_string(id)}});
    }).detach();
}

void SocketServer::stop() {
    if (listenFD_ < 0) {
        return;
    }
    stopping_ = true;
    // shutdown wakes the accept thread; the descriptor is closed once that thread is gone.
    ::shutdown(listenFD_, SHUT_RDWR);
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    ::close(listenFD_);
    listenFD_ = -1;
    ::unlink(socketPath_.c_str());
}

} // namespace quorvel
