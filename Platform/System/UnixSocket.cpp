#include "Platform/System/UnixSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

std::optional<bool> peerAccepted(int socket) {
    struct stat info {};
    if (::fstat(socket, &info) != 0) {
        return std::nullopt;
    }
    const UniqueFd diagnostics(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diagnostics.valid()) {
        return std::nullopt;
    }
    // A reply never waits: bound the wait all the same, so a kernel that does not answer cannot hold it.
    const timeval limit{1, 0};
    ::setsockopt(diagnostics.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_UNIX;
    ask.request.udiag_states = ~0u;
    ask.request.udiag_ino = static_cast<__u32>(info.st_ino);
    ask.request.udiag_show = UDIAG_SHOW_PEER;
    ask.request.udiag_cookie[0] = ask.request.udiag_cookie[1] = ~0u; // no cookie
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diagnostics.get(), &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof ask)) {
        return std::nullopt;
    }
    alignas(nlmsghdr) char reply[8192];
    const ssize_t length = ::recv(diagnostics.get(), reply, sizeof reply, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    auto remaining = static_cast<int>(length);
    for (const auto* message = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(message, remaining);
         message = NLMSG_NEXT(message, remaining)) {
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            message->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) {
            return std::nullopt; // an error, or a reply of another kind
        }
        const auto* found = static_cast<const unix_diag_msg*>(NLMSG_DATA(message));
        if (found->udiag_ino != info.st_ino) {
            continue;
        }
        const std::size_t header = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(unix_diag_msg)));
        int attributesLength = static_cast<int>(message->nlmsg_len) - static_cast<int>(header);
        const auto* first = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(message) + header);
        for (const rtattr* attribute = first; RTA_OK(attribute, attributesLength);
             attribute = RTA_NEXT(attribute, attributesLength)) {
            if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof(__u32)) {
                __u32 peer = 0;
                std::memcpy(&peer, RTA_DATA(attribute), sizeof peer);
                // The server's end has an inode once accept() gave it a descriptor.
                return peer != 0;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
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
