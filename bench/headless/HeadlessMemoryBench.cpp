// Resident memory of a headless server on the demo fixtures: idle, then after 1,000 and 10,000 read-only tool
// calls over one socket session. The first content search builds the mail index, the one cache the service
// keeps; memory after the warm-up should stay flat from there on.
#include "HeadlessServer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using json = nlohmann::json;
using quorvel::headless::HeadlessServer;

// One tool call as sent to the server: the name and the arguments object that become the params of
// a tools/call request.
struct Call {
    const char* tool;
    json arguments;
};

/// Read-only calls over every app, all answered from the demo fixtures.
const std::vector<Call>& mixedCalls() {
    // Built once, on the first use, in the benchmark's own process, so the list adds nothing to
    // the server's memory figures. The content-scope mail search is the eleventh of 17 entries, so
    // the first round already reaches it.
    static const std::vector<Call> calls = {
        {"calendar_today", json::object()},
        {"calendar_events", {{"from", "2026-03-09"}, {"to", "2026-03-15"}}},
        {"reminders_list", {{"include_completed", true}}},
        {"contacts_search", {{"query", "an"}}},
        {"notes_list", json::object()},
        {"notes_read", {{"id", "note-001"}}},
        {"mail_mailboxes", json::object()},
        {"mail_list", {{"limit", 50}}},
        {"mail_unread", json::object()},
        {"mail_search", {{"query", "invoice"}}},
        {"mail_search", {{"query", "meeting notes"}, {"scope", "content"}}},
        {"messages_conversations", json::object()},
        {"messages_search", {{"query", "tomorrow"}}},
        {"maps_search_places", {{"query", "coffee"}, {"near", "Harbour Square"}}},
        {"weather_forecast", {{"place", "London"}, {"days", 5}}},
        {"location_current", json::object()},
        {"shortcuts_list", json::object()},
    };
    return calls;
}

// The counters labelled MB divide by 1,048,576 bytes, not by a million.
constexpr double megabyte = 1024.0 * 1024.0;

// Each iteration runs a fresh server and samples its resident memory at four points: serving,
// connected, after call 1,000 and after the last call.
void BM_ResidentMemoryOverToolCalls(benchmark::State& state) {
    const auto total = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        HeadlessServer server;
        server.start();
        // start() does not wait, so without this the idle figure could be taken while the program
        // is still loading.
        if (!server.process().waitForError("headless: serving MCP")) {
            state.SkipWithError("Quorvel did not start serving");
            break;
        }
        const double idle = static_cast<double>(server.residentBytes());
        auto client = server.connect();
        client->initialize();
        const double connected = static_cast<double>(server.residentBytes());

        double warm = 0;
        std::int64_t failures = 0;
        const auto& calls = mixedCalls();
        for (std::size_t n = 0; n < total; ++n) {
            // The calls go round in list order: the first 1,000 make 58 full rounds of 17 and 14
            // calls more.
            const Call& call = calls[n % calls.size()];
            const json answer =
                client->request("tools/call", {{"name", call.tool}, {"arguments", call.arguments}});
            // A call fails in two ways: an answer without a result, or a result that flags
            // isError. A missing flag counts as success.
            if (!answer.contains("result") || answer["result"].value("isError", false)) {
                ++failures;
            }
            // Taken after exactly 1,000 calls. With a smaller total, warm would stay 0 and
            // growth_after_1k_MB would show the whole resident size.
            if (n + 1 == 1000) {
                warm = static_cast<double>(server.residentBytes());
            }
        }
        const double after = static_cast<double>(server.residentBytes());
        state.counters["rss_idle_MB"] = idle / megabyte;
        state.counters["rss_connected_MB"] = connected / megabyte;
        state.counters["rss_after_1k_MB"] = warm / megabyte;
        state.counters["rss_after_all_MB"] = after / megabyte;
        state.counters["growth_vs_idle_MB"] = (after - idle) / megabyte;
        state.counters["growth_after_1k_MB"] = (after - warm) / megabyte;
        state.counters["calls"] = static_cast<double>(total);
        state.counters["failed_calls"] = static_cast<double>(failures);
        // The counters are set first; a single failed call then marks the whole run as an error.
        if (failures != 0) {
            state.SkipWithError("some tool calls failed");
        }
    }
}
// One iteration for each total, since every pass overwrites the counters.
BENCHMARK(BM_ResidentMemoryOverToolCalls)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
