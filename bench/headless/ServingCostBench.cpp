// What deciding before work costs the socket road of a headless `Quorvel` on the demo fixtures:
// - PipelinedCalls/<ping 0|1>/<calls>: one session writes that many `calendar_today` calls (or pings) at once
//   and reads their answers as they come, while a second session makes one call at a time. Reports
//   calls_per_s of the first and second_p50_ms, second_p99_ms of the second.
// - CloseStall/<sessions>/<note MiB>: that many sessions each send 8 `notes_read` of a large note and read
//   nothing; once the memory stops growing they all close at once while another session makes one call at a
//   time. Reports max_gap_ms: the longest wait of that session from just before the close until 2 s after.
// The aims: pipelined calls at least as fast as before bounds were judged per call, a second session's p99
// under 20 ms, and a close of many large sessions that stalls nobody for more than 100 ms.
#include "HeadlessServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;
using quorvel::headless::HeadlessServer;
using Clock = std::chrono::steady_clock;

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    }
    return fd;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

/// Reads lines from one descriptor.
class LineReader {
public:
    explicit LineReader(int fd)
        : fd_(fd) {}
    /// Counts whole lines until `count` have come; throws when the connection ends first.
    void skipLines(std::size_t count) {
        std::size_t seen = 0;
        while (seen < count) {
            for (std::size_t at = buffer_.find('\n'); at != std::string::npos && seen < count;
                 at = buffer_.find('\n')) {
                buffer_.erase(0, at + 1);
                ++seen;
            }
            if (seen < count) {
                fill();
            }
        }
    }

private:
    void fill() {
        char chunk[64 * 1024];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            throw std::runtime_error("the connection ended");
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }

    int fd_;
    std::string buffer_;
};

std::string line(const json& message) {
    return message.dump() + "\n";
}

std::string initializeLines() {
    return line({{"jsonrpc", "2.0"},
                 {"id", 0},
                 {"method", "initialize"},
                 {"params",
                  {{"protocolVersion", "2025-06-18"},
                   {"capabilities", json::object()},
                   {"clientInfo", {{"name", "bench"}, {"version", "1"}}}}}}) +
           line({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
}

std::string callLine(int id, const std::string& tool, const json& arguments = json::object()) {
    return line({{"jsonrpc", "2.0"},
                 {"id", id},
                 {"method", "tools/call"},
                 {"params", {{"name", tool}, {"arguments", arguments}}}});
}

/// One session that makes one `calendar_today` call at a time on a thread of its own, keeping each wait.
class SteadyCaller {
public:
    explicit SteadyCaller(const std::string& socketPath)
        : fd_(connectTo(socketPath))
        , reader_(fd_) {
        writeAll(fd_, initializeLines());
        reader_.skipLines(1);
        thread_ = std::thread([this] { run(); });
    }
    ~SteadyCaller() {
        stop();
        ::close(fd_);
    }
    SteadyCaller(const SteadyCaller&) = delete;
    SteadyCaller& operator=(const SteadyCaller&) = delete;

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    /// From now on, the waits are kept.
    void startKeeping() { keeping_ = true; }
    std::vector<double> waits() {
        stop();
        return waits_;
    }

private:
    void run() {
        for (int id = 1; !stopping_; ++id) {
            const auto start = Clock::now();
            writeAll(fd_, callLine(id, "calendar_today"));
            reader_.skipLines(1);
            if (keeping_) {
                waits_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
    }

    int fd_;
    LineReader reader_;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> keeping_ = false;
    std::vector<double> waits_;
    std::thread thread_;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void BM_PipelinedCalls(benchmark::State& state) {
    const bool pings = state.range(0) != 0;
    const auto calls = static_cast<int>(state.range(1));
    HeadlessServer server;
    if (!server.serve()) {
        state.SkipWithError("Quorvel did not start serving");
        return;
    }
    const int fd = connectTo(server.socketPath());
    LineReader reader(fd);
    writeAll(fd, initializeLines());
    reader.skipLines(1);
    std::string burst;
    for (int id = 1; id <= calls; ++id) {
        burst += pings ? line({{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}})
                       : callLine(id, "calendar_today");
    }
    SteadyCaller second(server.socketPath());
    second.startKeeping();
    double seconds = 0;
    std::int64_t answered = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::thread writer([fd, &burst] { writeAll(fd, burst); });
        reader.skipLines(static_cast<std::size_t>(calls));
        writer.join();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        answered += calls;
    }
    const std::vector<double> waits = second.waits();
    state.counters["calls_per_s"] = static_cast<double>(answered) / seconds;
    state.counters["second_p50_ms"] = percentile(waits, 0.5);
    state.counters["second_p99_ms"] = percentile(waits, 0.99);
    ::close(fd);
}
BENCHMARK(BM_PipelinedCalls)
    ->Args({0, 2000})
    ->Args({1, 2000})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CloseStall(benchmark::State& state) {
    const auto sessions = static_cast<int>(state.range(0));
    const auto noteBytes = static_cast<std::size_t>(state.range(1)) * 1024 * 1024;
    for (auto _ : state) {
        HeadlessServer server;
        if (!server.serveWithALargeNote(noteBytes)) {
            state.SkipWithError("Quorvel did not start serving");
            break;
        }
        std::string burst = initializeLines();
        for (int id = 1; id <= 8; ++id) {
            burst += callLine(id, "notes_read", {{"id", "note-big"}});
        }
        std::vector<int> peers;
        for (int index = 0; index < sessions; ++index) {
            peers.push_back(connectTo(server.socketPath()));
            // What the socket takes at once; the rest of the calls wait unread on the peer's side.
            ::send(peers.back(), burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        // Until the memory stops growing for half a second: the sessions hold what they can.
        std::int64_t highest = server.residentBytes();
        auto grew = Clock::now();
        const auto giveUp = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() - grew < std::chrono::milliseconds(500) && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (const std::int64_t now = server.residentBytes(); now > highest + 1024 * 1024) {
                highest = now;
                grew = Clock::now();
            }
        }
        SteadyCaller probe(server.socketPath());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        probe.startKeeping();
        for (const int fd : peers) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const std::vector<double> waits = probe.waits();
        state.counters["held_MB"] = static_cast<double>(highest) / (1024.0 * 1024.0);
        state.counters["max_gap_ms"] = waits.empty() ? -1 : *std::max_element(waits.begin(), waits.end());
        state.counters["probe_calls"] = static_cast<double>(waits.size());
    }
}
BENCHMARK(BM_CloseStall)->Args({100, 4})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
