// The socket road's latency while other work presses on the threads that serve it. A headless `Quorvel` on
// the demo fixtures serves its socket and its HTTP door (open mode) on one event loop; one socket session
// calls calendar_today, one call at a time, while:
// - the user defaults file, which the door reads for every request, is rewritten in place without pause
//   (truncated, then written in two halves, as an editor does), and
// - four HTTP clients post to /mcp as fast as the door answers: 4 MiB bodies (valid JSON, JSON nested
//   millions of levels deep, and nesting cut short) with "bodies" "4MiB"; wide 4 MiB bodies (an array of
//   2 M zeros, and a message whose params hold 320 k keys) with "bodies" "wide"; or requests of a few bytes
//   with "bodies" "small", which leaves the defaults file as the only load on the serving threads.
// Reports the calls' p50 and p99 latency in microseconds. The aim: p99 under 50 ms.
#include "HeadlessServer.h"
#include "bench/QuorvelApp/RoundTripClock.h"

#include "Support/HttpClient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;
using quorvel::bench::RoundTripClock;
using quorvel::headless::HeadlessServer;
using quorvel::testing::HttpClient;

constexpr std::size_t kBodyBytes = 4 * 1024 * 1024;
constexpr int kHTTPClients = 4;

const std::string kDefaults = R"({
  "connections.auth": "open",
  "connections.localAddress": true,
  "connections.requireKey": false
}
)";

enum class Bodies : std::uint8_t { small, large, wide };

/// The bodies one client posts in turn.
std::vector<std::string> bodies(Bodies kind) {
    if (kind == Bodies::small) {
        return {R"({"jsonrpc":"2.0","id":1,"method":"ping"})"};
    }
    if (kind == Bodies::wide) {
        std::string zeros = "[0";
        while (zeros.size() + 3 <= kBodyBytes) {
            zeros += ",0";
        }
        zeros += "]";
        std::string keys = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"k0":0)";
        for (std::size_t key = 1; key < 320 * 1000; ++key) {
            keys += ",\"k" + std::to_string(key) + "\":0";
        }
        keys += "}}";
        return {std::move(zeros), std::move(keys)};
    }
    const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
    const std::string tail = R"("}})";
    std::string valid = head + std::string(kBodyBytes - head.size() - tail.size(), 'x') + tail;
    std::string nested = std::string(kBodyBytes / 2, '[') + std::string(kBodyBytes / 2, ']');
    std::string cutShort(kBodyBytes, '[');
    return {std::move(valid), std::move(nested), std::move(cutShort)};
}

/// Runs `work` on its own thread over and over until stopped; counts the rounds.
class Presser {
public:
    template <typename Work>
    explicit Presser(Work work)
        : thread_([this, work]() mutable {
            while (!stop_.load()) {
                work();
                ++rounds_;
            }
        }) {}
    ~Presser() { stop(); }
    Presser(const Presser&) = delete;
    Presser& operator=(const Presser&) = delete;

    void stop() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::int64_t rounds() const { return rounds_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> rounds_{0};
    std::thread thread_;
};

/// Writes `text` over `path` in place: truncated first, then in two halves.
void rewriteInPlace(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const std::size_t half = text.size() / 2;
    [[maybe_unused]] const auto first = ::write(fd, text.data(), half);
    [[maybe_unused]] const auto second = ::write(fd, text.data() + half, text.size() - half);
    ::close(fd);
}

/// One client posting `posted` in turn over a keep-alive connection, connecting again whenever the door
/// closes it.
auto poster(int port, std::vector<std::string> posted) {
    return [port, posted = std::move(posted), next = std::size_t{0},
            client = std::shared_ptr<HttpClient>()]() mutable {
        try {
            if (!client) {
                client = std::make_shared<HttpClient>(port);
            }
            client->request("POST", "/mcp", HttpClient::mcpHeaders(std::nullopt),
                            posted[next++ % posted.size()]);
        } catch (const std::exception&) {
            client.reset();
        }
    };
}

void BM_SocketCallUnderServingLoad(benchmark::State& state) {
    const auto kind = static_cast<Bodies>(state.range(0));
    state.SetLabel(kind == Bodies::small   ? "bodies small"
                   : kind == Bodies::large ? "bodies 4MiB"
                                           : "bodies wide");
    HeadlessServer server;
    const int port = HttpClient::freePort();
    std::filesystem::create_directories(std::filesystem::path(server.defaultsFile()).parent_path());
    rewriteInPlace(server.defaultsFile(), kDefaults);
    server.start({{"QUORVEL_HTTP_PORT", std::to_string(port)}});
    if (!server.process().waitForError("headless: serving MCP over HTTP")) {
        state.SkipWithError("Quorvel did not start serving over HTTP");
        return;
    }
    auto client = server.connect();
    client->initialize();

    std::vector<std::unique_ptr<Presser>> pressers;
    pressers.push_back(
        std::make_unique<Presser>([path = server.defaultsFile()] { rewriteInPlace(path, kDefaults); }));
    for (int index = 0; index < kHTTPClients; ++index) {
        pressers.push_back(std::make_unique<Presser>(poster(port, bodies(kind))));
    }

    // The load is on before the first call is timed: every client has had one post answered.
    const auto loadDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto loaded = [&pressers] {
        return std::all_of(pressers.begin(), pressers.end(),
                           [](const auto& presser) { return presser->rounds() > 0; });
    };
    while (!loaded() && std::chrono::steady_clock::now() < loadDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::int64_t calls = 0;
    std::int64_t failures = 0;
    RoundTripClock clock(state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const json answer =
            client->request("tools/call", {{"name", "calendar_today"}, {"arguments", json::object()}});
        clock.record(start);
        ++calls;
        if (!answer.contains("result") || answer["result"].value("isError", false)) {
            ++failures;
        }
    }
    clock.report(calls);
    for (auto& presser : pressers) {
        presser->stop();
    }
    state.counters["defaults_rewrites"] = static_cast<double>(pressers.front()->rounds());
    std::int64_t posts = 0;
    for (std::size_t index = 1; index < pressers.size(); ++index) {
        posts += pressers[index]->rounds();
    }
    state.counters["http_posts"] = static_cast<double>(posts);
    state.counters["failed_calls"] = static_cast<double>(failures);
    if (failures != 0) {
        state.SkipWithError("some tool calls failed");
    }
}
BENCHMARK(BM_SocketCallUnderServingLoad)
    ->ArgName("bodies")
    ->Arg(static_cast<int>(Bodies::small))
    ->Arg(static_cast<int>(Bodies::large))
    ->Arg(static_cast<int>(Bodies::wide))
    ->Iterations(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
