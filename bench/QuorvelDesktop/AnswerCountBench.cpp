// How long counting one answer holds the worker that answered, in the windowed run.
#include "Platform/Desktop/ManualTimer.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/FileUserDefaults.h"
#include "QuorvelDesktop/StatusPanel/AnswerCounting.h"

#include "Support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

/// The windowed run's saving of the count, played on a thread of its own that stands for the main thread and
/// the pool: every millisecond it runs what answers posted, lets the pause pass and runs the saves it
/// started, so the file is written far more often than in a real run.
class SavingLoop {
public:
    SavingLoop()
        : thread_([this] {
            while (!stop_) {
                queue.runAll();
                timer.advance(DefaultsAnswerCounter::savePause);
                for (auto& save : saves_) {
                    save();
                }
                saves_.clear();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }) {}
    ~SavingLoop() {
        stop_ = true;
        thread_.join();
    }
    DefaultsAnswerCounter::Saving saving() {
        return {queue, timer, [this](std::function<void()> save) { saves_.push_back(std::move(save)); }};
    }

    platform::ManualMainQueue queue;
    platform::ManualTimer timer;

private:
    std::vector<std::function<void()>> saves_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

/// One answer counted on the answering thread, as the windowed run's workers do after every tool answer, with
/// the user defaults in a real file.
void BM_CountOneAnswer(benchmark::State& state) {
    static std::unique_ptr<testing::TemporaryFolder> folder;
    static std::shared_ptr<platform::FileUserDefaults> defaults;
    static std::unique_ptr<SavingLoop> loop;
    static std::unique_ptr<DefaultsAnswerCounter> counter;
    if (state.thread_index() == 0) {
        folder = std::make_unique<testing::TemporaryFolder>();
        defaults = std::make_shared<platform::FileUserDefaults>(folder->file("config/defaults.json"),
                                                                Logger("bench"));
        defaults->setBool("onboarding.completed", true);
        loop = std::make_unique<SavingLoop>();
        counter = std::make_unique<DefaultsAnswerCounter>(defaults, loop->saving());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(counter->recordAnswer());
    }
    if (state.thread_index() == 0) {
        loop.reset();
        counter->flush();
        state.counters["saved"] = static_cast<double>(defaults->integerForKey(DefaultsAnswerCounter::key));
        counter.reset();
        defaults.reset();
        folder.reset();
    }
}
BENCHMARK(BM_CountOneAnswer)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
} // namespace quorvel

BENCHMARK_MAIN();
