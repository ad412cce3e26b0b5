// The bridge's road against the no-work floor, in one run: sequential tools/call latency (p50, p99) and
// throughput with 64 calls in flight, for
//   floor  - floor_server (answers at once with a fixed result) as a child over pipes;
//   road   - a real quorvel-mcp child relaying to a real headless Quorvel (fake adapters, demo fixtures)
//            that answers calendar_today;
//   direct - the same Quorvel over its socket with no bridge, and
//   bridge - a real quorvel-mcp child relaying to floor_server on a socket,
// to tell the bridge's share of the road from the application's.
// Targets: the road's p50 within 2x the floor's, and its pipelined throughput at least half the floor's.
// QUORVEL_BENCH_BRIDGE names another quorvel-mcp to measure (an older build, say).

#include "HeadlessServer.h"
#include "Support/TemporaryFolder.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

/// How many calls stay in flight in the pipelined runs.
constexpr int inFlight = 64;

/// A line-framed stream over a read and a write descriptor, reading in large blocks.
class LineStream {
public:
    LineStream(int input, int output)
        : input_(input)
        , output_(output) {}

    void write(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = ::write(output_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw std::runtime_error(std::string("write: ") + std::strerror(errno));
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    /// The next line without its newline, valid until the next call; throws at the end of the stream.
    std::string_view readLine() {
        for (;;) {
            if (const void* end = std::memchr(buffer_.data() + start_, '\n', filled_ - start_)) {
                const std::size_t at = static_cast<const char*>(end) - buffer_.data();
                const std::string_view line(buffer_.data() + start_, at - start_);
                start_ = at + 1;
                return line;
            }
            if (start_ > 0) {
                std::memmove(buffer_.data(), buffer_.data() + start_, filled_ - start_);
                filled_ -= start_;
                start_ = 0;
            }
            if (buffer_.size() - filled_ < 65536) {
                buffer_.resize(buffer_.size() * 2 + 65536);
            }
            const ssize_t n = ::read(input_, buffer_.data() + filled_, buffer_.size() - filled_);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw std::runtime_error("the stream ended");
            }
            filled_ += static_cast<std::size_t>(n);
        }
    }

private:
    int input_;
    int output_;
    std::vector<char> buffer_ = std::vector<char>(1 << 17);
    std::size_t start_ = 0;
    std::size_t filled_ = 0;
};

/// A child whose standard input and output are pipes of this process; standard error goes to /dev/null.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& arguments,
          const std::vector<std::string>& environment) {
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
        std::vector<std::string> variables = environment;
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> words = {program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        const int status = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        toChild_ = input[1];
        fromChild_ = output[0];
        if (status != 0) {
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(status));
        }
        stream_ = std::make_unique<LineStream>(fromChild_, toChild_);
    }
    ~Child() {
        ::close(toChild_);
        ::kill(pid_, SIGTERM); // a server on a socket does not end with its input
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(fromChild_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    LineStream& stream() { return *stream_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::unique_ptr<LineStream> stream_;
};

std::string callLine(std::int64_t id) {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
           ",\"method\":\"tools/call\",\"params\":{\"name\":\"calendar_today\",\"arguments\":{}}}\n";
}

/// The handshake, then one call whose answer must be a successful result.
void openSession(LineStream& stream) {
    stream.write(
        "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{\"protocolVersion\":"
        "\"2025-06-18\",\"capabilities\":{},\"clientInfo\":{\"name\":\"bench\",\"version\":\"1\"}}}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
    stream.readLine();
    stream.write(callLine(1));
    const nlohmann::json answer = nlohmann::json::parse(stream.readLine());
    if (!answer.contains("result") || answer["result"].value("isError", true)) {
        throw std::runtime_error("calendar_today did not answer with a result: " + answer.dump());
    }
}

std::string bridgePath() {
    const char* chosen = std::getenv("QUORVEL_BENCH_BRIDGE");
    return chosen != nullptr && *chosen != '\0' ? chosen : QUORVEL_MCP_PATH;
}

/// What the threads of a process have used so far: CPU time (the sum of their schedstat run times) and the
/// times they went to sleep waiting (voluntary context switches).
struct Usage {
    double cpuNanoseconds = 0;
    double sleeps = 0;

    static Usage of(pid_t pid) {
        Usage usage;
        std::error_code error;
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream schedstat(task.path() / "schedstat");
            double run = 0;
            if (schedstat >> run) {
                usage.cpuNanoseconds += run;
            }
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                    usage.sleeps += std::stod(line.substr(line.find(':') + 1));
                }
            }
        }
        return usage;
    }
};

/// One of the ways to a server, started once and kept for every benchmark that uses it.
class Road {
public:
    virtual ~Road() = default;
    virtual LineStream& stream() = 0;
    /// The bridge's process on this road; -1 when there is none.
    virtual pid_t bridge() const { return -1; }
    std::int64_t nextID = 2;
};

