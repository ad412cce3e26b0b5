// How much resident memory a headless `Quorvel` gives back once sessions that made it hold much have closed,
// 3 s after each close, beside the same figure of another build run in the same way right before it. The
// fixtures are the demo ones with one large note added.
// - UnreadAnswersReadAndClosed/<sessions>/<calls>/<rounds>: each session sends that many mail_list calls at
//   once and reads nothing until the process stops growing; then each reads every answer and closes.
// - HeldAnswersClosedAtOnce/<sessions>/<MiB>/<rounds>: each session asks that many notes_read of a 1 MiB note
//   and reads nothing; once the process stops growing, every session closes at once.
// The last argument picks the build: 0 this one, 1 the program named by QUORVEL_BENCH_BEFORE (each form runs
// that one first, then this one). Reports rss_idle_MB, rss_peak_MB and rss_after_<round>_MB.
#include "HeadlessServer.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::json;
using quorvel::headless::HeadlessServer;
using Clock = std::chrono::steady_clock;

constexpr double megabyte = 1024.0 * 1024.0;
constexpr std::size_t noteBytes = 1024 * 1024;

std::int64_t burstStatusKilobytes(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoll(line.substr(field.size() + 1));
        }
    }
    throw std::runtime_error("no " + field + " for process " + std::to_string(pid));
}

double burstResidentMegabytes(int pid) {
    return static_cast<double>(burstStatusKilobytes(pid, "VmRSS")) * 1024 / megabyte;
}

/// Waits until the resident memory has not grown for a second (at most 60 s).
void burstWaitUntilMemoryStopsGrowing(int pid) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    std::int64_t highest = burstStatusKilobytes(pid, "VmRSS");
    auto grew = Clock::now();
    while (Clock::now() < end && Clock::now() - grew < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (const std::int64_t now = burstStatusKilobytes(pid, "VmRSS"); now > highest + 1024) {
            highest = now;
            grew = Clock::now();
        }
    }
}

/// One session on the socket that sends its calls at once and reads their answers only when told to.
class BurstSession {
public:
    BurstSession(const std::string& path, std::string lines, std::size_t answers)
        : lines_(std::move(lines))
        , answers_(answers) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
        }
    }
    ~BurstSession() { close(); }
    BurstSession(const BurstSession&) = delete;
    BurstSession& operator=(const BurstSession&) = delete;

    /// Writes what the server takes until it takes nothing for `patience`; reads answers too when `read`,
    /// until every answer came. False when the connection ended or nothing moved for `patience`.
    bool pump(bool read, std::chrono::milliseconds patience) {
        std::vector<char> buffer(64 * 1024);
        while (written_ < lines_.size() || (read && received_ < answers_)) {
            pollfd event{
                fd_, static_cast<short>((written_ < lines_.size() ? POLLOUT : 0) | (read ? POLLIN : 0)), 0};
            if (::poll(&event, 1, static_cast<int>(patience.count())) <= 0) {
                return !read && written_ == lines_.size();
            }
            if (event.revents & POLLOUT) {
                const ssize_t n = ::send(fd_, lines_.data() + written_, lines_.size() - written_,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    written_ += static_cast<std::size_t>(n);
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    return false;
                }
            }
            if (read && (event.revents & (POLLIN | POLLHUP))) {
                const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n == 0) {
                    return false;
                }
                if (n > 0) {
                    received_ += static_cast<std::size_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
                }
            }
        }
        return true;
    }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
    std::string lines_;
    std::size_t answers_;
    std::size_t written_ = 0;
    std::size_t received_ = 0;
};

/// The handshake and `calls` calls of `tool`, one a line.
std::string burstLines(int calls, const std::string& tool, const json& arguments) {
    std::string lines = json{{"jsonrpc", "2.0"},
                             {"id", 0},
                             {"method", "initialize"},
                             {"params",
                              {{"protocolVersion", "2025-06-18"},
                               {"capabilities", json::object()},
                               {"clientInfo", {{"name", "bench"}, {"version", "1"}}}}}}
                            .dump() +
                        "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n";
    for (int id = 1; id <= calls; ++id) {
        lines += json{{"jsonrpc", "2.0"},
                      {"id", id},
                      {"method", "tools/call"},
                      {"params", {{"name", tool}, {"arguments", arguments}}}}
                     .dump() +
                 "\n";
    }
    return lines;
}

