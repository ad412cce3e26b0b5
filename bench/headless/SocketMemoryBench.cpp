// The peak resident memory of a headless `Quorvel` while peers on its socket, or on its HTTP door, hold as
// much of it as they can, and how soon a fresh client is served meanwhile. The fixtures are the demo ones
// with one large note added.
// - PipelinedCallsUnread/<note MiB>/<sessions>/<calls>/<batch>: each session sends that many notes_read of
//   the large note at once (as one batch of protocol 2025-03-26 when <batch> is 1) and reads nothing.
// - UnfinishedLines/<connections>/<KiB>: each connection sends that much of a line and never its newline.
// - HTTPBodiesAtOnce/<connections>: each connection posts a 4 MiB body to the door (open mode) at once;
//   also reports how many were refused with 503 (http_refused).
// Reports rss_idle_MB, rss_peak_MB (the kernel's high-water mark), rss_after_MB and fresh_client_ms (connect,
// initialize and one notes_list; for the door, an initialize over HTTP). The aim: a peak under about 1 GB
// whatever the mix, a fresh client within 1 s.
#include "HeadlessServer.h"

#include "Support/HttpClient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;
using quorvel::headless::HeadlessServer;
using quorvel::headless::SocketClient;
using Clock = std::chrono::steady_clock;

constexpr double megabyte = 1024.0 * 1024.0;

/// A raw connection to the socket; closed at destruction.
class RawConnection {
public:
    explicit RawConnection(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
        }
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    int fd() const { return fd_; }
    /// Writes what the peer takes within `patience` of its last progress; the bytes written.
    std::size_t writeWhileTaken(std::string_view bytes, std::chrono::milliseconds patience) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            pollfd event{fd_, POLLOUT, 0};
            if (::poll(&event, 1, static_cast<int>(patience.count())) <= 0) {
                break;
            }
            const ssize_t n =
                ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    int fd_ = -1;
};

std::int64_t statusKilobytes(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoll(line.substr(field.size() + 1));
        }
    }
    throw std::runtime_error("no " + field + " for process " + std::to_string(pid));
}

/// Waits until the resident memory has not grown for a second (at most 30 s): the peers hold what they can.
void waitUntilMemoryStopsGrowing(int pid) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    std::int64_t highest = statusKilobytes(pid, "VmRSS");
    auto grew = Clock::now();
    while (Clock::now() < end && Clock::now() - grew < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (const std::int64_t now = statusKilobytes(pid, "VmRSS"); now > highest + 1024) {
            highest = now;
            grew = Clock::now();
        }
    }
}