class FloorRoad final : public Road {
public:
    FloorRoad()
        : child_(QUORVEL_FLOOR_SERVER_PATH, {}, {}) {
        openSession(child_.stream());
    }
    LineStream& stream() override { return child_.stream(); }

private:
    Child child_;
};

/// A quorvel-mcp child with private home and XDG folders, relaying to `socket`.
std::unique_ptr<Child> startBridge(const quorvel::testing::TemporaryFolder& folder,
                                   const std::string& socket) {
    const std::string home = folder.file("home");
    std::filesystem::create_directories(home);
    return std::make_unique<Child>(
        bridgePath(), std::vector<std::string>{},
        std::vector<std::string>{"HOME=" + home, "XDG_DATA_HOME=" + folder.file("data"),
                                 "XDG_CONFIG_HOME=" + folder.file("config"),
                                 "XDG_CACHE_HOME=" + folder.file("cache"),
                                 "XDG_STATE_HOME=" + folder.file("state"), "QUORVEL_SOCKET=" + socket});
}

class BridgeRoad final : public Road {
public:
    BridgeRoad() {
        application_.start();
        application_.connect(); // ready once it accepts
        child_ = startBridge(folder_, application_.socketPath());
        openSession(child_->stream());
    }
    LineStream& stream() override { return child_->stream(); }
    pid_t bridge() const override { return child_->pid(); }

private:
    quorvel::headless::HeadlessServer application_;
    quorvel::testing::TemporaryFolder folder_;
    std::unique_ptr<Child> child_;
};

class BridgedFloorRoad final : public Road {
public:
    BridgedFloorRoad()
        : server_(QUORVEL_FLOOR_SERVER_PATH, {folder_.file("floor.sock")}, {}) {
        // The bridge would launch the application if it came first; wait for the floor to listen.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder_.file("floor.sock");
        std::memcpy(address.sun_path, path.data(), path.size());
        for (const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);;) {
            const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool listening =
                ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            ::close(probe);
            if (listening) {
                break;
            }
            if (Clock::now() > deadline) {
                throw std::runtime_error("floor_server did not listen on " + path);
            }
            std::this_thread::yield();
        }
        child_ = startBridge(folder_, path);
        openSession(child_->stream());
    }
    LineStream& stream() override { return child_->stream(); }
    pid_t bridge() const override { return child_->pid(); }

private:
    quorvel::testing::TemporaryFolder folder_;
    Child server_;
    std::unique_ptr<Child> child_;
};

class DirectRoad final : public Road {
public:
    DirectRoad() {
        application_.start();
        application_.connect();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string& path = application_.socketPath();
        std::memcpy(address.sun_path, path.data(), path.size());
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to " + path);
        }
        stream_ = std::make_unique<LineStream>(socket_, socket_);
        openSession(*stream_);
    }
    ~DirectRoad() override { ::close(socket_); }
    LineStream& stream() override { return *stream_; }

private:
    quorvel::headless::HeadlessServer application_;
    int socket_ = -1;
    std::unique_ptr<LineStream> stream_;
};

std::map<std::string, std::unique_ptr<Road>>& roads() {
    static std::map<std::string, std::unique_ptr<Road>> all;
    return all;
}

template <typename Kind> Road& road(const std::string& name) {
    std::unique_ptr<Road>& slot = roads()[name];
    if (!slot) {
        slot = std::make_unique<Kind>();
    }
    return *slot;
}

/// The counters of the last run of each benchmark, for the summary.
std::map<std::string, std::map<std::string, double>>& figures() {
    static std::map<std::string, std::map<std::string, double>> all;
    return all;
}

