// Cost of counting one answer in the session registry, with one session open and with 2,000 more: with nobody
// to publish to, with the snapshot file of fake runs, and with an observer.
#include "Platform/System/FileIO.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Support/MainQueue.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <stdlib.h>

namespace {

using namespace quorvel;

/// Runs observers' blocks at once, on the thread that posts them.
class InlineQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override { work(); }
};

/// A private folder under /tmp for the snapshot file, removed at the end.
class Folder {
public:
    Folder() {
        std::string pattern = "/tmp/qreg-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        }
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file() const { return path_ + "/sessions.json"; }

private:
    std::string path_;
};

enum class Publication { none, snapshotFile, observer };

void answered(benchmark::State& state, Publication publication) {
    const Logger logger("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    InlineQueue queue;
    Folder folder;
    SessionRegistry::SnapshotSink snapshot;
    if (publication == Publication::snapshotFile) {
        snapshot = [file = folder.file()](const std::string& text) {
            platform::FileIO::replaceWhole(file, text);
        };
    }
    auto registry = std::make_unique<SessionRegistry>(logger, queue, snapshot);
    std::size_t told = 0;
    if (publication == Publication::observer) {
        registry->addObserver([&](const std::vector<Session>& sessions) { told += sessions.size(); });
    }
    const Instant at = utcInstant(2026, 3, 14, 9, 0, 0);
    const std::int64_t id = registry->opened(at, Session::Via::socket());
    registry->initialized(id, {"claude-code", "1.0"});
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        const std::int64_t other = registry->opened(at, Session::Via::socket());
        registry->initialized(other, {"cursor-vscode", "2.0"});
    }
    registry->flush();

    for (auto _ : state) {
        registry->answered(id);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["otherSessions"] = static_cast<double>(state.range(0));
    registry.reset();
    benchmark::DoNotOptimize(told);
}

void BM_Answered(benchmark::State& state) {
    answered(state, Publication::none);
}
void BM_AnsweredWithSnapshotFile(benchmark::State& state) {
    answered(state, Publication::snapshotFile);
}
void BM_AnsweredObserved(benchmark::State& state) {
    answered(state, Publication::observer);
}

} // namespace

BENCHMARK(BM_Answered)->Arg(0)->Arg(2000);
BENCHMARK(BM_AnsweredWithSnapshotFile)->Arg(0)->Arg(2000);
BENCHMARK(BM_AnsweredObserved)->Arg(0)->Arg(2000);
BENCHMARK_MAIN();
