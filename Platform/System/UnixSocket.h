#pragma once

#include "Platform/System/UniqueFd.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <sys/un.h>

namespace quorvel::platform {

/// Unix-domain stream sockets: their addresses, the peer's credentials, and the client's connect.
namespace UnixSocket {

/// The address of the socket at `path`; nothing for an empty path (it would name the abstract namespace) or
/// one longer than an address holds with its terminating NUL.
std::optional<sockaddr_un> address(std::string_view path);

/// Who is at the other end of a connected socket (SO_PEERCRED).
struct PeerCredentials {
    uid_t uid = 0;
    /// Nothing when the kernel names no process.
    std::optional<pid_t> pid;
};
std::optional<PeerCredentials> peerCredentials(int socket);

/// Whether the server has accepted the connected client socket `socket`: a connect succeeds as soon as the
/// connection waits in the server's backlog, and it stays there until the server calls accept(). Asked of the
/// kernel's socket diagnostics (the peer's inode, none before accept()); nothing when the system does not
/// say.
std::optional<bool> peerAccepted(int socket);

/// What one connection attempt gave.
struct Connection {
    /// The connected socket (blocking, close-on-exec); invalid when the attempt failed.
    UniqueFd socket;
    /// The errno of a failed attempt: ETIMEDOUT when the time ran out, ENAMETOOLONG when the path does not
    /// fit a socket address, EINVAL for an empty path; 0 when connected.
    int error = 0;

    bool connected() const { return socket.valid(); }
    /// Nobody serves the path: nothing there, nothing listening, a full backlog, or no answer in time.
    bool nobodyAnswers() const;
};

/// Connects to the socket at `path` and waits at most `timeout` for the server: while its backlog is full, in
/// the kernel's line of connects, taken as soon as the server accepts one (EAGAIN when the time runs out). An
/// empty path is refused (it would name the abstract namespace).
Connection connect(std::string_view path, std::chrono::milliseconds timeout);

/// The user id of the process at the other end of the connected socket `socket` (SO_PEERCRED): for a
/// client, the server that called listen(); nothing when the system does not say.
std::optional<uid_t> peerUserId(int socket);

} // namespace UnixSocket

} // namespace quorvel::platform
