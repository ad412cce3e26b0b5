// tools/call round trips through the socket transport in one process: a client socket, the socket server, one
// MCP session, dispatch and a service, and back.

#include "LineChannel.h"
#include "RoundTripApplication.h"
#include "RoundTripClock.h"

#include <benchmark/benchmark.h>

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

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