/// Connect, initialize and one notes_list, in milliseconds.
double freshClientMilliseconds(const HeadlessServer& server) {
    const auto start = Clock::now();
    auto client = server.connect();
    client->initialize();
    const json answer =
        client->request("tools/call", {{"name", "notes_list"}, {"arguments", json::object()}});
    if (!answer.contains("result")) {
        throw std::runtime_error("the fresh client was not answered: " + answer.dump());
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(benchmark::State& state, HeadlessServer& server, double idleKB, double freshMs) {
    const int pid = server.process().pid();
    state.counters["rss_idle_MB"] = idleKB * 1024 / megabyte;
    state.counters["rss_peak_MB"] = static_cast<double>(statusKilobytes(pid, "VmHWM")) * 1024 / megabyte;
    state.counters["rss_after_MB"] = static_cast<double>(statusKilobytes(pid, "VmRSS")) * 1024 / megabyte;
    state.counters["fresh_client_ms"] = freshMs;
}

void raiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::string initializeLine(const std::string& protocolVersion) {
    return json{{"jsonrpc", "2.0"},
                {"id", 0},
                {"method", "initialize"},
                {"params",
                 {{"protocolVersion", protocolVersion},
                  {"capabilities", json::object()},
                  {"clientInfo", {{"name", "bench"}, {"version", "1"}}}}}}
               .dump() +
           "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n";
}

void BM_PipelinedCallsUnread(benchmark::State& state) {
    const auto noteBytes = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
    const auto sessions = static_cast<int>(state.range(1));
    const auto calls = static_cast<int>(state.range(2));
    const bool batch = state.range(3) != 0;
    for (auto _ : state) {
        HeadlessServer server;
        if (!server.serveWithALargeNote(noteBytes)) {
            state.SkipWithError("Quorvel did not start serving");
            break;
        }
        const double idle = static_cast<double>(statusKilobytes(server.process().pid(), "VmRSS"));
        std::string burst = initializeLine(batch ? "2025-03-26" : "2025-06-18");
        json array = json::array();
        for (int id = 1; id <= calls; ++id) {
            const json call{{"jsonrpc", "2.0"},
                            {"id", id},
                            {"method", "tools/call"},
                            {"params", {{"name", "notes_read"}, {"arguments", {{"id", "note-big"}}}}}};
            if (batch) {
                array.push_back(call);
            } else {
                burst += call.dump() + "\n";
            }
        }
        if (batch) {
            burst += array.dump() + "\n";
        }
        std::vector<std::unique_ptr<RawConnection>> peers;
        std::vector<std::thread> writers;
        for (int index = 0; index < sessions; ++index) {
            peers.push_back(std::make_unique<RawConnection>(server.socketPath()));
            writers.emplace_back([&burst, peer = peers.back().get()] {
                peer->writeWhileTaken(burst, std::chrono::milliseconds(2000));
            });
        }
        waitUntilMemoryStopsGrowing(server.process().pid());
        const double fresh = freshClientMilliseconds(server);
        for (std::thread& writer : writers) {
            writer.join();
        }
        report(state, server, idle, fresh);
    }
}
BENCHMARK(BM_PipelinedCallsUnread)
    ->Args({8, 1, 256, 0})
    ->Args({2, 4, 256, 0})
    ->Args({16, 4, 256, 0})
    ->Args({16, 16, 64, 0})
    ->Args({8, 1, 256, 1})
    ->Args({8, 4, 256, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_UnfinishedLines(benchmark::State& state) {
    const auto connections = static_cast<int>(state.range(0));
    const auto lineBytes = static_cast<std::size_t>(state.range(1)) * 1024;
    raiseDescriptorLimit();
    for (auto _ : state) {
        HeadlessServer server;
        if (!server.serve()) {
            state.SkipWithError("Quorvel did not start serving");
            break;
        }
        const double idle = static_cast<double>(statusKilobytes(server.process().pid(), "VmRSS"));
        const std::string start = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
        const std::string unfinished = start + std::string(lineBytes - start.size(), 'p');
        std::vector<std::unique_ptr<RawConnection>> peers;
        for (int index = 0; index < connections; ++index) {
            peers.push_back(std::make_unique<RawConnection>(server.socketPath()));
        }
        // Round after round, each connection writes what the server takes, until it takes no more.
        std::vector<std::size_t> written(peers.size(), 0);
        for (bool progress = true; progress;) {
            progress = false;
            for (std::size_t index = 0; index < peers.size(); ++index) {
                const std::size_t n = peers[index]->writeWhileTaken(
                    std::string_view(unfinished).substr(written[index]), std::chrono::milliseconds(1));
                written[index] += n;
                progress = progress || n > 0;
            }
        }
        waitUntilMemoryStopsGrowing(server.process().pid());
        report(state, server, idle, freshClientMilliseconds(server));
    }
}
BENCHMARK(BM_UnfinishedLines)
    ->Args({1000, 4000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

void BM_HTTPBodiesAtOnce(benchmark::State& state) {
    using quorvel::testing::HttpClient;
    const auto connections = static_cast<int>(state.range(0));
    raiseDescriptorLimit();
    const std::string initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
        R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";
    // A valid message padded with white space to just under the door's 4 MiB.
    const std::string body = initialize + std::string(4 * 1024 * 1024 - initialize.size() - 64, ' ');
    for (auto _ : state) {
        HeadlessServer server;
        const int port = HttpClient::freePort();
        std::filesystem::create_directories(std::filesystem::path(server.defaultsFile()).parent_path());
        std::ofstream(server.defaultsFile())
            << R"({"connections.auth": "open", "connections.localAddress": true})";
        server.start({{"QUORVEL_HTTP_PORT", std::to_string(port)}});
        if (!server.process().waitForError("headless: serving MCP over HTTP")) {
            state.SkipWithError("Quorvel did not start serving over HTTP");
            break;
        }
        const double idle = static_cast<double>(statusKilobytes(server.process().pid(), "VmRSS"));
        std::atomic<int> refused = 0;
        std::vector<std::thread> posters;
        for (int index = 0; index < connections; ++index) {
            posters.emplace_back([&] {
                try {
                    HttpClient client(port);
                    if (client.request("POST", "/mcp", HttpClient::mcpHeaders(std::nullopt), body).status ==
                        503) {
                        ++refused;
                    }
                } catch (const std::exception&) {
                    // A connection the door closed to make room.
                }
            });
        }
        // The fresh client comes once the bodies are pouring in.
        const auto pouring = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < pouring &&
               static_cast<double>(statusKilobytes(server.process().pid(), "VmRSS")) < idle + 32 * 1024) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const auto start = Clock::now();
        double fresh = -1;
        try {
            HttpClient client(port);
            if (client.request("POST", "/mcp", HttpClient::mcpHeaders(std::nullopt), initialize).status ==
                200) {
                fresh = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
        } catch (const std::exception&) {
        }
        for (std::thread& poster : posters) {
            poster.join();
        }
        report(state, server, idle, fresh);
        state.counters["http_refused"] = refused.load();
    }
}
BENCHMARK(BM_HTTPBodiesAtOnce)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
