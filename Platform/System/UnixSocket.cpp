#include "Platform/System/UnixSocket.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace quorvel::platform::UnixSocket {

namespace {

using Clock = std::chrono::steady_clock;

bool setBlocking(int descriptor, bool blocking) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0) {
        return false;
    }
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return wanted == flags || ::fcntl(descriptor, F_SETFL, wanted) == 0;
}

/// Waits for a connect in progress to finish: 0 when connected, else its errno.
int finishConnect(int descriptor, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return ETIMEDOUT;
        }
        pollfd event{descriptor, POLLOUT, 0};
        const int ready = ::poll(&event, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return errno;
        }
        if (ready == 0) {
            return ETIMEDOUT;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return errno;
        }
        return error;
    }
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
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) {
        return failed(errno);
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    int error = 0;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), length) != 0) {
        // An interrupted non-blocking connect goes on in the background, like one in progress.
        error = errno == EINPROGRESS || errno == EINTR ? finishConnect(socket.get(), timeout) : errno;
    }
    if (error == 0 && !setBlocking(socket.get(), true)) {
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
