/*
 * Pins down what the telemetry code may send, how its client is configured and when it is allowed
 * to run. The event tests fix the wire names, the property tests compare the complete map so that
 * an extra entry fails as surely as a missing one, and the consent cases need both a host and a
 * token. The sinks are driven through the same capture call: one keeps and logs what it gets and
 * answers true, the other answers false.
 */
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Telemetry/BuildTelemetryConsent.h"
#include "QuorvelCore/Telemetry/RecordingTelemetrySink.h"
#include "QuorvelCore/Telemetry/RefusingTelemetrySink.h"
#include "QuorvelCore/Telemetry/Telemetry.h"
#include "QuorvelCore/Telemetry/TelemetryEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(TelemetryEvent, RawValuesMatchExactly) {
    std::vector<std::string_view> raws;
    // Each event must survive a round trip through its raw value, and the collected list also
    // fixes the order of the cases.
    for (TelemetryEvent event : TelemetryEvent::allCases()) {
        raws.push_back(event.rawValue());
        EXPECT_EQ(TelemetryEvent::fromRawValue(event.rawValue()), event);
    }
    EXPECT_EQ(raws, (std::vector<std::string_view>{"install", "activation"}));
    // Parsing neither folds case nor trims, so a capital letter or a trailing space gives no
    // event.
    for (std::string_view refused : {"Install", "activation ", "", "launch"}) {
        EXPECT_EQ(TelemetryEvent::fromRawValue(refused), std::nullopt) << '"' << refused << '"';
    }
}

TEST(Telemetry, EveryEventCarriesExactlyTheFourPermittedProperties) {
    const TelemetryProperties expected = {
        {"app_version", TelemetryValue::text("1.4.2")},
        {"$process_person_profile", TelemetryValue::flag(false)},
        {"$geoip_disable", TelemetryValue::flag(true)},
        {"$ip", TelemetryValue::text("127.0.0.1")},
    };
    const TelemetryProperties properties = Telemetry::properties("1.4.2");
    EXPECT_EQ(properties, expected);
    // The names are compared as a set with the published allow-list, so adding a property means
    // changing both places together.
    std::set<std::string, std::less<>> names;
    for (const auto& [name, value] : properties) {
        names.insert(name);
    }
    EXPECT_EQ(names, Telemetry::permittedProperties());
    EXPECT_NE(TelemetryValue::text("true"), TelemetryValue::flag(true)) << "a text is never a flag";
}

TEST(Telemetry, ConfigurationTurnsEveryCollectorOffAndPersonProfilesNever) {
    // Only three fields are set here; any other field that the real configuration moves from its
    // default breaks the equality.
    TelemetryConfiguration expected;
    expected.host = std::string(Telemetry::host());
    expected.projectToken = std::string(Telemetry::projectToken());
    expected.personProfilesNever = true;
    EXPECT_EQ(Telemetry::configuration(), expected);
}

TEST(BuildTelemetryConsent, OnOnlyWhenTheBuildNamesBothHostAndToken) {
    struct Case {
        std::string_view host;
        std::string_view token;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"", "", false},
        {"https://counter.example", "", false},
        {"", "phc_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH", false},
        {"https://counter.example", "phc_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildTelemetryConsent(c.host, c.token).isEnabled(), c.enabled)
            << c.host << " / " << c.token;
    }
    // This build's own settings decide; a build configured without them (the default) declines.
    EXPECT_EQ(BuildTelemetryConsent().isEnabled(),
              !Telemetry::host().empty() && !Telemetry::projectToken().empty());
}

TEST(TelemetrySinks, TheRecordingSinkLogsAndConfirmsTheRefusingSinkRefuses) {
    testing::LogCapture log;
    RecordingTelemetrySink recording(log.logger());
    const TelemetryProperties properties = Telemetry::properties("0.1.0");
    EXPECT_TRUE(recording.capture(TelemetryEvent::activation, "ID-1", properties));
    EXPECT_TRUE(recording.capture(TelemetryEvent::install, "ID-1", properties));
    // Captures are expected in call order, activation first, each with its identifier and full
    // properties.
    EXPECT_EQ(recording.captures(), (std::vector<RecordingTelemetrySink::Capture>{
                                        {TelemetryEvent::activation, "ID-1", properties},
                                        {TelemetryEvent::install, "ID-1", properties},
                                    }));
    EXPECT_EQ(log.count("info: telemetry recorded event=activation"), 1u) << log.text();
    EXPECT_EQ(log.count("info: telemetry recorded event=install"), 1u) << log.text();

    RefusingTelemetrySink refusing;
    EXPECT_FALSE(refusing.capture(TelemetryEvent::install, "ID-1", properties));
}

} // namespace
} // namespace quorvel
