#include "Platform/System/SocketQueue.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace quorvel::platform {

std::optional<std::size_t> unacknowledgedBytes(int descriptor) {
    int bytes = 0;
    if (::ioctl(descriptor, SIOCOUTQ, &bytes) != 0 || bytes < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(bytes);
}

bool holdBackUntilData(int descriptor, std::chrono::seconds seconds) {
    const int value = static_cast<int>(seconds.count());
    return ::setsockopt(descriptor, IPPROTO_TCP, TCP_DEFER_ACCEPT, &value, sizeof value) == 0;
}

} // namespace quorvel::platform
