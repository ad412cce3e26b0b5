#include "Platform/System/UnixSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

namespace quorvel::platform::UnixSocket {

namespace {

using Clock = std::chrono::steady_clock;

/// Bounds how long a blocking connect or send may wait; 0: no bound.
bool setSendTimeout(int descriptor, std::chrono::microseconds limit) {
    const timeval value{static_cast<time_t>(limit.count() / 1'000'000),
                        static_cast<suseconds_t>(limit.count() % 1'000'000)};
    return ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

Connection failed(int error) {
    Connection result;
    result.error = error;
    return result;
}

} // namespace

std::optional<sockaddr_un> address(std::string_view path) {
    sockaddr_un result{};
    if (path.empty() || path.size() + 1 > sizeof(result.sun_path)) {
        return std::nullopt;
    }
    result.sun_family = AF_UNIX;
    std::memcpy(result.sun_path, path.data(), path.size());
    return result;
}

std::optional<PeerCredentials> peerCredentials(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return PeerCredentials{credentials.uid,
                           credentials.pid > 0 ? std::optional<pid_t>(credentials.pid) : std::nullopt};
}

bool Connection::nobodyAnswers() const {
    switch (error) {
    case EAGAIN:
    case ECONNREFUSED:
    case ENOENT:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

Connection connect(std::string_view path, std::chrono::milliseconds timeout) {
    if (path.empty()) {
        return failed(EINVAL);
    }
    const std::optional<sockaddr_un> address = UnixSocket::address(path);
    if (!address) {
        return failed(ENAMETOOLONG);
    }
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return failed(errno);
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    // While the server's backlog is full, the blocking connect waits in the kernel's line for it and is
    // woken as the server accepts one, until the send time-out (then EAGAIN); the time-out is cleared after.
    const Clock::time_point deadline = Clock::now() + timeout;
    int error = 0;
    for (;;) {
        const auto left = std::max(std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()),
                                   std::chrono::microseconds(1));
        if (!setSendTimeout(socket.get(), left)) {
            error = errno;
            break;
        }
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), length) == 0) {
            break;
        }
        // A signal ends the wait with nothing done: it goes on until the deadline.
        if (errno != EINTR || Clock::now() >= deadline) {
            error = errno == EINTR ? ETIMEDOUT : errno;
            break;
        }
    }
    if (error == 0 && !setSendTimeout(socket.get(), std::chrono::microseconds(0))) {
        error = errno;
    }
    if (error != 0) {
        return failed(error);
    }
    Connection result;
    result.socket = std::move(socket);
    return result;
}

std::optional<uid_t> peerUserId(int socket) {
    const std::optional<PeerCredentials> peer = peerCredentials(socket);
    return peer ? std::optional<uid_t>(peer->uid) : std::nullopt;
}

} // namespace quorvel::platform::UnixSocket