double percentile(std::vector<double>& sorted, double quantile) {
    const auto rank = static_cast<std::size_t>(std::ceil(quantile * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

Usage bridgeUsage(const Road& road) {
    return road.bridge() > 0 ? Usage::of(road.bridge()) : Usage{};
}

/// The bridge's CPU time and sleeps per call since `before`: the counters bridge_cpu_us_per_call and
/// bridge_sleeps_per_call.
void reportBridgeUsage(benchmark::State& state, const Road& road, const Usage& before, double calls) {
    if (road.bridge() > 0 && calls > 0) {
        const Usage after = Usage::of(road.bridge());
        state.counters["bridge_cpu_us_per_call"] =
            (after.cpuNanoseconds - before.cpuNanoseconds) / 1000 / calls;
        state.counters["bridge_sleeps_per_call"] = (after.sleeps - before.sleeps) / calls;
    }
}

template <typename Kind> void sequential(benchmark::State& state, const std::string& name) {
    Road* chosen = nullptr;
    try {
        chosen = &road<Kind>(name);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    LineStream& stream = chosen->stream();
    std::vector<double> microseconds;
    microseconds.reserve(1 << 16);
    const Usage bridgeBefore = bridgeUsage(*chosen);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        stream.write(callLine(chosen->nextID++));
        benchmark::DoNotOptimize(stream.readLine());
        microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["p50_us"] = percentile(microseconds, 0.50);
    state.counters["p99_us"] = percentile(microseconds, 0.99);
    reportBridgeUsage(state, *chosen, bridgeBefore, static_cast<double>(microseconds.size()));
    figures()[name]["p50_us"] = state.counters["p50_us"];
    figures()[name]["p99_us"] = state.counters["p99_us"];
}

template <typename Kind> void pipelined(benchmark::State& state, const std::string& name) {
    Road* chosen = nullptr;
    try {
        chosen = &road<Kind>(name);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    LineStream& stream = chosen->stream();
    std::string burst;
    for (int i = 0; i < inFlight; ++i) {
        burst += callLine(chosen->nextID++);
    }
    stream.write(burst);
    std::int64_t calls = 0;
    const Usage bridgeBefore = bridgeUsage(*chosen);
    const Clock::time_point began = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(stream.readLine());
        stream.write(callLine(chosen->nextID++));
        ++calls;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    for (int i = 0; i < inFlight; ++i) {
        stream.readLine();
    }
    reportBridgeUsage(state, *chosen, bridgeBefore, static_cast<double>(calls + inFlight));
    state.counters["calls_per_second"] = static_cast<double>(calls) / seconds;
    figures()[name]["calls_per_second"] = state.counters["calls_per_second"];
}

void BM_FloorSequential(benchmark::State& state) {
    sequential<FloorRoad>(state, "floor");
}
void BM_FloorPipelined64(benchmark::State& state) {
    pipelined<FloorRoad>(state, "floor");
}
void BM_RoadSequential(benchmark::State& state) {
    sequential<BridgeRoad>(state, "road");
}
void BM_RoadPipelined64(benchmark::State& state) {
    pipelined<BridgeRoad>(state, "road");
}
void BM_BridgedFloorSequential(benchmark::State& state) {
    sequential<BridgedFloorRoad>(state, "bridge");
}
void BM_BridgedFloorPipelined64(benchmark::State& state) {
    pipelined<BridgedFloorRoad>(state, "bridge");
}
void BM_DirectSequential(benchmark::State& state) {
    sequential<DirectRoad>(state, "direct");
}
void BM_DirectPipelined64(benchmark::State& state) {
    pipelined<DirectRoad>(state, "direct");
}

BENCHMARK(BM_FloorSequential)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorPipelined64)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadSequential)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadPipelined64)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BridgedFloorSequential)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BridgedFloorPipelined64)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectSequential)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectPipelined64)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

/// The road against its targets, and the bridge's share of it.
void printSummary() {
    auto& all = figures();
    const auto value = [&](const std::string& road, const std::string& counter) {
        const auto found = all.find(road);
        return found == all.end() || !found->second.count(counter) ? 0.0 : found->second.at(counter);
    };
    const double floorP50 = value("floor", "p50_us");
    const double roadP50 = value("road", "p50_us");
    const double directP50 = value("direct", "p50_us");
    const double floorRate = value("floor", "calls_per_second");
    const double roadRate = value("road", "calls_per_second");
    const double directRate = value("direct", "calls_per_second");
    if (floorP50 > 0 && roadP50 > 0) {
        std::printf("road p50 / floor p50: %.2f (target <= 2.00)\n", roadP50 / floorP50);
    }
    if (floorRate > 0 && roadRate > 0) {
        std::printf("road / floor calls per second with %d in flight: %.2f (target >= 0.50)\n", inFlight,
                    roadRate / floorRate);
    }
    const double bridgeP50 = value("bridge", "p50_us");
    const double bridgeRate = value("bridge", "calls_per_second");
    if (floorP50 > 0 && bridgeP50 > 0) {
        std::printf("bridge to the floor: p50 %.1f us (%.2fx the floor's), %.0f calls per second (%.2fx)\n",
                    bridgeP50, bridgeP50 / floorP50, bridgeRate,
                    floorRate > 0 ? bridgeRate / floorRate : 0.0);
    }
    if (roadP50 > 0 && directP50 > 0) {
        std::printf(
            "bridge's share of the road's p50: %.1f us of %.1f us (the application's socket: %.1f us)\n",
            roadP50 - directP50, roadP50, directP50);
    }
    if (roadRate > 0 && directRate > 0) {
        std::printf("pipelined calls per second: road %.0f, application socket alone %.0f\n", roadRate,
                    directRate);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    roads().clear();
}
