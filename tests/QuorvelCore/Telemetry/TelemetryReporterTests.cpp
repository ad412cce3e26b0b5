#include "QuorvelCore/Telemetry/Telemetry.h"
#include "QuorvelCore/Telemetry/TelemetryReporter.h"
#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using quorvel::testing::eventually;
using Kind = TelemetryOutcome::Kind;

class SwitchConsent final : public TelemetryConsent {
public:
    bool isEnabled() const override { return enabled; }
    std::atomic<bool> enabled = true;
};

class MemoryLedger final : public TelemetryLedger {
public:
    bool hasSent(TelemetryEvent event) const override {
        std::lock_guard guard(lock);
        return sent.contains(std::string(event.rawValue()));
    }
    void markSent(TelemetryEvent event) override {
        std::lock_guard guard(lock);
        sent.insert(std::string(event.rawValue()));
        ++marks;
    }
    std::set<std::string> sentNow() const {
        std::lock_guard guard(lock);
        return sent;
    }

    mutable std::mutex lock;
    std::set<std::string> sent;
    int marks = 0;
};

class FixedIdentity final : public InstallIdentity {
public:
    std::string id() override { return "5A1E4C3B-0D2F-4E6A-9B8C-7D6E5F4A3B2C"; }
};

/// A sink that answers as told; `holdNext` keeps the next capture waiting inside the sink until `release`.
class ScriptedSink final : public TelemetrySink {
public:
    struct Call {
        TelemetryEvent event;
        std::string distinctID;
        TelemetryProperties properties;
    };

    bool capture(TelemetryEvent event, const std::string& distinctID,
                 const TelemetryProperties& properties) override {
        std::unique_lock guard(lock);
        calls.push_back({event, distinctID, properties});
        if (held == event) {
            inside = true;
            changed.notify_all();
            changed.wait(guard, [&] { return released; });
            held.reset();
            inside = false;
        }
        if (throws) {
            throw std::runtime_error("the counter is unreachable");
        }
        return accepts;
    }

    void holdNext(TelemetryEvent event) {
        std::lock_guard guard(lock);
        held = event;
        released = false;
    }
    bool isHolding() {
        std::lock_guard guard(lock);
        return inside;
    }
    void release() {
        {
            std::lock_guard guard(lock);
            released = true;
        }
        changed.notify_all();
    }
    std::size_t callCount() {
        std::lock_guard guard(lock);
        return calls.size();
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Call> calls;
    std::optional<TelemetryEvent> held;
    bool inside = false;
    bool released = false;
    bool accepts = true;
    bool throws = false;
};

class TelemetryReporterTest : public ::testing::Test {
protected:
    /// A report on its own thread; the test ends only once it has.
    std::future<TelemetryOutcome>& start(TelemetryEvent event) {
        return pending.emplace_back(
            std::async(std::launch::async, [this, event] { return reporter.reportOnce(event); }));
    }
    // A failed check must not leave a report waiting in the sink.
    void TearDown() override { sink->release(); }

