#pragma once

// Clients that press on the HTTP door in the forms that once shut it: silent re-openers, crowds of one
// credential's requests, trickling heads, paced readers. Each runs on threads of its own until stopped.

#include "Support/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::testing {

using Clock = std::chrono::steady_clock;

/// An initialize's body, as the door's tests send it.
inline const std::string doorInitializeBody =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"door-test","version":"1.0"}}})";

// A request's head to "/mcp" with a body announced and not sent.
inline std::string headHoldingItsBody(std::int64_t port, const std::vector<std::string>& extraLines) {
    std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nContent-Type: application/json\r\n"
                       "Accept: application/json, text/event-stream\r\nContent-Length: 1000000\r\n";
    for (const std::string& line : extraLines) {
        head += line + "\r\n";
    }
    return head + "\r\n";
}

// A client's initialize with `key` on a connection of its own: its answer, or none (status 0) when the door
// closed it first.
inline HttpAnswer freshInitialize(int port, const std::optional<std::string>& key) {
    try {
        HttpClient fresh(port);
        return fresh.request("POST", "/mcp", HttpClient::mcpHeaders(key), doorInitializeBody);
    } catch (const std::exception&) {
        return HttpAnswer{};
    }
}

inline int freshInitializeStatus(int port, const std::optional<std::string>& key) {
    return freshInitialize(port, key).status;
}

// Clients that connect, send nothing, and connect again as soon as the door closes them, until stopped.
class Reopeners {
public:
    /// Each sends `first` (nothing by default) once it connects.
    Reopeners(int port, int count, std::string first = {}) {
        for (int at = 0; at < count; ++at) {
            threads_.emplace_back([this, port, first] {
                while (!stop_) {
                    try {
                        HttpClient silent(port);
                        if (!first.empty()) {
                            silent.write(first);
                        }
                        while (!stop_ && !silent.closedByServer()) {
                        }
                        ++closed_;
                    } catch (const std::exception&) {
                        ++closed_;
                    }
                }
            });
        }
    }
    ~Reopeners() { stop(); }
    /// They stop once the door closes them.
    void stop() { stop_ = true; }
    std::size_t closed() const { return closed_; }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<std::size_t> closed_ = 0;
    std::vector<std::jthread> threads_;
};

// The forms of one credential's load on the door.
enum class Load {
    // Bodies a little faster than the body floor, one after another on each connection.
    slowBodies,
    // Bodies a little slower than the floor.
    bodiesBelowFloor,
    // Kept-alive connections writing several large requests at once.
    pipelinedBodies,
    // Kept-alive connections quiet for a while between their calls.
    idleBetweenCalls,
};

// What one credential's crowd was answered.
struct CrowdOutcomes {
    std::atomic<std::size_t> served{0};
    // Served, and told to close.
    std::atomic<std::size_t> servedThenClosed{0};
    std::atomic<std::size_t> tooSlow{0};
    // Cut as too slow after its writer itself stalled (a busy machine): not the door's to answer for.
    std::atomic<std::size_t> tooSlowAfterStall{0};
    std::atomic<std::size_t> gaveWay{0};
    // Closed for a newcomer while its head had not come whole.
    std::atomic<std::size_t> headGaveWay{0};
    std::atomic<std::size_t> turnedAway{0};
    // Refused a place that came free while it was kept for another credential, turned away a moment before.
    std::atomic<std::size_t> placeKept{0};
    // Closed without an answer, between calls or before its request was read.
    std::atomic<std::size_t> closedUnanswered{0};
    std::atomic<std::size_t> unexpected{0};
    std::size_t answered() const {
        return served + tooSlow + tooSlowAfterStall + gaveWay + headGaveWay + turnedAway + placeKept +
               closedUnanswered;
    }
    std::mutex lock;
    std::string lastUnexpected;
};

// `count` connections of `key`'s, each pressing on the door in the form `load` until stopped; any the door
// closes is opened again at once. Bodies are initializes padded with white space to `bodyBytes`.
class Crowd {
public:
    struct Pace {
        // Bodies are written at this many bytes a second.
        double bodyRate = 0;
        std::size_t bodyBytes = 0;
        // What a kept-alive connection pipelines, and how long one that idles waits between calls.
        int pipelined = 1;
        std::chrono::milliseconds idle{0};
        // The sentence of a body cut below the floor.
        std::string tooSlowSentence;
        // A writer that sends nothing this long (its thread not run on a busy machine) has stalled.
        std::chrono::milliseconds stall{150};
    };

