/*
 * Checks that each telemetry event is counted once per install, with the list of sent events and
 * the install identifier both kept in a user-defaults store. The ledger and identity tests work on
 * a fresh in-memory store, while the fixture tests join reporter, ledger, identity and sink over a
 * defaults file in a scratch folder. There a call to reportOnce is followed to its outcome, and
 * then the stored keys and the captured log show what it left behind. The concurrent tests hold
 * their threads at a latch, so that the first read or write is contended.
 */
#include "QuorvelApp/Telemetry/DefaultsInstallIdentity.h"
#include "QuorvelApp/Telemetry/DefaultsTelemetryLedger.h"
#include "QuorvelApp/Telemetry/TelemetrySetup.h"

#include "Platform/UserDefaults/FileUserDefaults.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "QuorvelCore/Telemetry/BuildTelemetryConsent.h"
#include "QuorvelCore/Telemetry/RecordingTelemetrySink.h"
#include "QuorvelCore/Telemetry/Telemetry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <regex>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using platform::UserDefaults;
using List = UserDefaults::StringList;
using testing::LogCapture;
using testing::ScratchFolder;

/// Consent as a build that names its analytics host and token gives it.
std::shared_ptr<const TelemetryConsent> consentOn() {
    return std::make_shared<BuildTelemetryConsent>("https://counter.example", "phc_token");
}

TEST(DefaultsTelemetryLedger, KeepsASortedListWithoutDuplicates) {
    auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    DefaultsTelemetryLedger ledger(defaults);
    EXPECT_FALSE(ledger.hasSent(TelemetryEvent::install));
    EXPECT_FALSE(ledger.hasSent(TelemetryEvent::activation));

    ledger.markSent(TelemetryEvent::install);
    EXPECT_EQ(defaults->stringListForKey("telemetry.sent"), (List{"install"}));
    ledger.markSent(TelemetryEvent::activation);
    // This repeats install after activation, so the list expected next proves both rules at once:
    // plain appending would have given install, activation, install.
    ledger.markSent(TelemetryEvent::install);
    EXPECT_EQ(defaults->stringListForKey("telemetry.sent"), (List{"activation", "install"}));
    EXPECT_TRUE(ledger.hasSent(TelemetryEvent::install));
    EXPECT_TRUE(ledger.hasSent(TelemetryEvent::activation));

    // The same ledger object answers before and after the removal, so the change to false shows
    // that it goes by the store and not by a remembered answer.
    defaults->removeObjectForKey("telemetry.sent");
    EXPECT_FALSE(ledger.hasSent(TelemetryEvent::install)) << "removing the key re-arms";
}

TEST(DefaultsTelemetryLedger, ReadsWhatOthersStoredAndKeepsIt) {
    struct Case {
        // An empty optional leaves the key unset, which is a different case from a value of the
        // wrong type.
        std::optional<UserDefaults::Value> stored;
        bool installSent;
        List afterActivation;
    };
    // In the first case an unknown entry survives and the duplicate goes: zeta, install, install
    // becomes activation, install, zeta. In the second, "Install" does not count as install, and
    // it sorts ahead of "activation" because capitals come first in byte order. A string or a
    // boolean under the key reads as an empty list, and the next mark replaces it.
    const std::vector<Case> cases = {
        {UserDefaults::Value(List{"zeta", "install", "install"}), true, {"activation", "install", "zeta"}},
        {UserDefaults::Value(List{"Install"}), false, {"Install", "activation"}},
        {UserDefaults::Value(std::string("install")), false, {"activation"}},
        {UserDefaults::Value(true), false, {"activation"}},
        {std::nullopt, false, {"activation"}},
    };
    for (const Case& c : cases) {
        auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
        if (c.stored) {
            defaults->set("telemetry.sent", *c.stored);
        }
        DefaultsTelemetryLedger ledger(defaults);
        EXPECT_EQ(ledger.hasSent(TelemetryEvent::install), c.installSent) << c.afterActivation.size();
        ledger.markSent(TelemetryEvent::activation);
        EXPECT_EQ(defaults->stringListForKey("telemetry.sent"), c.afterActivation);
    }
}

