// From spawning `Quorvel` headless on the demo fixtures to its socket answering an initialize request: what
// an assistant waits for when the bridge has to start the application.
#include "HeadlessServer.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using quorvel::headless::HeadlessServer;

void BM_StartToFirstAnswer(benchmark::State& state) {
    for (auto _ : state) {
        HeadlessServer server;
        const auto started = std::chrono::steady_clock::now();
        server.start();
        auto client = server.connect();
        const nlohmann::json answer = client->initialize();
        const auto answered = std::chrono::steady_clock::now();
        if (!answer.contains("result")) {
            state.SkipWithError("the first answer was not a result");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(answered - started).count());
    }
}
BENCHMARK(BM_StartToFirstAnswer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(30)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