    Crowd(int port, std::string key, Load load, Pace pace, int count)
        : port_(port)
        , key_(std::move(key))
        , load_(load)
        , pace_(std::move(pace)) {
        for (int at = 0; at < count; ++at) {
            threads_.emplace_back([this, at, count] {
                // Clients that idle do not call in step.
                pause(pace_.idle * at / count);
                while (!stop_) {
                    press();
                }
            });
        }
    }
    ~Crowd() { stop(); }
    void stop() {
        stop_ = true;
        threads_.clear();
    }
    CrowdOutcomes outcomes;

private:
    std::string request() const {
        const std::string body =
            doorInitializeBody + std::string(pace_.bodyBytes - doorInitializeBody.size(), ' ');
        std::string head =
            "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
            "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
            "Authorization: Bearer " +
            key_ + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        return head + body;
    }

    // Writes `bytes` at the pace's body rate (its head at once); false when the door closed it meanwhile.
    // `stalled` tells whether the writer itself went quiet for the pace's stall: from the start of one write
    // to the end of the next, the most the door can have waited between their bytes, however its thread was
    // held (before a write, in it, or after it).
    bool writePaced(HttpClient& client, const std::string& bytes, bool& stalled) {
        const std::size_t head = bytes.size() - pace_.bodyBytes;
        const auto start = Clock::now();
        auto lastBegan = start;
        std::size_t sent = 0;
        try {
            while (sent < bytes.size()) {
                const auto now = Clock::now();
                const std::chrono::duration<double> elapsed = now - start;
                const auto due =
                    std::min(bytes.size(), head + static_cast<std::size_t>(pace_.bodyRate * elapsed.count()));
                if (due > sent) {
                    const auto began = Clock::now();
                    client.write(bytes.substr(sent, due - sent));
                    sent = due;
                    stalled = stalled || Clock::now() - lastBegan >= pace_.stall;
                    lastBegan = began;
                    continue;
                }
                // The writer's own pace.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Sorts an answer, of a request whose writer `stalled` or not; true when the connection may carry the
    // next request.
    bool sort(const HttpAnswer& answer, bool stalled = false) {
        if (answer.status == 200) {
            ++outcomes.served;
            if (answer.header("connection") == "close") {
                ++outcomes.servedThenClosed;
                return false;
            }
            return true;
        }
        const auto says = [&answer](std::string_view words) {
            return answer.body.find(words) != std::string::npos;
        };
        if (answer.status == 408 && !pace_.tooSlowSentence.empty() && says(pace_.tooSlowSentence)) {
            ++(stalled ? outcomes.tooSlowAfterStall : outcomes.tooSlow);
        } else if (answer.status == 503 &&
                   says("Quorvel closed this request to make room for other connections")) {
            ++outcomes.gaveWay;
        } else if (answer.status == 503 &&
                   says("Quorvel closed this connection to make room for a new one")) {
            // On a busy machine a connection of the crowd's may send nothing of its head for longer than the
            // grace, and a newcomer may have its place.
            ++outcomes.headGaveWay;
        } else if (answer.status == 503 && says("Quorvel is answering as many requests as it can hold")) {
            ++outcomes.turnedAway;
        } else if (answer.status == 503 &&
                   says("Quorvel keeps the place that came free for another client")) {
            ++outcomes.placeKept;
        } else {
            ++outcomes.unexpected;
            std::lock_guard guard(outcomes.lock);
            outcomes.lastUnexpected = std::to_string(answer.status) + " " + answer.body;
        }
        return false;
    }

    // The client's own pace: quiet for a while.
    void pause(std::chrono::milliseconds quiet) const {
        for (const auto until = Clock::now() + quiet; !stop_ && Clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // One connection's life: requests in the load's form until the door closes it.
    void press() {
        try {
            // One that idles between calls connects for its next call.
            pause(pace_.idle);
            HttpClient client(port_);
            bool first = true;
            const std::string one = request();
            while (!stop_) {
                switch (load_) {
                case Load::slowBodies:
                case Load::bodiesBelowFloor: {
                    // The door may answer and close before the body is whole; its answer tells.
                    bool stalled = false;
                    writePaced(client, one, stalled);
                    if (!sort(client.read(), stalled)) {
                        return;
                    }
                    break;
                }
                case Load::pipelinedBodies: {
                    std::string all;
                    for (int at = 0; at < pace_.pipelined; ++at) {
                        all += one;
                    }
                    try {
                        client.write(all);
                    } catch (const std::system_error&) {
                        // Closed after an answer that said so: read what came.
                    }
                    for (int at = 0; at < pace_.pipelined; ++at) {
                        if (!sort(client.read())) {
                            return;
                        }
                    }
                    break;
                }
                case Load::idleBetweenCalls:
                    if (!std::exchange(first, false)) {
                        pause(pace_.idle);
                    }
                    client.write(one);
                    if (!sort(client.read())) {
                        return;
                    }
                    break;
                }
            }
        } catch (const std::exception&) {
            ++outcomes.closedUnanswered;
        }
    }

    const int port_;
    const std::string key_;
    const Load load_;
    const Pace pace_;
    std::atomic<bool> stop_ = false;
    std::vector<std::jthread> threads_;
};

// A request of `key` to "/mcp" with `body`, its length announced (or chunked).
inline std::string bodiedRequest(int port, const std::string& key, const std::string& body,
                                 bool chunked = false) {
    std::string head =
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + key +
        "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n";
    if (chunked) {
        return head + "Transfer-Encoding: chunked\r\n\r\n" +
               (std::ostringstream() << std::hex << body.size()).str() + "\r\n" + body + "\r\n0\r\n\r\n";
    }
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What a reader that takes an answer at its own pace got before it ended, and when it ended.
struct Reading {
    std::size_t got = 0;
    Clock::duration took{};
};

// Reads `length` bytes at `rate` bytes a second counted from `start`, as a steady reader does, until all came
// or the door cut it.
inline Reading readAtRate(HttpClient& client, std::size_t length, double rate, Clock::time_point start) {
    Reading reading;
    try {
        while (reading.got < length) {
            const std::chrono::duration<double> elapsed = Clock::now() - start;
            const auto due = std::min(length, static_cast<std::size_t>(rate * elapsed.count()));
            if (due > reading.got) {
                reading.got += client.readExactly(std::min<std::size_t>(due - reading.got, 16 * 1024)).size();
                continue;
            }
            // The reader's own pace.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } catch (const std::runtime_error&) {
        // Cut.
    }
    reading.took = Clock::now() - start;
    return reading;
}

// Connections that send an initialize's head `piece` bytes every `every` until stopped, each opened again
// as soon as the door cuts it when `reopen`; how many the door told why it cut them (`told`).
class Trickling {
public:
    Trickling(int port, int count, std::size_t piece, std::chrono::milliseconds every, bool reopen) {
        const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\nContent-Type: application/json\r\nAccept: application/json, "
                                 "text/event-stream\r\nContent-Length: " +
                                 std::to_string(doorInitializeBody.size()) + "\r\n\r\n" + doorInitializeBody;
        for (int at = 0; at < count; ++at) {
            threads_.emplace_back([this, port, head, piece, every, reopen] {
                do {
                    if (!trickleOnce(port, head, piece, every)) {
                        return;
                    }
                } while (reopen);
            });
        }
    }
    ~Trickling() { stop(); }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        threads_.clear();
    }
    std::size_t told() const { return told_; }

private:
    // One connection, until the door cuts it (true) or the trickling stops (false).
    bool trickleOnce(int port, const std::string& head, std::size_t piece, std::chrono::milliseconds every) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return !stopping();
        }
        std::size_t sent = 0;
        for (;;) {
            const std::string part = head.substr(sent % head.size(), piece);
            sent += piece;
            if (::send(fd, part.data(), part.size(), MSG_NOSIGNAL) < 0) {
                break;
            }
            std::unique_lock lock(mutex_);
            if (stopped_.wait_for(lock, every, [this] { return stop_; })) {
                lock.unlock();
                ::close(fd);
                return false;
            }
            lock.unlock();
            char answer[512];
            const ssize_t got = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
            if (got > 0) {
                // Told why it was cut: too slow on its own, or given way for a newcomer.
                const std::string_view status(answer, static_cast<std::size_t>(got));
                told_ += status.starts_with("HTTP/1.1 408") || status.starts_with("HTTP/1.1 503") ? 1 : 0;
                break;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                break;
            }
        }
        ::close(fd);
        return !stopping();
    }
    bool stopping() {
        std::lock_guard lock(mutex_);
        return stop_;
    }
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::atomic<std::size_t> told_ = 0;
    std::vector<std::jthread> threads_;
};

// A client that sends its whole initialize `delay` after it connects: its status, or 0.
inline int lateInitializeStatus(int port, std::chrono::milliseconds delay) {
    try {
        HttpClient late(port);
        std::this_thread::sleep_for(delay);
        return late.request("POST", "/mcp", HttpClient::mcpHeaders(std::nullopt), doorInitializeBody).status;
    } catch (const std::exception&) {
        return 0;
    }
}

// A client on a slow link: its initialize's head in three parts `gap` apart, the body with the last. Its
// answer, or none (status 0) when the door closed it unanswered.
inline HttpAnswer partedInitialize(int port, std::chrono::milliseconds gap) {
    std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [name, value] : HttpClient::mcpHeaders(std::nullopt)) {
        request += name + ": " + value + "\r\n";
    }
    request += "Content-Length: " + std::to_string(doorInitializeBody.size()) + "\r\n\r\n";
    const std::size_t third = request.size() / 3;
    const std::string parts[] = {request.substr(0, third), request.substr(third, third),
                                 request.substr(2 * third) + doorInitializeBody};
    try {
        HttpClient parted(port);
        try {
            for (std::size_t at = 0; at < std::size(parts); ++at) {
                if (at > 0) {
                    // The client's own pace.
                    std::this_thread::sleep_for(gap);
                }
                parted.write(parts[at]);
            }
        } catch (const std::system_error&) {
            // Answered and closed before all of it went: what it was told is read below.
        }
        return parted.read();
    } catch (const std::exception&) {
        return HttpAnswer{};
    }
}

// `count` connections to the door held on a thread of their own, each sending `first` as soon as it is
// connected, opened without waiting for the door to take them. One the door answers or ends is opened again
// at once; with `Peer::keepsAnswered` the one ended is kept open besides, unread, as a peer that never closes
// does, for `keptFor` (longer than the door lingers after its words) or until twice `count` are so kept.
class HeadFlood {
public:
    enum class Peer { reopens, keepsAnswered };

    HeadFlood(int port, std::size_t count, std::string first, Peer peer)
        : port_(port)
        , count_(count)
        , first_(std::move(first))
        , peer_(peer) {
        thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
    }
    ~HeadFlood() {
        thread_.request_stop();
        thread_.join();
    }
    HeadFlood(const HeadFlood&) = delete;
    HeadFlood& operator=(const HeadFlood&) = delete;

    /// Connections opened so far, and those the door answered or ended.
    std::size_t opened() const { return opened_.load(); }
    std::size_t ended() const { return ended_.load(); }

    static constexpr std::chrono::seconds keptFor{3};

private:
    struct Open {
        int fd;
        bool connected = false;
    };

    bool open(std::vector<pollfd>& events, std::vector<Open>& open) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            ::close(fd);
            return false;
        }
        events.push_back(pollfd{fd, POLLOUT, 0});
        open.push_back(Open{fd});
        ++opened_;
        return true;
    }

    // Ends one at the flood's end, or kept past its time: reset, so that no port waits out a close.
    static void reset(int fd) {
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::close(fd);
    }

    void run(const std::stop_token& stop) {
        std::vector<pollfd> events;
        std::vector<Open> open;
        std::deque<std::pair<int, Clock::time_point>> kept;
        while (!stop.stop_requested()) {
            const auto now = Clock::now();
            while (!kept.empty() && (kept.front().second + keptFor <= now || kept.size() > 2 * count_)) {
                reset(kept.front().first);
                kept.pop_front();
            }
            while (open.size() < count_ && this->open(events, open)) {
            }
            if (::poll(events.data(), events.size(), 10) <= 0) {
                continue;
            }
            for (std::size_t at = 0; at < events.size(); ++at) {
                if (events[at].revents == 0) {
                    continue;
                }
                Open& one = open[at];
                bool gone = false;
                if (!one.connected) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(one.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    gone = error != 0 || ::send(one.fd, first_.data(), first_.size(), MSG_NOSIGNAL) !=
                                             static_cast<ssize_t>(first_.size());
                    one.connected = true;
                    events[at].events = POLLIN;
                } else {
                    char buffer[4096];
                    const ssize_t got = ::recv(one.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
                }
                if (!gone) {
                    continue;
                }
                ++ended_;
                if (peer_ == Peer::keepsAnswered) {
                    kept.emplace_back(one.fd, Clock::now());
                } else {
                    ::close(one.fd);
                }
                events[at] = events.back();
                open[at] = open.back();
                events.pop_back();
                open.pop_back();
                --at;
            }
        }
        for (const Open& one : open) {
            reset(one.fd);
        }
        for (const auto& [fd, since] : kept) {
            reset(fd);
        }
    }

    const int port_;
    const std::size_t count_;
    const std::string first_;
    const Peer peer_;
    std::atomic<std::size_t> opened_{0};
    std::atomic<std::size_t> ended_{0};
    std::jthread thread_;
};

} // namespace quorvel::testing
