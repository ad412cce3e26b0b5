// A headless start that cannot serve logs "headless startup failed" with the reason and exits with status 1.

#include "HeadlessTest.h"
#include "TestFixtures.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace quorvel::headless {
namespace {

using ::testing::StartsWith;

/// Where a case's paths lie.
struct Place {
    // The test's own folder. Cases derive paths from it that do not exist yet, such as "/nowhere"
    // or "/unmade", and the test checks afterwards that some of them still do not.
    std::string folder;
    // Root of the fixture files that the cases overwrite or remove before the launch.
    std::string fixtures;
};

// Replaces the whole file. The temporary stream closes at the end of the statement, so the
// contents are written out before the application starts.
void overwrite(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// One row of the table. The test runs change before the launch and reason after the exit, passing
// both the same Place, so a path in the expected text matches the one that was broken.
struct StartupCase {
    std::string name;
    /// Changes the environment (and the fixture files) of a good fake run.
    std::function<void(ApplicationProcess::Environment&, const Place&)> change;
    /// The reason the start must give.
    std::function<std::string(const Place&)> reason;
    /// Whether the reason is only the start of the logged error (the rest is the JSON reader's own words).
    bool reasonIsPrefix = false;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const StartupCase& c, std::ostream* out) {
    *out << c.name;
}

// Ends after the colon and space. Cases that expect the reader's own words use it as a prefix;
// RoutesFileMissing appends the rest and compares the whole text.
std::string fixtureFailure(const Place& place, const char* app, const char* file) {
    return "could not load fixture " + TestFixtures::file(place.fixtures, app, file) + ": ";
}

// Shared by two cases, since leaving QUORVEL_ADAPTERS unset must be refused in the same words as
// setting it to "real".
const std::string sessionsOutsideFakeRun =
    "QUORVEL_SESSIONS_FILE only applies to QUORVEL_ADAPTERS=fake runs; a "
    "real-adapter process keeps its sessions in memory and writes them nowhere";

// The table is built on the first call and then shared. Its lambdas read sessionsOutsideFakeRun
// only when a test calls them, not while the table is built.
const std::vector<StartupCase>& startupCases() {
    static const std::vector<StartupCase> cases = {
        {"AdaptersInAnotherCase",
         [](auto& variables, const Place&) { variables["QUORVEL_ADAPTERS"] = "Fake"; },
         [](const Place&) {
             return std::string("unknown QUORVEL_ADAPTERS value: Fake (expected \"real\" or \"fake\")");
         }},
        {"AdaptersWithALeadingSpace",
         [](auto& variables, const Place&) { variables["QUORVEL_ADAPTERS"] = " fake"; },
         [](const Place&) {
             // Two spaces follow the colon: one belongs to the message, the other to the value "
             // fake", which must be reported untrimmed.
             return std::string("unknown QUORVEL_ADAPTERS value:  fake (expected \"real\" or \"fake\")");
         }},
        {"AdaptersEmpty", [](auto& variables, const Place&) { variables["QUORVEL_ADAPTERS"] = ""; },
         [](const Place&) {
             // Set but empty is not the same as unset: an empty value is refused as unknown, while
             // an absent one counts as a real run.
             return std::string("unknown QUORVEL_ADAPTERS value:  (expected \"real\" or \"fake\")");
         }},
        {"FixturesMissing", [](auto& variables, const Place&) { variables.erase("QUORVEL_FIXTURES"); },
         [](const Place&) {
             return std::string(
                 "QUORVEL_ADAPTERS=fake requires QUORVEL_FIXTURES to point at the fixtures directory");
         }},
        {"FixturesFolderAbsent",
         [](auto& variables, const Place& place) {
             variables["QUORVEL_FIXTURES"] = place.folder + "/nowhere";
         },
         [](const Place& place) {
             // With the whole folder absent, the calendar's events are the fixture that must be
             // named, which fixes what is reported first.
             return "could not load fixture " + place.folder +
                    "/nowhere/calendar/events.json: No such file or directory";
         }},
        {"FakeNowADateAlone",
         [](auto& variables, const Place&) { variables["QUORVEL_FAKE_NOW"] = "2026-03-11"; },
         [](const Place&) { return std::string("QUORVEL_FAKE_NOW is not an ISO 8601 instant: 2026-03-11"); }},
        {"FakeNowWithoutAZone",
         [](auto& variables, const Place&) { variables["QUORVEL_FAKE_NOW"] = "2026-03-11T09:30:00"; },
         [](const Place&) {
             return std::string("QUORVEL_FAKE_NOW is not an ISO 8601 instant: 2026-03-11T09:30:00");
         }},
        {"FakeNowWithFractionalSeconds",
         [](auto& variables, const Place&) { variables["QUORVEL_FAKE_NOW"] = "2026-03-11T09:30:00.250Z"; },
         [](const Place&) {
             // The zone is present here, so the fraction ".250" is what makes the value
             // unacceptable.
             return std::string("QUORVEL_FAKE_NOW is not an ISO 8601 instant: 2026-03-11T09:30:00.250Z");
         }},
        {"CalendarFileBrokenBeforeABadClock",
         [](auto& variables, const Place& place) {
             // Two things are broken at once. The expected reason names the calendar file, so the
             // fixtures must be read before the clock is judged.
             variables["QUORVEL_FAKE_NOW"] = "yesterday";
             overwrite(TestFixtures::file(place.fixtures, "calendar", "events.json"), "[{\"title\": ");
         },
         [](const Place& place) { return fixtureFailure(place, "calendar", "events.json"); }, true},
        {"RemindersFileNotJSON",
         [](auto&, const Place& place) {
             overwrite(TestFixtures::file(place.fixtures, "reminders", "reminders.json"), "not json");
         },
         [](const Place& place) { return fixtureFailure(place, "reminders", "reminders.json"); }, true},
        {"MailMessageWithFractionalSeconds",
         [](auto&, const Place& place) {
             // This parses as JSON, so the failure has to come from reading the message's values,
             // not from the syntax.
             overwrite(TestFixtures::file(place.fixtures, "mail", "messages.json"),
                       R"([{"id": "a", "mailbox": "INBOX", "from": "x", "to": [], "subject": "s", "body": "b",
                            "date": "2026-03-10T08:00:00.5Z", "read": false}])");
         },
         [](const Place& place) { return fixtureFailure(place, "mail", "messages.json"); }, true},
        {"PlaceWithoutItsNearList",
         [](auto&, const Place& place) {
             overwrite(TestFixtures::file(place.fixtures, "maps", "places.json"),
                       R"([{"name": "Pier", "latitude": 1, "longitude": 2, "keywords": []}])");
         },
         [](const Place& place) { return fixtureFailure(place, "maps", "places.json"); }, true},
        {"RoutesFileMissing",
         [](auto&, const Place& place) {
             std::filesystem::remove(TestFixtures::file(place.fixtures, "maps", "routes.json"));
         },
         [](const Place& place) {
             // The system's words are known here, so reasonIsPrefix stays false and the text must
             // match to its end.
             return fixtureFailure(place, "maps", "routes.json") + "No such file or directory";
         }},
        {"LocationFileHoldsAnArray",
         [](auto&, const Place& place) {
             // Valid JSON of the wrong outer shape; the shortcuts case below is the reverse, an
             // object in place of an array.
             overwrite(TestFixtures::file(place.fixtures, "location", "location.json"), "[]");
         },
         [](const Place& place) { return fixtureFailure(place, "location", "location.json"); }, true},
        {"ShortcutsFileHoldsAnObject",
         [](auto&, const Place& place) {
             overwrite(TestFixtures::file(place.fixtures, "shortcuts", "shortcuts.json"), "{}");
         },
         [](const Place& place) { return fixtureFailure(place, "shortcuts", "shortcuts.json"); }, true},
        {"SessionsFileInARealRun",
         [](auto& variables, const Place& place) {
             variables["QUORVEL_ADAPTERS"] = "real";
             variables.erase("QUORVEL_ASSISTANT_HOME");
             // The path lies in the test's folder so that the test can check that no such file was
             // made.
             variables["QUORVEL_SESSIONS_FILE"] = place.folder + "/sessions.json";
         },
         [](const Place&) { return sessionsOutsideFakeRun; }},
        {"SessionsFileWithoutAnAdaptersChoice",
         [](auto& variables, const Place& place) {
             variables.erase("QUORVEL_ADAPTERS");
             variables.erase("QUORVEL_ASSISTANT_HOME");
             variables["QUORVEL_SESSIONS_FILE"] = place.folder + "/sessions.json";
         },
         [](const Place&) { return sessionsOutsideFakeRun; }},
        {"SocketPathTooLong",
         [](auto& variables, const Place& place) {
             // The 120 letters alone exceed the limit of 107 bytes, so the case holds however
             // short the temporary folder's path is.
             variables["QUORVEL_SOCKET"] = place.folder + "/unmade/" + std::string(120, 's');
         },
         [](const Place& place) {
             const std::string path = place.folder + "/unmade/" + std::string(120, 's');
             return "The socket path is too long: a Unix socket path may have at most 107 bytes, and this "
                    "one has " +
                    std::to_string(path.size()) +
                    ". Set QUORVEL_SOCKET to a shorter absolute path. The path: " + path;
         }},
    };
    return cases;
}

