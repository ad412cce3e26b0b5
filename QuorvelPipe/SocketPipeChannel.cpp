#include "QuorvelPipe/SocketPipeChannel.h"

#include "QuorvelPipe/DescriptorIO.h"

#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

SocketPipeChannel::SocketPipeChannel(int descriptor)
    : descriptor_(descriptor) {}

SocketPipeChannel::~SocketPipeChannel() {
    ::close(descriptor_);
}

std::optional<std::string> SocketPipeChannel::read() {
    DescriptorIO::ReadResult result = DescriptorIO::readChunk(descriptor_);
    if (result.error != 0 || result.bytes.empty()) {
        return std::nullopt;
    }
    return std::move(result.bytes);
}

bool SocketPipeChannel::write(std::string_view block) {
    return DescriptorIO::sendAll(descriptor_, block);
}

void SocketPipeChannel::closeWrite() {
    std::lock_guard guard(lock_);
    if (!closed_) {
        ::shutdown(descriptor_, SHUT_WR);
    }
}

void SocketPipeChannel::close() {
    std::lock_guard guard(lock_);
    if (!closed_) {
        closed_ = true;
        ::shutdown(descriptor_, SHUT_RDWR);
    }
}

} // namespace quorvel
