// tools/call round trips in one process, through the socket (a client socket, the socket server, one MCP
// session, dispatch and a service, and back) and through the HTTP door (keep-alive loopback HTTP, the
// Streamable HTTP transport, the same session host and services), measured in the same run.

#include "LineChannel.h"
#include "RoundTripApplication.h"
#include "RoundTripClock.h"

#include "Support/HttpClient.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>
#include <vector>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace quorvel::bench;

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to " + path);
    }
    return fd;
}

/// One call at a time: the latency of a round trip.
void BM_SocketToolCall(benchmark::State& state) {
    RoundTripApplication application;
    const int fd = connectTo(application.socketPath());
    LineChannel channel(fd, fd);
    std::int64_t id = 0;
    RoundTripClock clock(state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        channel.writeAll(RoundTripApplication::callLine(++id));
        benchmark::DoNotOptimize(channel.readLine());
        clock.record(start);
    }
    clock.report(id);
    ::close(fd);
}
BENCHMARK(BM_SocketToolCall)->UseRealTime()->Unit(benchmark::kMicrosecond);

/// `range(0)` calls in flight on one session: its throughput when the assistant does not wait.
void BM_SocketToolCallPipelined(benchmark::State& state) {
    RoundTripApplication application;
    const int fd = connectTo(application.socketPath());
    LineChannel channel(fd, fd);
    const auto inFlight = state.range(0);
    std::int64_t id = 0;
    RoundTripClock clock(state);
    for (auto _ : state) {
        std::string batch;
        for (std::int64_t i = 0; i < inFlight; ++i) {
            batch += RoundTripApplication::callLine(++id);
        }
        channel.writeAll(batch);
        for (std::int64_t i = 0; i < inFlight; ++i) {
            benchmark::DoNotOptimize(channel.readLine());
        }
    }
    clock.report(id);
    ::close(fd);
}
BENCHMARK(BM_SocketToolCallPipelined)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

using quorvel::testing::HttpClient;

const HttpClient::Headers mcpHeaders{{"Accept", "application/json, text/event-stream"},
                                     {"Content-Type", "application/json"}};

/// Opens an MCP session over `client`; its id.
std::string openSession(HttpClient& client) {
    const auto answer = client.request(
        "POST", "/mcp", mcpHeaders,
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
        R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    const std::string session = answer.header("mcp-session-id");
    if (answer.status != 200 || session.empty()) {
        throw std::runtime_error("initialize over HTTP failed: " + std::to_string(answer.status));
    }
    HttpClient::Headers headers = mcpHeaders;
    headers.emplace_back("MCP-Session-Id", session);
    client.request("POST", "/mcp", headers, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    return session;
}

/// One tools/call over HTTP; true when it was answered with its result.
bool httpCall(HttpClient& client, const HttpClient::Headers& headers, std::int64_t id) {
    std::string body = RoundTripApplication::callLine(id);
    body.pop_back(); // the newline
    const auto answer = client.request("POST", "/mcp", headers, body);
    return answer.status == 200 && answer.body.find("\"result\"") != std::string::npos;
}

/// One call at a time over one keep-alive connection: the latency of a round trip through the door.
void BM_HttpToolCall(benchmark::State& state) {
    RoundTripApplication application;
    HttpClient client(static_cast<int>(application.httpPort()));
    HttpClient::Headers headers = mcpHeaders;
    headers.emplace_back("MCP-Session-Id", openSession(client));
    std::int64_t id = 0;
    std::int64_t errors = 0;
    RoundTripClock clock(state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        errors += httpCall(client, headers, ++id) ? 0 : 1;
        clock.record(start);
    }
    clock.report(id);
    state.counters["errors"] = static_cast<double>(errors);
}
BENCHMARK(BM_HttpToolCall)->UseRealTime()->Unit(benchmark::kMicrosecond);

/// `range(0)` sessions at once, each on its own keep-alive connection and thread, 50 calls each per
/// iteration.
void BM_HttpConcurrentSessions(benchmark::State& state) {
    RoundTripApplication application;
    const auto sessions = static_cast<std::size_t>(state.range(0));
    constexpr int callsEach = 50;
    std::vector<std::unique_ptr<HttpClient>> clients;
    std::vector<HttpClient::Headers> headers;
    for (std::size_t index = 0; index < sessions; ++index) {
        clients.push_back(std::make_unique<HttpClient>(static_cast<int>(application.httpPort())));
        headers.push_back(mcpHeaders);
        headers.back().emplace_back("MCP-Session-Id", openSession(*clients.back()));
    }
    std::atomic<std::int64_t> errors{0};
    std::int64_t calls = 0;
    RoundTripClock clock(state);
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (std::size_t index = 0; index < sessions; ++index) {
            threads.emplace_back([&, index] {
                for (int call = 1; call <= callsEach; ++call) {
                    if (!httpCall(*clients[index], headers[index], call)) {
                        ++errors;
                    }
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        calls += static_cast<std::int64_t>(sessions) * callsEach;
    }
    clock.report(calls);
    state.counters["errors"] = static_cast<double>(errors.load());
}
BENCHMARK(BM_HttpConcurrentSessions)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
