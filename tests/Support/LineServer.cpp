#include "LineServer.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::testing {

namespace {

bool sendEvery(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

/// Waits until `descriptor` is readable (true) or the wake event fires (false).
bool readable(int descriptor, int wake) {
    pollfd events[2] = {{descriptor, POLLIN, 0}, {wake, POLLIN, 0}};
    while (::poll(events, 2, -1) < 0 && errno == EINTR) {
    }
    return events[1].revents == 0;
}

} // namespace

LineServer::LineServer(std::string path, Mode mode)
    : path_(std::move(path))
    , mode_(mode) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof(address.sun_path)) {
        throw std::runtime_error("socket path too long: " + path_);
    }
    std::memcpy(address.sun_path, path_.data(), path_.size());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
        throw std::runtime_error("cannot listen at " + path_ + ": " + std::strerror(errno));
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "test.line-srv");
        serve();
    });
}

LineServer::~LineServer() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    stopListening();
    ::close(wake_);
}

bool LineServer::waitUntil(const std::function<bool(const std::vector<Connection>&)>& ready,
                           std::chrono::seconds limit) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, limit, [&] { return ready(connections_); });
}

std::vector<LineServer::Connection> LineServer::connections() {
    std::lock_guard guard(mutex_);
    return connections_;
}

void LineServer::record(const std::function<void(std::vector<Connection>&)>& change) {
    std::lock_guard guard(mutex_);
    change(connections_);
    changed_.notify_all();
}

void LineServer::stopListening() {
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(path_.c_str());
        listener_ = -1;
    }
}

void LineServer::serve() {
    while (listener_ >= 0 && readable(listener_, wake_)) {
        const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        std::size_t index = 0;
        record([&](std::vector<Connection>& all) {
            index = all.size();
            all.emplace_back();
        });
        if (mode_ == Mode::closeAtOnce) {
            ::close(descriptor);
            continue;
        }
        if (!serveConnection(descriptor, index)) {
            return;
        }
    }
}

bool LineServer::serveConnection(int descriptor, std::size_t index) {
    std::string pending;
    std::string buffer(65536, '\0');
    for (;;) {
        if (!readable(descriptor, wake_)) {
            ::close(descriptor);
            return false;
        }
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            record([&](std::vector<Connection>& all) { all[index].sawEnd = count == 0; });
            ::close(descriptor);
            return true;
        }
        const std::string_view bytes(buffer.data(), static_cast<std::size_t>(count));
        record([&](std::vector<Connection>& all) { all[index].received += bytes; });
        pending += bytes;
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            if (mode_ == Mode::answerOnceThenQuit) {
                sendEvery(descriptor, "answer:" + line);
                stopListening();
                ::close(descriptor);
                return false;
            }
            sendEvery(descriptor, line);
        }
    }
}

} // namespace quorvel::testing