// A mark has to extend the stored list. If both threads started from the empty list and each wrote
// back its own entry, the later write would drop the earlier event, so reading and writing must be
// one step.
TEST(DefaultsTelemetryLedger, MarksMadeAtOnceAreAllKept) {
    for (int round = 0; round < 200; ++round) {
        auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
        DefaultsTelemetryLedger ledger(defaults);
        // Neither thread passes the latch until both have arrived, which brings the two marks as
        // close together as possible. A latch cannot be reset, so each round makes its own.
        std::latch start(2);
        std::jthread install([&] {
            start.arrive_and_wait();
            ledger.markSent(TelemetryEvent::install);
        });
        std::jthread activation([&] {
            start.arrive_and_wait();
            ledger.markSent(TelemetryEvent::activation);
        });
        // The joins must come before the list is read. Left to their destructors, the threads
        // would be joined only at the end of the loop body, after the assertion.
        install.join();
        activation.join();
        ASSERT_EQ(defaults->stringListForKey("telemetry.sent"), (List{"activation", "install"})) << round;
    }
}

TEST(DefaultsInstallIdentity, MadeOnceAsAnUpperCaseUUIDAndKept) {
    auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    const std::string first = DefaultsInstallIdentity(defaults).id();
    // The pattern pins the version digit to 4 and the variant digit to 8, 9, A or B, as a random
    // UUID has them. regex_match needs the whole string to fit, so stray text at either end fails
    // too.
    EXPECT_TRUE(std::regex_match(
        first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << first;
    EXPECT_EQ(defaults->stringForKey("telemetry.installID"), first);
    // This second object shares nothing with the first but the store, so an equal identifier must
    // have been read back from there.
    EXPECT_EQ(DefaultsInstallIdentity(defaults).id(), first) << "a later process reads the same";

    // A stored value is returned as it stands, with no check that it has the form of a UUID.
    defaults->setString("telemetry.installID", "stored-elsewhere");
    EXPECT_EQ(DefaultsInstallIdentity(defaults).id(), "stored-elsewhere");
    defaults->setString("telemetry.installID", "");
    // The generator passed in makes the replacement predictable. The new identifier must also be
    // written back, or the next start would make yet another one.
    EXPECT_EQ(DefaultsInstallIdentity(defaults, [] { return std::string("FRESH"); }).id(), "FRESH")
        << "an empty identifier is no identifier";
    EXPECT_EQ(defaults->stringForKey("telemetry.installID"), "FRESH");
}

TEST(DefaultsInstallIdentity, ConcurrentFirstReadsAgreeOnOneIdentifier) {
    constexpr int threads = 8;
    for (int round = 0; round < 50; ++round) {
        auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
        std::atomic<int> made = 0;
        // The generator counts its own calls, so a second creation would show twice: in the
        // counter, and as a differing text such as ID-2.
        DefaultsInstallIdentity identity(defaults, [&] { return "ID-" + std::to_string(++made); });
        std::latch start(threads);
        // Sized before the threads start, so nothing reallocates, and each thread writes its own
        // element without a lock.
        std::vector<std::string> seen(threads);
        {
            // Leaving this inner scope joins all eight readers, so the checks below it can read
            // the results without further synchronisation.
            std::vector<std::jthread> readers;
            for (int t = 0; t < threads; ++t) {
                // The index is captured by value because the loop goes on changing it while
                // earlier threads are still waiting at the latch.
                readers.emplace_back([&, t] {
                    start.arrive_and_wait();
                    seen[t] = identity.id();
                });
            }
        }
        EXPECT_EQ(made, 1) << round;
        EXPECT_EQ(std::vector<std::string>(threads, seen.front()), seen) << round;
        EXPECT_EQ(defaults->stringForKey("telemetry.installID"), seen.front());
    }
}

/// The application's pieces over a defaults file in a private folder.
class TelemetryOverDefaultsTest : public ::testing::Test {
protected:
    // The order of these members matters: the defaults are built from the folder's path and the
    // log's logger, so both must be declared, and thus constructed, before them. Destruction runs
    // the other way round.
    ScratchFolder folder;
    LogCapture log;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<platform::FileUserDefaults>(
        folder.path() / "config" / "com.orvantide.quorvel" / "defaults.json", log.logger());
};

TEST_F(TelemetryOverDefaultsTest, ConcurrentReportsShareOneInstallID) {
    auto sink = std::make_shared<RecordingTelemetrySink>(log.logger());
    TelemetryReporter reporter(sink, consentOn(), std::make_shared<DefaultsTelemetryLedger>(defaults),
                               std::make_shared<DefaultsInstallIdentity>(defaults), "0.1.0");
    {
        std::latch start(4);
        std::vector<std::jthread> reports;
        // Each event is listed twice, so two threads compete to report the same event while the
        // two kinds compete to create the install identifier.
        for (TelemetryEvent event : {TelemetryEvent::install, TelemetryEvent::activation,
                                     TelemetryEvent::install, TelemetryEvent::activation}) {
            reports.emplace_back([&, event] {
                start.arrive_and_wait();
                reporter.reportOnce(event);
            });
        }
    }
    const auto captures = sink->captures();
    ASSERT_EQ(captures.size(), 2u);
    // Which event is captured first depends on scheduling, so the check asks only that the two
    // differ.
    EXPECT_NE(captures[0].event, captures[1].event);
    const auto id = defaults->stringForKey("telemetry.installID");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(captures[0].distinctID, *id);
    EXPECT_EQ(captures[1].distinctID, *id);
    EXPECT_EQ(defaults->stringListForKey("telemetry.sent"), (List{"activation", "install"}));
}

TEST_F(TelemetryOverDefaultsTest, AFakeRunRecordsAndMarksEachEventOnce) {
    auto reporter = TelemetrySetup::makeReporter(defaults, log.logger(), true, consentOn());
    EXPECT_EQ(reporter->reportOnce(TelemetryEvent::install), TelemetryOutcome::sent(TelemetryEvent::install));
    EXPECT_EQ(reporter->reportOnce(TelemetryEvent::install), TelemetryOutcome::alreadySent());
    EXPECT_EQ(reporter->reportOnce(TelemetryEvent::activation),
              TelemetryOutcome::sent(TelemetryEvent::activation));
    // Install was reported twice above but is logged once, because the second call ended at the
    // ledger without reaching the sink.
    EXPECT_EQ(log.count("info: telemetry recorded event=install"), 1u) << log.text();
    EXPECT_EQ(log.count("info: telemetry recorded event=activation"), 1u) << log.text();
    EXPECT_EQ(defaults->stringListForKey("telemetry.sent"), (List{"activation", "install"}));
}

TEST_F(TelemetryOverDefaultsTest, ARealRunRefusesAndMarksNothing) {
    auto reporter = TelemetrySetup::makeReporter(defaults, log.logger(), false, consentOn());
    EXPECT_EQ(reporter->reportOnce(TelemetryEvent::activation),
              TelemetryOutcome::failed("the counter did not accept the activation count"));
    // A failed report must leave no mark, or the event would be taken as sent and not tried again.
    // objectForKey is asked because it answers for a value of any type.
    EXPECT_EQ(defaults->objectForKey("telemetry.sent"), std::nullopt);
    EXPECT_EQ(log.count("telemetry recorded"), 0u);
}

TEST_F(TelemetryOverDefaultsTest, TheBuildDecidesConsent) {
    // No consent is passed below, so the outcome rests on the build's own values: both host and
    // token must be non-empty for the event to be sent.
    const bool configured = !Telemetry::host().empty() && !Telemetry::projectToken().empty();
    auto reporter = TelemetrySetup::makeReporter(defaults, log.logger(), true);
    const TelemetryOutcome outcome = reporter->reportOnce(TelemetryEvent::install);
    if (configured) {
        EXPECT_EQ(outcome, TelemetryOutcome::sent(TelemetryEvent::install));
    } else {
        // A default build counts nothing and writes nothing.
        EXPECT_EQ(outcome, TelemetryOutcome::declined());
        EXPECT_EQ(defaults->objectForKey("telemetry.sent"), std::nullopt);
        // Declining must come before the identity is asked, since asking for an identifier would
        // create and store one.
        EXPECT_EQ(defaults->objectForKey("telemetry.installID"), std::nullopt);
        EXPECT_EQ(log.count("telemetry recorded"), 0u);
    }
}

} // namespace
} // namespace quorvel
