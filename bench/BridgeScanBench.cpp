// Cost of the bridge's reading of the lines it passes on (`MessageIDReader`), in the 64 KiB blocks of the
// bridge's socket reads, as bytes per second: the application's answers (one large tool answer, with its id
// first as the application writes it, or last; a batch answer, read whole) and the assistant's small calls,
// whose every byte is checked.
#include "QuorvelCore/Bridge/MessageIDReader.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace quorvel;
using Lines = MessageIDScan::Scanner::Lines;

void readStream(benchmark::State& state, const std::string& stream, Lines lines) {
    std::vector<MessageIDScan::Found> found;
    constexpr std::size_t block = 65536;
    for (auto _ : state) {
        MessageIDReader reader(lines);
        found.clear();
        for (std::size_t at = 0; at < stream.size(); at += block) {
            reader.read(std::string_view(stream).substr(at, block), found);
        }
        benchmark::DoNotOptimize(found.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

/// The result of a tool answer of about 1 MiB: pretty-printed JSON text inside a JSON string.
std::string toolResult() {
    std::string text;
    while (text.size() < 1024 * 1024) {
        text +=
            R"(\n  {\n    \"title\": \"Dentist \u00e9t\u00e9\",\n    \"start\": \"2026-03-14T09:00:00+01:00\"\n  },)";
    }
    return R"({"content":[{"type":"text","text":")" + text + R"("}],"isError":false})";
}

void BM_LargeToolAnswerIDFirst(benchmark::State& state) {
    readStream(state, R"({"jsonrpc":"2.0","id":17,"result":)" + toolResult() + "}\n", Lines::application);
}
BENCHMARK(BM_LargeToolAnswerIDFirst);

void BM_LargeToolAnswerIDLast(benchmark::State& state) {
    readStream(state, R"({"result":)" + toolResult() + R"(,"id":17,"jsonrpc":"2.0"})" + "\n",
               Lines::application);
}
BENCHMARK(BM_LargeToolAnswerIDLast);

void BM_BatchAnswer(benchmark::State& state) {
    std::string stream = "[";
    for (int id = 0; id < 256; ++id) {
        stream += std::string(id > 0 ? "," : "") + R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                  R"(,"result":{"content":[{"type":"text","text":")" + std::string(4000, 'x') +
                  R"("}],"isError":false}})";
    }
    stream += "]\n";
    readStream(state, stream, Lines::application);
}
BENCHMARK(BM_BatchAnswer);

void BM_SmallCalls(benchmark::State& state) {
    std::string stream;
    for (int id = 0; id < 10000; ++id) {
        stream += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                  R"(,"method":"tools/call","params":{"name":"calendar_today","arguments":{}}})" + "\n";
    }
    readStream(state, stream, Lines::assistant);
}
BENCHMARK(BM_SmallCalls);

} // namespace

BENCHMARK_MAIN();
