#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::testing {

/// Makes a FIFO at `path`.
inline void makeFifo(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo " + path.string() + ": " + std::strerror(errno));
    }
}

/// Leaves a Unix-domain socket file at `path`.
inline void makeSocketFile(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long: " + path.string());
    }
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int number = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!bound) {
        throw std::runtime_error("bind " + path.string() + ": " + std::strerror(number));
    }
}

/// Runs `call`, which reads the FIFO at `fifo`, on a thread of its own. Should it still be waiting for a
/// writer after `patience`, a writer opens the FIFO and closes it again, so that the reader sees an empty
/// file and the call ends instead of hanging the test. Returns what `call` returns or rethrows what it
/// throws.
template <typename Call>
auto callReadingFifo(const std::filesystem::path& fifo, Call call,
                     std::chrono::seconds patience = std::chrono::seconds(30)) {
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(patience) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    return result.get();
}

} // namespace quorvel::testing
