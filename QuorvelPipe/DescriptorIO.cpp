#include "QuorvelPipe/DescriptorIO.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::DescriptorIO {

namespace {

template <typename Write> bool writeEvery(std::string_view bytes, Write write) {
    while (!bytes.empty()) {
        const ssize_t written = write(bytes);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

ReadResult readChunk(int descriptor, ChunkBuffer& buffer) {
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), chunkSize);
        if (count >= 0) {
            return ReadResult{std::string_view(buffer.data(), static_cast<std::size_t>(count)), 0};
        }
        if (errno != EINTR) {
            return ReadResult{{}, errno};
        }
    }
}

bool writeAll(int descriptor, std::string_view bytes) {
    return writeEvery(
        bytes, [descriptor](std::string_view rest) { return ::write(descriptor, rest.data(), rest.size()); });
}

bool sendAll(int descriptor, std::string_view bytes) {
    return writeEvery(bytes, [descriptor](std::string_view rest) {
        return ::send(descriptor, rest.data(), rest.size(), MSG_NOSIGNAL);
    });
}

std::string errorText(int error) {
    if (const char* description = ::strerrordesc_np(error)) {
        return description;
    }
    return "errno " + std::to_string(error);
}

} // namespace quorvel::DescriptorIO
