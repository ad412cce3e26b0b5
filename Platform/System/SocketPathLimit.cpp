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
    return "socket path exceeds the AF_UNIX limit of " + std::to_string(maximumBytes()) + " bytes: it has " +
           std::to_string(path.size()) +
           "; set QUORVEL_SOCKET to a shorter absolute path. The path: " + std::string(path);
}

} // namespace quorvel::platform::SocketPathLimit
