// What the socket tests share: a recording sink, raw descriptor reads and writes, and line clients.
#pragma once

#include "MCP/Transport/TransportSink.h"
#include "Support/Eventually.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quorvel::sockettests {

inline constexpr std::chrono::seconds deadline{20};

using testing::eventually;

/// Keeps what a transport delivers.
class RecordingSink final : public mcp::TransportSink {
public:
    void receive(std::string text, std::uint64_t = 0) override {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(text));
        }
        changed_.notify_all();
    }
    void receiveDecoded(std::vector<mcp::DecodedMessage>, std::uint64_t = 0) override {
        throw std::logic_error("the socket transport delivers text only");
    }
    void closed() override {
        {
            std::lock_guard lock(mutex_);
            ++closedCount_;
        }
        changed_.notify_all();
    }

    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    int closedCount() const {
        std::lock_guard lock(mutex_);
        return closedCount_;
    }
    bool waitForMessages(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return messages_.size() >= count; });
    }
    bool waitForClosed() const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return closedCount_ > 0; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> messages_;
    int closedCount_ = 0;
};

/// Writes all of `bytes`; throws when that fails.
inline void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

/// Reads until `count` bytes arrived, the peer ended, or the deadline passed.
inline std::string readBytes(int fd, std::size_t count) {
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (bytes.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd event{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&event, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

/// True when the peer ends the stream (end of input or a reset) before the deadline, without sending
/// anything.
inline bool seesEndWithoutData(int fd) {
    pollfd event{fd, POLLIN, 0};
    if (::poll(&event, 1, static_cast<int>(std::chrono::milliseconds(deadline).count())) <= 0) {
        return false;
    }
    char byte;
    return ::read(fd, &byte, 1) <= 0;
}

/// The address of the socket at `path`.
inline sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    return address;
}

/// A client connection to a Unix-domain socket that speaks one JSON message per line.
class LineClient {
public:
    /// Connects to `path`; `connected()` tells whether it worked.
    explicit LineClient(const std::string& path)
        : LineClient() {
        connectTo(path);
    }
    /// Only makes the socket.
    LineClient() { fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }
    bool connectTo(const std::string& path) {
        const sockaddr_un address = unixAddress(path);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        connectErrno_ = connected_ ? 0 : errno;
        return connected_;
    }
    ~LineClient() { close(); }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool connected() const { return connected_; }
    /// Whether a read found the end of input (or a reset).
    bool ended() const { return ended_; }
    int connectErrno() const { return connectErrno_; }
    int fd() const { return fd_; }

    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    void sendLine(const std::string& line) { writeAll(fd_, line + "\n"); }

    /// The next line, without its newline; nothing at the end of input or the deadline.
    std::optional<std::string> readLine() {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (const auto at = pending_.find('\n'); at != std::string::npos) {
                std::string line = pending_.substr(0, at);
                pending_.erase(0, at + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd event{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&event, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buffer[65536];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ended_ = true;
                return std::nullopt;
            }
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    /// Sends a request and returns the answer with the same id (messages without it are skipped).
    nlohmann::json request(int id, const std::string& method,
                           nlohmann::json params = nlohmann::json::object()) {
        sendLine(
            nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}
                .dump());
        while (auto line = readLine()) {
            auto message = nlohmann::json::parse(*line);
            if (message.contains("id") && message["id"] == id) {
                return message;
            }
        }
        return nullptr;
    }

    nlohmann::json initialize(int id, const std::string& clientName, const std::string& clientVersion) {
        return request(id, "initialize",
                       {{"protocolVersion", "2025-06-18"},
                        {"capabilities", nlohmann::json::object()},
                        {"clientInfo", {{"name", clientName}, {"version", clientVersion}}}});
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
    int connectErrno_ = 0;
    std::string pending_;
};

/// `count` connections to the socket at `path` that never say anything, kept on a thread of their own: each
/// one the server ends is closed and opened again at once, so that the server's queue always holds as many
/// as the rest. Counts the ends, and those told `words` first. Stops, closing them all, when destroyed.
class SilentReopeners {
public:
    SilentReopeners(std::string path, std::size_t count, std::string words)
        : path_(std::move(path))
        , words_(std::move(words)) {
        for (std::size_t at = 0; at < count; ++at) {
            open();
        }
        thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
    }
    ~SilentReopeners() {
        thread_.request_stop();
        thread_.join();
        for (const pollfd& event : open_) {
            ::close(event.fd);
        }
    }
    SilentReopeners(const SilentReopeners&) = delete;
    SilentReopeners& operator=(const SilentReopeners&) = delete;

    /// Connections the server has ended so far, and those of them it told `words`.
    std::size_t ended() const { return ended_.load(); }
    std::size_t told() const { return told_.load(); }

private:
    /// Opens one more; with the server's queue full it is tried again before `run`'s next poll.
    void open() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_un address = unixAddress(path_);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            open_.push_back(pollfd{fd, POLLIN, 0});
            said_.emplace_back();
        } else if (fd >= 0) {
            ::close(fd);
            ++missing_;
        }
    }

    void run(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            // Those the server's queue would not take are tried again; one that fails again counts again.
            for (std::size_t tries = std::exchange(missing_, 0); tries > 0; --tries) {
                open();
            }
            if (::poll(open_.data(), open_.size(), 10) <= 0) {
                continue;
            }
            for (std::size_t at = 0; at < open_.size(); ++at) {
                if (open_[at].revents == 0) {
                    continue;
                }
                char buffer[4096];
                const ssize_t got = ::recv(open_[at].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got > 0) {
                    said_[at].append(buffer, static_cast<std::size_t>(got));
                    continue;
                }
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                    continue;
                }
                ++ended_;
                if (said_[at].find(words_) != std::string::npos) {
                    ++told_;
                }
                ::close(open_[at].fd);
                open_[at] = open_.back();
                said_[at] = std::move(said_.back());
                open_.pop_back();
                said_.pop_back();
                --at;
                ++missing_;
            }
        }
    }

    const std::string path_;
    const std::string words_;
    /// The thread's own once it runs.
    std::vector<pollfd> open_;
    std::vector<std::string> said_;
    std::size_t missing_ = 0;
    std::atomic<std::size_t> ended_{0};
    std::atomic<std::size_t> told_{0};
    std::jthread thread_;
};

/// Uses up every descriptor the process may open, so that the next `accept`, `dup` or `socket` fails with
/// EMFILE; gives them back (and the old limit) on `release()` or destruction.
class DescriptorExhaustion {
public:
    DescriptorExhaustion() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = 256;
        if (lowered.rlim_cur > saved_.rlim_cur) {
            lowered.rlim_cur = saved_.rlim_cur;
        }
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (;;) {
            const int fd = ::dup(STDERR_FILENO);
            if (fd < 0) {
                exhausted_ = errno == EMFILE;
                break;
            }
            taken_.push_back(fd);
        }
    }
    ~DescriptorExhaustion() { release(); }
    DescriptorExhaustion(const DescriptorExhaustion&) = delete;
    DescriptorExhaustion& operator=(const DescriptorExhaustion&) = delete;

    bool exhausted() const { return exhausted_; }

    void release() {
        for (const int fd : taken_) {
            ::close(fd);
        }
        taken_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
    bool exhausted_ = false;
};

} // namespace quorvel::sockettests