    std::shared_ptr<ScriptedSink> sink = std::make_shared<ScriptedSink>();
    std::shared_ptr<SwitchConsent> consent = std::make_shared<SwitchConsent>();
    std::shared_ptr<MemoryLedger> ledger = std::make_shared<MemoryLedger>();
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    TelemetryReporter reporter{
        sink, consent, ledger, std::make_shared<FixedIdentity>(), "2.3.0", [this] { return now; }};
    /// A deque keeps references to earlier reports valid.
    std::deque<std::future<TelemetryOutcome>> pending;
};

TEST_F(TelemetryReporterTest, WithoutConsentNothingIsAsked) {
    consent->enabled = false;
    ledger->sent.insert("install");
    EXPECT_EQ(reporter.reportOnce(TelemetryEvent::install), TelemetryOutcome::declined());
    EXPECT_EQ(reporter.reportOnce(TelemetryEvent::activation), TelemetryOutcome::declined());
    EXPECT_EQ(sink->callCount(), 0u);
    EXPECT_EQ(ledger->marks, 0);
}

TEST_F(TelemetryReporterTest, SentOnceUnderTheInstallIDWithTheFourProperties) {
    EXPECT_EQ(reporter.reportOnce(TelemetryEvent::install), TelemetryOutcome::sent(TelemetryEvent::install));
    EXPECT_EQ(reporter.reportOnce(TelemetryEvent::install), TelemetryOutcome::alreadySent());
    EXPECT_EQ(reporter.reportOnce(TelemetryEvent::activation),
              TelemetryOutcome::sent(TelemetryEvent::activation));
    EXPECT_EQ(ledger->sentNow(), (std::set<std::string>{"activation", "install"}));

    ASSERT_EQ(sink->calls.size(), 2u);
    for (const ScriptedSink::Call& call : sink->calls) {
        EXPECT_EQ(call.distinctID, "5A1E4C3B-0D2F-4E6A-9B8C-7D6E5F4A3B2C");
        EXPECT_EQ(call.properties, Telemetry::properties("2.3.0"));
        EXPECT_EQ(call.properties.size(), 4u);
    }
}

TEST_F(TelemetryReporterTest, ARefusedOrFailedEventIsNotMarkedAndRestsTenMinutes) {
    sink->accepts = false;
    const TelemetryOutcome refused = reporter.reportOnce(TelemetryEvent::activation);
    EXPECT_EQ(refused, TelemetryOutcome::failed("the counter did not accept the activation count"));
    EXPECT_EQ(ledger->marks, 0);

    sink->accepts = true;
    now += 9min + 59s;
    EXPECT_EQ(reporter.reportOnce(TelemetryEvent::activation), refused) << "still resting";
    EXPECT_EQ(sink->callCount(), 1u);
    EXPECT_EQ(reporter.reportOnce(TelemetryEvent::install), TelemetryOutcome::sent(TelemetryEvent::install))
        << "another event does not rest";

    now += 1s;
    EXPECT_EQ(reporter.reportOnce(TelemetryEvent::activation),
              TelemetryOutcome::sent(TelemetryEvent::activation));
    EXPECT_EQ(sink->callCount(), 3u);
    EXPECT_EQ(ledger->sentNow(), (std::set<std::string>{"activation", "install"}));

    // A sink that throws fails the same way, with its own reason, and rests from the moment it failed.
    sink->throws = true;
    ledger->sent.clear();
    EXPECT_EQ(reporter.reportOnce(TelemetryEvent::install),
              TelemetryOutcome::failed("the counter is unreachable"));
    now += 10min - 1s;
    EXPECT_EQ(reporter.reportOnce(TelemetryEvent::install),
              TelemetryOutcome::failed("the counter is unreachable"));
    sink->throws = false;
    now += 1s;
    EXPECT_EQ(reporter.reportOnce(TelemetryEvent::install), TelemetryOutcome::sent(TelemetryEvent::install));
}

TEST_F(TelemetryReporterTest, ASecondReportWaitsForTheFirstAndCapturesNothing) {
    sink->holdNext(TelemetryEvent::install);
    auto& first = start(TelemetryEvent::install);
    ASSERT_TRUE(eventually([&] { return sink->isHolding(); }));
    auto& second = start(TelemetryEvent::install);
    ASSERT_TRUE(eventually([&] { return reporter.waitingReports() == 1; }));

    // Another event is not held up by it.
    EXPECT_EQ(reporter.reportOnce(TelemetryEvent::activation),
              TelemetryOutcome::sent(TelemetryEvent::activation));

    sink->release();
    EXPECT_EQ(first.get(), TelemetryOutcome::sent(TelemetryEvent::install));
    EXPECT_EQ(second.get(), TelemetryOutcome::alreadySent());
    EXPECT_EQ(sink->callCount(), 2u) << "one capture of each event";
    EXPECT_EQ(reporter.waitingReports(), 0u);
}

TEST_F(TelemetryReporterTest, AReportWaitingOnAFailureGetsThatFailure) {
    sink->accepts = false;
    sink->holdNext(TelemetryEvent::activation);
    auto& first = start(TelemetryEvent::activation);
    ASSERT_TRUE(eventually([&] { return sink->isHolding(); }));
    auto& second = start(TelemetryEvent::activation);
    ASSERT_TRUE(eventually([&] { return reporter.waitingReports() == 1; }));
    sink->release();
    const TelemetryOutcome failed =
        TelemetryOutcome::failed(TelemetryReporter::refusalReason(TelemetryEvent::activation));
    EXPECT_EQ(first.get(), failed);
    EXPECT_EQ(second.get(), failed);
    EXPECT_EQ(sink->callCount(), 1u);
    EXPECT_EQ(ledger->marks, 0);
}

TEST_F(TelemetryReporterTest, ManyConcurrentReportsCaptureEachEventOnce) {
    for (int i = 0; i < 16; ++i) {
        start(i % 2 == 0 ? TelemetryEvent::install : TelemetryEvent::activation);
    }
    std::map<Kind, int> kinds;
    for (auto& report : pending) {
        ++kinds[report.get().kind()];
    }
    EXPECT_EQ(kinds[Kind::sent], 2);
    EXPECT_EQ(kinds[Kind::alreadySent], 14);
    EXPECT_EQ(sink->callCount(), 2u);
    EXPECT_EQ(ledger->marks, 2);
}

} // namespace
} // namespace quorvel
