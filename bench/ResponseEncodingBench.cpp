// Throughput of the one JSON encoding on large answers.
#include "QuorvelCore/Calendar/CalendarResponses.h"
#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Mail/MailResponses.h"

#include <benchmark/benchmark.h>

namespace {

using namespace quorvel;

TimeZone paris() {
    return *TimeZone::named("Europe/Paris");
}

TodayEventsResponse thousandEvents() {
    std::vector<EventSummary> events;
    Instant start = utcInstant(2026, 3, 1, 8, 0, 0);
    for (int i = 0; i < 1000; ++i) {
        Instant s = start + std::chrono::minutes{47 * i};
        events.push_back(EventSummary{
            "EVT-" + std::to_string(i) + "/A1B2C3D4-E5F6",
            "Planning session #" + std::to_string(i) + " \xE2\x80\x94 Q2 roadmap", i % 3 ? "Work" : "Family",
            s, s + std::chrono::minutes{30}, i % 17 == 0,
            i % 2 ? std::optional<std::string>("Room 4/B, Caf\xC3\xA9 Lumi\xC3\xA8re") : std::nullopt,
            i % 5 ? std::optional<std::string>("Bring the \"draft\" deck.\nAgenda: 1) 2) 3)")
                  : std::nullopt});
    }
    return TodayEventsResponse("2026-03-01", "Europe/Paris", std::move(events));
}

MailSearchResponse hundredMailHits() {
    std::string body;
    while (body.size() < 4000) {
        body += "Dear team, the quarterly figures are attached. Na\xC3\xAFve caf\xC3\xA9 "
                "r\xC3\xA9sum\xC3\xA9 \"quoted\" "
                "text / path\\name.\n";
    }
    body.resize(4000);
    std::vector<MailSearchHit> hits;
    for (int i = 0; i < 100; ++i) {
        MailHeader header{"<msg-" + std::to_string(i) + "@mail.example.org>",
                          "Work",
                          "INBOX",
                          "Alex Example <alex@example.org>",
                          "Re: Quarterly figures (" + std::to_string(i) + ")",
                          utcInstant(2026, 3, 1) + std::chrono::hours{i},
                          i % 2 == 0};
        hits.emplace_back(header, body);
    }
    return MailSearchResponse("quarterly figures", "content", std::nullopt, 100,
                              MailIndexCoverage{5000, 5200, 12}, std::move(hits));
}

template <typename Record> void encodeBench(benchmark::State& state, const Record& record) {
    const TimeZone zone = paris();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = ResponseEncoding::encode(record, zone);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_EncodeThousandEvents(benchmark::State& state) {
    encodeBench(state, thousandEvents());
}
void BM_EncodeHundredMailHits(benchmark::State& state) {
    encodeBench(state, hundredMailHits());
}

BENCHMARK(BM_EncodeThousandEvents);
BENCHMARK(BM_EncodeHundredMailHits);

} // namespace

BENCHMARK_MAIN();
