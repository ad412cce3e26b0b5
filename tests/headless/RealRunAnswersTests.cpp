// A real run (no fixture adapters) on this system: every app it has no way to reach answers so, by name.

#include "HeadlessTest.h"

#include <nlohmann/json.hpp>

#include <string>

namespace quorvel::headless {
namespace {

using json = nlohmann::json;

// Runs the headless application without its fake adapters and checks that calls to tools of eight
// apps come back as errors naming the app. realRun() supplies the environment, the test adds a
// grants file listing those apps, and one served process answers a table of calls over a single
// bridge. The process has to be serving before the bridge connects.
class RealRunAnswersTest : public HeadlessTest {
protected:
    Environment realRun() const {
        Environment variables = environment();
        // Removing QUORVEL_ADAPTERS, rather than setting it to "real", makes this the run a user
        // gets with no choice made.
        for (const char* fakeOnly :
             {"QUORVEL_ADAPTERS", "QUORVEL_FIXTURES", "QUORVEL_FAKE_NOW", "QUORVEL_ASSISTANT_HOME"}) {
            variables.erase(fakeOnly);
        }
        return variables;
    }
};

TEST_F(RealRunAnswersTest, AppsThisSystemCannotReachSaySoByName) {
    Environment variables = realRun();
    // Each app in the table is granted here; one left out would answer that it is switched off,
    // and the text comparison below would fail.
    variables["QUORVEL_GRANTS_FILE"] = folder.write(
        "grants.json",
        R"(["calendar", "reminders", "contacts", "mail", "notes", "maps", "weather", "location"])");
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    auto bridge = connect();

    struct Row {
        const char* tool;
        json arguments;
        const char* app;
    };
    // The app column is the exact word in the answer: "Maps" expects "Quorvel cannot reach Maps on
    // this system."
    const Row rows[] = {
        {"calendar_today", json::object(), "Calendar"},
        {"calendar_create_event",
         {{"title", "Lunch"}, {"start", "2026-03-11T12:00:00Z"}, {"end", "2026-03-11T13:00:00Z"}},
         "Calendar"},
        {"reminders_list", json::object(), "Reminders"},
        {"reminders_create", {{"title", "Stamps"}}, "Reminders"},
        {"contacts_search", {{"query", "Ada"}}, "Contacts"},
        {"notes_list", json::object(), "Notes"},
        {"notes_create", {{"name", "Zebra facts"}, {"body", "Stripes."}}, "Notes"},
        {"mail_mailboxes", json::object(), "Mail"},
        {"mail_list", {{"account", "Work"}}, "Mail"},
        {"mail_search", {{"query", "invoice"}}, "Mail"},
        {"maps_search_places", {{"query", "Coffee"}, {"near", "Lisbon"}}, "Maps"},
        {"maps_directions", {{"from", "Lisbon"}, {"to", "Porto"}}, "Maps"},
        {"weather_current", {{"place", "Lisbon"}}, "Weather"},
        {"weather_forecast", {{"place", "Lisbon"}}, "Weather"},
        {"location_current", json::object(), "Location"},
    };
    for (const Row& row : rows) {
        const ToolAnswer answer = bridge->call(row.tool, row.arguments);
        EXPECT_TRUE(answer.isError) << row.tool;
        EXPECT_EQ(answer.text, "Quorvel cannot reach " + std::string(row.app) + " on this system.")
            << row.tool;
    }
}

} // namespace
} // namespace quorvel::headless
