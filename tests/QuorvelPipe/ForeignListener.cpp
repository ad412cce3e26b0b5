#include "ForeignListener.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::testing {

namespace {

void writeByte(int descriptor, char kind) {
    while (::write(descriptor, &kind, 1) < 0 && errno == EINTR) {
    }
}

/// The child's life; only async-signal-safe calls, as it is forked from a threaded test program.
[[noreturn]] void serve(int listener, int report, uid_t uid) {
    // The raw system calls change this thread only, which is all the child has.
    if (::syscall(SYS_setresgid, uid, uid, uid) != 0 || ::syscall(SYS_setresuid, uid, uid, uid) != 0 ||
        ::listen(listener, 8) != 0) {
        ::_exit(1);
    }
    writeByte(report, 'R');
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) {
            continue;
        }
        writeByte(report, 'A');
        char buffer[4096];
        for (ssize_t count; (count = ::read(connection, buffer, sizeof buffer)) != 0;) {
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                break;
            }
            for (ssize_t i = 0; i < count; ++i) {
                writeByte(report, 'B');
            }
        }
        ::close(connection);
        writeByte(report, 'E');
    }
}

} // namespace

bool ForeignListener::possible() {
    return ::geteuid() == 0;
}

ForeignListener::ForeignListener(const std::string& path, uid_t uid) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        throw std::runtime_error("socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int report[2];
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot bind " + path + ": " + std::strerror(errno));
    }
    child_ = ::fork();
    if (child_ == 0) {
        ::close(report[0]);
        serve(listener, report[1], uid);
    }
    ::close(listener);
    ::close(report[1]);
    report_ = report[0];
    if (child_ < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    char ready = 0;
    while (::read(report_, &ready, 1) < 0 && errno == EINTR) {
    }
    if (ready != 'R') {
        throw std::runtime_error("the listener of " + path + " did not start");
    }
}

ForeignListener::~ForeignListener() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(report_);
}

bool ForeignListener::waitUntilConnectionsEnd(int limitSeconds) {
    pollfd event{report_, POLLIN, 0};
    while (accepted_ == 0 || ended_ < accepted_) {
        if (::poll(&event, 1, limitSeconds * 1000) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t count = ::read(report_, buffer, sizeof buffer);
        if (count <= 0) {
            return false;
        }
        for (ssize_t i = 0; i < count; ++i) {
            accepted_ += buffer[i] == 'A';
            bytes_ += buffer[i] == 'B';
            ended_ += buffer[i] == 'E';
        }
    }
    return true;
}

} // namespace quorvel::testing
