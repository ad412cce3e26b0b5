/*
 * Sends telemetry events to a loopback HTTPS server and checks what arrives there, what the caller
 * is told and what the ledger keeps. The fixture builds sink options aimed at that server, and its
 * report helper passes an event through a real TelemetryReporter with simple consent, ledger and
 * identity classes. Tests about refusal and time-outs call capture on the sink directly and look
 * at its yes or no. A reply has to be set on the server before the report that should receive it.
 * The last test needs no server and compares the body text alone.
 */
#include "QuorvelApp/Telemetry/HTTPTelemetrySink.h"
#include "QuorvelCore/Network/NetworkPledge.h"
#include "QuorvelCore/Telemetry/Telemetry.h"
#include "QuorvelCore/Telemetry/TelemetryReporter.h"
#include "Support/LoopbackHttpsServer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using quorvel::testing::LoopbackHttpsServer;

// A fixed identifier lets the request body be compared character for character.
constexpr const char* kSinkInstallID = "5A1E4C3B-0D2F-4E6A-9B8C-7D6E5F4A3B2C";

class SinkTestConsent final : public TelemetryConsent {
public:
    bool isEnabled() const override { return true; }
};

class SinkTestLedger final : public TelemetryLedger {
public:
    bool hasSent(TelemetryEvent event) const override { return sent.contains(std::string(event.rawValue())); }
    void markSent(TelemetryEvent event) override { sent.insert(std::string(event.rawValue())); }
    std::set<std::string> sent;
};

class SinkTestIdentity final : public InstallIdentity {
public:
    std::string id() override { return kSinkInstallID; }
};

/// A loopback service answering with the reply set on it, and a sink and reporter pointed at it.
class HTTPTelemetrySinkTest : public ::testing::Test {
protected:
    LoopbackHttpsServer server;
    // The fixture holds the ledger because each report builds a new reporter; the marks have to
    // outlive it to be inspected, and they carry over to the next report.
    std::shared_ptr<SinkTestLedger> ledger = std::make_shared<SinkTestLedger>();

    std::string serviceAddress() const { return "https://127.0.0.1:" + std::to_string(server.port()); }

    HTTPTelemetrySink::Options options() const {
        HTTPTelemetrySink::Options options;
        options.address = serviceAddress();
        options.projectToken = "qvl_TestProjectToken";
        // The table is built for the loopback address, so that this server counts as the telemetry
        // destination. Only rows with the telemetry purpose are then allowed, which leaves the
        // sink no other destination.
        options.table = NetworkPledge::table(serviceAddress());
        for (const NetworkDestination& row : options.table) {
            if (row.purpose == NetworkPurpose::telemetry) {
                options.allowed.push_back(row);
            }
        }
        options.caBundle = server.caBundle();
        options.timeout = 5s;
        // The clock is fixed, and the body must therefore carry the timestamp
        // 2026-03-11T09:30:05Z.
        options.clock = [] { return utcInstant(2026, 3, 11, 9, 30, 5); };
        return options;
    }

    // The options come by value, so a test can alter its own copy first. Sink and reporter live
    // for this one call.
    TelemetryOutcome report(HTTPTelemetrySink::Options sinkOptions,
                            TelemetryEvent event = TelemetryEvent::install) {
        auto sink = std::make_shared<HTTPTelemetrySink>(std::move(sinkOptions), Logger("telemetry-test"));
        TelemetryReporter reporter(sink, std::make_shared<SinkTestConsent>(), ledger,
                                   std::make_shared<SinkTestIdentity>(), "0.2.0");
        return reporter.reportOnce(event);
    }
};

TEST_F(HTTPTelemetrySinkTest, DeliveredEventIsSentWithTheExactBody) {
    EXPECT_EQ(report(options(), TelemetryEvent::activation),
              TelemetryOutcome::sent(TelemetryEvent::activation));
    EXPECT_EQ(ledger->sent, std::set<std::string>{"activation"});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/capture/");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    // The body is compared as raw text, so spacing and key order count. Keys are sorted at both
    // levels, and names starting with a dollar sign come before app_version.
    EXPECT_EQ(
        requests[0].body,
        R"({"distinct_id":"5A1E4C3B-0D2F-4E6A-9B8C-7D6E5F4A3B2C","event":"activation","properties":)"
        R"({"$geoip_disable":true,"$ip":"127.0.0.1","$process_person_profile":false,"app_version":"0.2.0"},)"
        R"("timestamp":"2026-03-11T09:30:05Z","token":"qvl_TestProjectToken"})");
}

