#include "QuorvelPipe/SocketPipeChannel.h"

#include "Platform/System/UnixSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <poll.h>
#include <sys/socket.h>

namespace quorvel {

namespace {

std::optional<int> peerOf(int socket) {
    const auto credentials = platform::UnixSocket::peerCredentials(socket);
    if (!credentials || !credentials->pid) {
        return std::nullopt;
    }
    return static_cast<int>(*credentials->pid);
}

} // namespace

SocketPipeChannel::SocketPipeChannel(platform::UniqueFd socket)
    : socket_(std::move(socket))
    , peer_(peerOf(socket_.get())) {}

std::optional<bool> SocketPipeChannel::accepted() const {
    return platform::UnixSocket::peerAccepted(socket_.get());
}

std::optional<std::string_view> SocketPipeChannel::read(double seconds) {
    // Wait in poll rather than in read: a reader blocked in read on a Unix stream socket is also woken each
    // time the application takes in what the bridge wrote (the socket has room to write again), only to
    // sleep again; poll is woken by what it waits for, readable data or the connection's end.
    using Clock = std::chrono::steady_clock;
    const bool limited = std::isfinite(seconds);
    const Clock::time_point deadline =
        limited ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(std::max(0.0, std::min(seconds, 1e6))))
                : Clock::time_point::max();
    pollfd event{socket_.get(), POLLIN, 0};
    for (;;) {
        int timeout = -1;
        if (limited) {
            // Rounded up, so that a wait never ends before its time.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
        }
        const int ready = ::poll(&event, 1, timeout);
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            break;
        }
        if (ready == 0) {
            return std::nullopt;
        }
    }
    const DescriptorIO::ReadResult result = DescriptorIO::readChunk(socket_.get(), buffer_);
    return result.error != 0 ? std::string_view() : result.bytes;
}

bool SocketPipeChannel::write(std::string_view block) {
    return DescriptorIO::sendAll(socket_.get(), block);
}

void SocketPipeChannel::closeWrite() {
    std::lock_guard guard(lock_);
    if (!closed_) {
        ::shutdown(socket_.get(), SHUT_WR);
    }
}

void SocketPipeChannel::close() {
    std::lock_guard guard(lock_);
    if (!closed_) {
        closed_ = true;
        ::shutdown(socket_.get(), SHUT_RDWR);
    }
}

} // namespace quorvel
