#include "QuorvelPipe/SocketPipeChannel.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace quorvel {

SocketPipeChannel::SocketPipeChannel(platform::UniqueFd socket)
    : socket_(std::move(socket)) {}

std::string_view SocketPipeChannel::read() {
    // Wait in poll rather than in read: a reader blocked in read on a Unix stream socket is also woken each
    // time the application takes in what the bridge wrote (the socket has room to write again), only to
    // sleep again; poll is woken by what it waits for, readable data or the connection's end.
    pollfd event{socket_.get(), POLLIN, 0};
    while (::poll(&event, 1, -1) < 0 && errno == EINTR) {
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
