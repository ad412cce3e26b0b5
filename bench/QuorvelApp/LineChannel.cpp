#include "LineChannel.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace quorvel::bench {

void LineChannel::writeAll(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(output_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error(std::string("write: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string LineChannel::readLine() {
    for (;;) {
        if (const auto at = pending_.find('\n'); at != std::string::npos) {
            std::string line = pending_.substr(0, at);
            pending_.erase(0, at + 1);
            return line;
        }
        char buffer[65536];
        const ssize_t n = ::read(input_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("the stream ended");
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace quorvel::bench
