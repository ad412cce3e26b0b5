#include "Platform/System/SocketQueue.h"

#include <cerrno>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quorvel::platform {

std::optional<std::size_t> unacknowledgedBytes(int descriptor) {
    int bytes = 0;
    if (::ioctl(descriptor, SIOCOUTQ, &bytes) != 0 || bytes < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(bytes);
}

std::optional<AcceptQueue> acceptQueue(int descriptor) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        info.tcpi_state != TCP_LISTEN) {
        return std::nullopt;
    }
    // A listener's figures: the connections waiting to be accepted, and its backlog.
    return AcceptQueue{info.tcpi_unacked, info.tcpi_sacked};
}

long sendParts(int descriptor, std::string_view first, std::string_view second) {
    iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                      {const_cast<char*>(second.data()), second.size()}};
    msghdr header{};
    header.msg_iov = parts;
    header.msg_iovlen = 2;
    for (;;) {
        const ssize_t sent = ::sendmsg(descriptor, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            return sent;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

long readSome(int descriptor, char* into, std::size_t most) {
    for (;;) {
        const ssize_t read = ::read(descriptor, into, most);
        if (read >= 0 || errno != EINTR) {
            return read >= 0 ? read : -errno;
        }
    }
}

long receiveNow(int descriptor, char* into, std::size_t most, bool keep) {
    for (;;) {
        const ssize_t got = ::recv(descriptor, into, most, MSG_DONTWAIT | (keep ? MSG_PEEK : 0));
        if (got >= 0 || errno != EINTR) {
            return got >= 0 ? got : -errno;
        }
    }
}

bool hungUp(int descriptor) {
    pollfd event{descriptor, 0, 0};
    return ::poll(&event, 1, 0) == 1 && (event.revents & (POLLHUP | POLLERR)) != 0;
}

bool sendNow(int descriptor, std::string_view bytes) {
    for (;;) {
        const ssize_t sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        return sent == static_cast<ssize_t>(bytes.size());
    }
}

bool holdBackUntilData(int descriptor, std::chrono::seconds seconds) {
    const int value = static_cast<int>(seconds.count());
    return ::setsockopt(descriptor, IPPROTO_TCP, TCP_DEFER_ACCEPT, &value, sizeof value) == 0;
}

} // namespace quorvel::platform
