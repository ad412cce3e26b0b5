// How long a change of the user defaults holds the thread that makes it, with the file mid-edit or settled.
#include "Platform/UserDefaults/FileUserDefaults.h"
#include "QuorvelCore/Support/Logger.h"

#include "Support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel {
namespace {

/// One change on the calling thread, as a switch in the settings window or a worker makes it, with the real
/// clock and wait. `state.range(0)`: 1 when the file holds a half-written text the whole run (the changes
/// wait in memory for it), 0 when it holds an object (the saver writes and flushes the file to disk after
/// changes).
void BM_ChangeOneValue(benchmark::State& state) {
    const bool midEdit = state.range(0) == 1;
    const testing::TemporaryFolder folder;
    std::filesystem::create_directories(folder.file("config"));
    const std::string file = folder.file("config/defaults.json");
    const std::string half = R"({"grant.maps": true, "grant.no)";
    std::ofstream(file) << (midEdit ? half : std::string(R"({"grant.maps": true})"));
    {
        platform::FileUserDefaults defaults(file, Logger("bench"));
        std::int64_t value = 0;
        for (auto _ : state) {
            defaults.setInteger("value.answered", ++value);
        }
        std::ifstream stream(file);
        const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        // 1 when the half-written text was left as it was.
        state.counters["still_mid_edit"] = text == half ? 1 : 0;
        // The end of the defaults waits for the saver (in the mid-edit run, it keeps the changes beside the
        // file).
    }
}
BENCHMARK(BM_ChangeOneValue)->Arg(0)->Arg(1)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quorvel

BENCHMARK_MAIN();
