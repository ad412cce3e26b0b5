/*
 * Plays scripted replies to clients of a Unix socket from one background thread. The constructor
 * binds and listens before it starts the thread, so a client can connect as soon as the object
 * exists. serve() takes one connection at a time, and readLine() hands it lines out of a buffer
 * kept per connection. Every wait also watches the wake_ event, which the destructor raises to get
 * the thread back before it closes the descriptors.
 */
#include "ScriptedServer.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::testing {

namespace {

void sendEvery(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error return, which quietly ends the reply, instead of a SIGPIPE that
        // would end the test program.
        const ssize_t sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

/// Waits until `descriptor` is readable (true) or the wake event fires (false).
bool readable(int descriptor, int wake) {
    pollfd events[2] = {{descriptor, POLLIN, 0}, {wake, POLLIN, 0}};
    while (::poll(events, 2, -1) < 0 && errno == EINTR) {
    }
    // The wake event wins even when the descriptor is readable too. Nobody reads the eventfd, so
    // once raised it stays raised and each later wait gives false at once.
    return events[1].revents == 0;
}

} // namespace

ScriptedServer::ScriptedServer(const std::string& path, std::vector<std::string> replies,
                               std::size_t linesPerReply)
    : replies_(std::move(replies))
    , linesPerReply_(linesPerReply)
    , path_(path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused as well: the zeroed address must keep one byte for the
    // terminating NUL.
    if (path.size() >= sizeof(address.sun_path)) {
        throw std::runtime_error("socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
        throw std::runtime_error("cannot listen at " + path + ": " + std::strerror(errno));
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
    ::close(wake_);
}

bool ScriptedServer::readLine(int connection, std::string& pending, std::string& line) {
    for (;;) {
        if (const std::size_t end = pending.find('\n'); end != std::string::npos) {
            // The line keeps its newline, so an echo is exact. Bytes after it stay in pending for
            // the next call, which looks there before it reads again.
            line = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            return true;
        }
        if (!readable(connection, wake_)) {
            return false;
        }
        char buffer[4096];
        const ssize_t count = ::read(connection, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
    }
}

void ScriptedServer::serve() {
    for (std::size_t index = 0; readable(listener_, wake_); ++index) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        std::string pending;
        std::string line;
        if (index < replies_.size()) {
            std::size_t lines = 0;
            while (lines < linesPerReply_ && readLine(connection, pending, line)) {
                ++lines;
            }
            // A client that leaves early, or a wake, ends the count short and gets no reply.
            if (lines == linesPerReply_) {
                sendEvery(connection, replies_[index]);
            }
        } else {
            while (readLine(connection, pending, line)) {
                sendEvery(connection, line);
            }
        }
        ::close(connection);
    }
}

} // namespace quorvel::testing
