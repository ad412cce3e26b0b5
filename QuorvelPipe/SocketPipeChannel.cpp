#include "QuorvelPipe/SocketPipeChannel.h"

#include <sys/socket.h>

namespace quorvel {

SocketPipeChannel::SocketPipeChannel(platform::UniqueFd socket)
    : socket_(std::move(socket)) {}

std::string_view SocketPipeChannel::read() {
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