class StartupFailureTest : public HeadlessTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupFailureTest, LogsTheReasonAndExitsWithStatusOne) {
    const StartupCase& startup = GetParam();
    const Place place{folder.path(), fixtures};
    Environment variables = environment();
    startup.change(variables, place);
    auto application = launch(variables);

    // Waiting for the exit comes first, so the log searched below is that of a finished start.
    EXPECT_EQ(application->waitForExit(), 1) << application->error();
    const auto reason = startupFailure(*application);
    // Must stop the test when empty, because the reason is dereferenced below.
    ASSERT_TRUE(reason.has_value()) << "no \"headless startup failed\" line in:\n" << application->error();
    if (startup.reasonIsPrefix) {
        EXPECT_THAT(*reason, StartsWith(startup.reason(place)));
        // A reason equal to the prefix would pass the check above, so the length shows that
        // something follows it.
        EXPECT_GT(reason->size(), startup.reason(place).size()) << "the reader's own words are missing";
    } else {
        EXPECT_EQ(*reason, startup.reason(place));
    }
    EXPECT_EQ(application->error().find("headless: serving MCP"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    // Nothing was built: a refused sessions file is not even created.
    EXPECT_FALSE(std::filesystem::exists(place.folder + "/sessions.json"));
    // An overlong socket path must be refused before its parent folder is created.
    EXPECT_FALSE(std::filesystem::exists(place.folder + "/unmade"));
}

// The case name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Environment, StartupFailureTest, ::testing::ValuesIn(startupCases()),
                         [](const ::testing::TestParamInfo<StartupCase>& info) { return info.param.name; });

using RealRunTest = HeadlessTest;

/// A real run reads neither the fixtures folder nor the clock: broken values of both are ignored.
TEST_F(RealRunTest, IgnoresTheFixtureVariables) {
    Environment variables = environment();
    variables["QUORVEL_ADAPTERS"] = "real";
    variables.erase("QUORVEL_ASSISTANT_HOME");
    variables["QUORVEL_FIXTURES"] = folder.file("nowhere");
    // In a fake run this value would end the start, so getting a serving process back shows that
    // it was not used.
    variables["QUORVEL_FAKE_NOW"] = "not a time";
    // Only weather is granted: the first call below gets past the switch, the second is stopped by
    // it.
    variables["QUORVEL_GRANTS_FILE"] = folder.write("grants.json", R"(["weather"])");
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    auto bridge = connect();
    // The system's weather service answers, and it has no weather on this machine; the grants file decides.
    EXPECT_TRUE(bridge->call("weather_current", {{"place", "Lisbon"}}).isError);
    // The whole text is compared, including the grants file's path, which must be the one set
    // above.
    EXPECT_EQ(
        bridge->call("messages_conversations").text,
        "Messages is switched off in Quorvel. This headless run reads its switches from the grants file " +
            folder.file("grants.json") +
            " at every call: add \"messages\" to the JSON array in it (for example [\"messages\"]) and "
            "try again.");
}

} // namespace
} // namespace quorvel::headless
