// tools/call round trips through a real quorvel-mcp: the assistant's pipes, the bridge, the socket, the
// socket server, one MCP session, dispatch and a service, and back.

#include "LineChannel.h"
#include "RoundTripApplication.h"
#include "RoundTripClock.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quorvel::bench;

/// A running quorvel-mcp whose standard input and output are pipes of this process.
class Bridge {
public:
    explicit Bridge(const RoundTripApplication& application) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string home = application.folder() + "/home";
        std::filesystem::create_directories(home);
        std::vector<std::string> variables = {"HOME=" + home,
                                              "XDG_DATA_HOME=" + home + "/data",
                                              "XDG_CONFIG_HOME=" + home + "/config",
                                              "XDG_CACHE_HOME=" + home + "/cache",
                                              "XDG_STATE_HOME=" + home + "/state",
                                              "QUORVEL_SOCKET=" + application.socketPath()};
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        std::string program = QUORVEL_MCP_PATH;
        char* argv[] = {program.data(), nullptr};
        const int status = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        toBridge_ = input[1];
        fromBridge_ = output[0];
        if (status != 0) {
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(status));
        }
        channel_ = std::make_unique<LineChannel>(fromBridge_, toBridge_);
    }
    ~Bridge() {
        ::close(toBridge_); // end of input: the bridge ends its session and exits
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(fromBridge_);
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    LineChannel& channel() { return *channel_; }

private:
    pid_t pid_ = -1;
    int toBridge_ = -1;
    int fromBridge_ = -1;
    std::unique_ptr<LineChannel> channel_;
};

void BM_BridgeToolCall(benchmark::State& state) {
    RoundTripApplication application;
    Bridge bridge(application);
    bridge.channel().writeAll("{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{"
                              "\"protocolVersion\":\"2025-06-18\","
                              "\"capabilities\":{},\"clientInfo\":{\"name\":\"bench\",\"version\":\"1\"}}}\n"
                              "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
    bridge.channel().readLine();
    std::int64_t id = 0;
    RoundTripClock clock(state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bridge.channel().writeAll(RoundTripApplication::callLine(++id));
        benchmark::DoNotOptimize(bridge.channel().readLine());
        clock.record(start);
    }
    clock.report(id);
}
BENCHMARK(BM_BridgeToolCall)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