/// Starts the build the benchmark's last argument names; false (the state told) when it cannot.
bool burstServe(benchmark::State& state, HeadlessServer& server) {
    if (state.range(3) != 0) {
        const char* const before = std::getenv("QUORVEL_BENCH_BEFORE");
        if (!before || !*before) {
            state.SkipWithError("QUORVEL_BENCH_BEFORE names no program");
            return false;
        }
        server.setProgram(before);
    }
    if (!server.serveWithALargeNote(noteBytes)) {
        state.SkipWithError("Quorvel did not start serving");
        return false;
    }
    return true;
}

void burstRaiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

/// Runs `round` that many times, noting the resident memory 3 s after each.
template <typename Round> void burstRounds(benchmark::State& state, HeadlessServer& server, Round&& round) {
    const int pid = server.process().pid();
    state.counters["rss_idle_MB"] = burstResidentMegabytes(pid);
    const auto rounds = static_cast<int>(state.range(2));
    for (int index = 1; index <= rounds; ++index) {
        if (!round()) {
            state.SkipWithError("a session ended before it was answered");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        state.counters["rss_after_" + std::to_string(index) + "_MB"] = burstResidentMegabytes(pid);
    }
    state.counters["rss_peak_MB"] = static_cast<double>(burstStatusKilobytes(pid, "VmHWM")) * 1024 / megabyte;
}

void BM_UnreadAnswersReadAndClosed(benchmark::State& state) {
    const auto sessions = static_cast<int>(state.range(0));
    const auto calls = static_cast<int>(state.range(1));
    const std::string lines = burstLines(calls, "mail_list", json::object());
    burstRaiseDescriptorLimit();
    for (auto _ : state) {
        HeadlessServer server;
        if (!burstServe(state, server)) {
            break;
        }
        burstRounds(state, server, [&] {
            std::vector<std::unique_ptr<BurstSession>> peers;
            for (int index = 0; index < sessions; ++index) {
                peers.push_back(std::make_unique<BurstSession>(server.socketPath(), lines,
                                                               static_cast<std::size_t>(calls) + 1));
            }
            std::vector<std::thread> writers;
            for (auto& peer : peers) {
                writers.emplace_back([&peer] { peer->pump(false, std::chrono::milliseconds(2000)); });
            }
            for (std::thread& writer : writers) {
                writer.join();
            }
            burstWaitUntilMemoryStopsGrowing(server.process().pid());
            std::vector<std::thread> readers;
            std::atomic<bool> answered = true;
            for (auto& peer : peers) {
                readers.emplace_back([&peer, &answered] {
                    if (!peer->pump(true, std::chrono::seconds(30))) {
                        answered = false;
                    }
                });
            }
            for (std::thread& reader : readers) {
                reader.join();
            }
            peers.clear();
            return answered.load();
        });
    }
}
BENCHMARK(BM_UnreadAnswersReadAndClosed)
    ->Args({100, 1000, 1, 1})
    ->Args({100, 1000, 1, 0})
    ->Args({50, 1000, 3, 1})
    ->Args({50, 1000, 3, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HeldAnswersClosedAtOnce(benchmark::State& state) {
    const auto sessions = static_cast<int>(state.range(0));
    const auto calls = static_cast<int>(state.range(1));
    const std::string lines = burstLines(calls, "notes_read", {{"id", "note-big"}});
    burstRaiseDescriptorLimit();
    for (auto _ : state) {
        HeadlessServer server;
        if (!burstServe(state, server)) {
            break;
        }
        burstRounds(state, server, [&] {
            std::vector<std::unique_ptr<BurstSession>> peers;
            for (int index = 0; index < sessions; ++index) {
                peers.push_back(std::make_unique<BurstSession>(server.socketPath(), lines, 0));
            }
            std::vector<std::thread> writers;
            for (auto& peer : peers) {
                writers.emplace_back([&peer] { peer->pump(false, std::chrono::milliseconds(2000)); });
            }
            for (std::thread& writer : writers) {
                writer.join();
            }
            burstWaitUntilMemoryStopsGrowing(server.process().pid());
            peers.clear();
            return true;
        });
    }
}
BENCHMARK(BM_HeldAnswersClosedAtOnce)
    ->Args({100, 8, 3, 1})
    ->Args({100, 8, 3, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