TEST_F(HTTPTelemetrySinkTest, AnythingButATwoHundredFailsAndLeavesTheLedger) {
    const std::string refused = "the counter did not accept the install count";
    server.setReply({.status = 500});
    EXPECT_EQ(report(options()), TelemetryOutcome::failed(refused));
    EXPECT_TRUE(ledger->sent.empty());

    // The redirect leads back to this same server, so following it would show up as an extra
    // request.
    server.setReply({.status = 302, .headers = {{"Location", serviceAddress() + "/capture/again"}}});
    // That this report gets as far as the server also proves that the 500 before it left no mark;
    // otherwise the outcome would have been alreadySent.
    EXPECT_EQ(report(options()), TelemetryOutcome::failed(refused));
    const auto requests = server.requests();
    // One request belongs to the 500 and one to the 302; a third would be the redirect being
    // followed.
    ASSERT_EQ(requests.size(), 2u) << "the redirect is not followed";
    EXPECT_EQ(requests[1].target, "/capture/");
    EXPECT_TRUE(ledger->sent.empty());
}

TEST_F(HTTPTelemetrySinkTest, NoAnswerWithinTheTimeOutFails) {
    server.setReply({.hang = true});
    auto shortWait = options();
    // Shorter than the fixture's five seconds, so that the test does not wait long for an answer
    // that never comes.
    shortWait.timeout = 300ms;
    HTTPTelemetrySink sink(shortWait, Logger("telemetry-test"));
    EXPECT_FALSE(sink.capture(TelemetryEvent::install, kSinkInstallID, Telemetry::properties("0.2.0")));
    // The request did arrive, so the failure comes from waiting for the answer and not from
    // connecting.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HTTPTelemetrySinkTest, RefusedBeforeAnyRequestOffThePledgeOrUntrusted) {
    // The two refusals have different grounds. The first keeps the right address but allows only
    // the update destinations; the second keeps the telemetry rows but asks over http instead of
    // https on the same host and port.
    auto offPledge = options();
    offPledge.allowed = NetworkPledge::destinations(NetworkPurpose::update);
    auto plainHttp = options();
    plainHttp.address = "http://127.0.0.1:" + std::to_string(server.port());
    for (const auto& refusedOptions : {offPledge, plainHttp}) {
        HTTPTelemetrySink sink(refusedOptions, Logger("telemetry-test"));
        EXPECT_FALSE(sink.capture(TelemetryEvent::install, kSinkInstallID, Telemetry::properties("0.2.0")));
    }
    EXPECT_TRUE(server.requests().empty());

    auto untrusted = options();
    untrusted.caBundle = ""; // the system's authorities do not know the test certificate
    HTTPTelemetrySink sink(untrusted, Logger("telemetry-test"));
    EXPECT_FALSE(sink.capture(TelemetryEvent::install, kSinkInstallID, Telemetry::properties("0.2.0")));
    EXPECT_TRUE(server.requests().empty()) << "TLS is verified before anything is sent";
}

TEST(HTTPTelemetrySinkBodyTests, KeepsOnlyThePermittedProperties) {
    TelemetryProperties properties = Telemetry::properties("1.0");
    // Neither of these two names may appear in the body, although they are handed over together
    // with the permitted ones.
    properties.emplace("$os", TelemetryValue::text("Linux"));
    properties.emplace("email", TelemetryValue::text("ada@example.com"));
    // The slash in id/1 must stay as it is: JSON would also permit an escaped slash, but the
    // expected text has it plain.
    EXPECT_EQ(
        HTTPTelemetrySink::body(TelemetryEvent::install, "id/1", properties, "tok",
                                utcInstant(2026, 1, 2, 3, 4, 5)),
        R"({"distinct_id":"id/1","event":"install","properties":{"$geoip_disable":true,"$ip":"127.0.0.1",)"
        R"("$process_person_profile":false,"app_version":"1.0"},"timestamp":"2026-01-02T03:04:05Z",)"
        R"("token":"tok"})");
}

} // namespace
} // namespace quorvel
