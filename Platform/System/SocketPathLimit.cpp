#include "Platform/System/SocketPathLimit.h"

#include <sys/un.h>

namespace quorvel::platform::SocketPathLimit {

std::size_t maximumBytes() {
    return sizeof(sockaddr_un{}.sun_path) - 1;
}

bool fits(std::string_view path) {
    return path.size() <= maximumBytes();
}

std::string problem(std::string_view path) {
    return "The socket path is too long: a Unix socket path may have at most " +
           std::to_string(maximumBytes()) + " bytes, and this one has " + std::to_string(path.size()) +
           ". Set QUORVEL_SOCKET to a shorter absolute path. The path: " + std::string(path);
}

} // namespace quorvel::platform::SocketPathLimit
