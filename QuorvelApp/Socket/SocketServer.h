#pragma once

#include "MCP/Server/Server.h"
#include "QuorvelCore/Support/Logger.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quorvel {

class SessionRegistry;

/// The application's listener on its Unix-domain socket. Every accepted connection from this user is one MCP
/// session: recorded in the registry, wrapped in a `UDSTransport`, and served by a server object that
/// `makeServer` builds for it.
class SocketServer {
public:
    using ServerFactory = std::function<std::shared_ptr<mcp::Server>(std::int64_t sessionID)>;

    SocketServer(std::string socketPath, Logger logger, std::shared_ptr<SessionRegistry> sessions,
                 ServerFactory makeServer);
    /// Stops listening; sessions already accepted run on until their peers close.
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    /// Creates the folder (0700), binds the socket (0600 from the start, replacing a stale socket file), listens
    /// and starts the accept thread. Throws `SocketServerError`, or `std::filesystem::filesystem_error` when the
    /// folder cannot be made.
    void start();
    /// Closes the listener and removes the socket file. Safe to call more than once.
    void stop();

    const std::string& socketPath() const { return socketPath_; }
    bool isListening() const { return listenFD_ >= 0; }
    /// How long the accept loop waits before trying again after a transient failure (tests shorten it).
    void setAcceptRetryDelay(std::chrono::milliseconds delay) { acceptRetryDelay_ = delay; }

    /// The path the application uses when QUORVEL_SOCKET is absent: `$XDG_DATA_HOME/Quorvel/mcp.sock`.
    static std::string defaultSocketPath();

private:
    int bindSocket();
    void acceptLoop(int listenFD);
    /// Serves one accepted connection on a thread of its own, until its peer leaves. Throws `std::system_error`
    /// when no thread can be started.
    void serveConnection(int fd, std::int64_t sessionID);

    std::string socketPath_;
    Logger logger_;
    std::shared_ptr<SessionRegistry> sessions_;
    ServerFactory makeServer_;
    int listenFD_ = -1;
    std::thread acceptThread_;
    std::chrono::milliseconds acceptRetryDelay_{100};
    std::atomic<bool> stopping_{false};
};

} // namespace quorvel
