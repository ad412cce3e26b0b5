// QUORVEL_GRANTS_FILE decides which apps a headless run serves; without it a fake run serves every app.

#include "HeadlessTest.h"

namespace quorvel::headless {
namespace {

class GrantsFileTest : public HeadlessTest {
protected:
    std::unique_ptr<BridgeSession> serveWithGrants(const std::string& grants) {
        const std::string path = folder.write("grants.json", grants);
        Environment variables = environment();
        variables["QUORVEL_GRANTS_FILE"] = path;
        application = serve(variables);
        if (!application) {
            return nullptr;
        }
        return connect();
    }

    std::unique_ptr<ApplicationProcess> application;
};

TEST_F(GrantsFileTest, OnlyTheListedAppsAnswer) {
    auto bridge = serveWithGrants(R"(["calendar", "weather"])");
    ASSERT_NE(bridge, nullptr);

    const ToolAnswer today = bridge->call("calendar_today");
    EXPECT_FALSE(today.isError) << today.text;
    EXPECT_EQ(today.value["count"], 4);
    EXPECT_FALSE(bridge->call("weather_current", {{"place", "Lisbon"}}).isError);

    const ToolAnswer mail = bridge->call("mail_mailboxes");
    EXPECT_TRUE(mail.isError);
    EXPECT_EQ(mail.text,
              "Mail is switched off in Quorvel. Click the Quorvel icon in the Mac's menu bar, switch on "
              "Mail, and try again.");
    const ToolAnswer run = bridge->call("shortcuts_run", {{"name", "Echo"}});
    EXPECT_TRUE(run.isError);
    EXPECT_EQ(run.text,
              "Shortcuts is switched off in Quorvel. Click the Quorvel icon in the Mac's menu bar, switch "
              "on Shortcuts, and try again.");

    // The file is read at every call: switching mail on takes effect at once, in the same session.
    folder.write("grants.json", R"(["calendar", "mail"])");
    EXPECT_FALSE(bridge->call("mail_mailboxes").isError);
    EXPECT_TRUE(bridge->call("weather_current", {{"place", "Lisbon"}}).isError);
}

TEST_F(GrantsFileTest, AnUnknownAppNameFailsEveryCall) {
    auto bridge = serveWithGrants(R"(["calendar", "photos", "mail"])");
    ASSERT_NE(bridge, nullptr);
    const std::string expected =
        "QUORVEL_GRANTS_FILE names an unknown app: photos (expected one of calendar, "
        "reminders, contacts, mail, notes, messages, maps, weather, location, shortcuts)";
    for (const char* tool : {"calendar_today", "mail_mailboxes", "location_current"}) {
        const ToolAnswer answer = bridge->call(tool);
        EXPECT_TRUE(answer.isError) << tool;
        EXPECT_EQ(answer.text, expected) << tool;
    }
}

TEST_F(GrantsFileTest, AnUnreadableFileFailsTheCallAndTheSessionGoesOn) {
    Environment variables = environment();
    const std::string missing = folder.file("no-grants.json");
    variables["QUORVEL_GRANTS_FILE"] = missing;
    application = serve(variables);
    ASSERT_NE(application, nullptr);
    auto bridge = connect();

    const ToolAnswer answer = bridge->call("calendar_today");
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(answer.text, "QUORVEL_GRANTS_FILE is not a readable JSON array of app ids: " + missing +
                               " (No such file or directory)");
    folder.write("no-grants.json", R"(["calendar"])");
    EXPECT_FALSE(bridge->call("calendar_today").isError);
}

TEST_F(GrantsFileTest, AFakeRunWithoutAGrantsFileServesEveryApp) {
    application = serve();
    ASSERT_NE(application, nullptr);
    auto bridge = connect();
    for (const char* tool : {"calendar_today", "reminders_list", "notes_list", "mail_mailboxes",
                             "messages_conversations", "location_current", "shortcuts_list"}) {
        const ToolAnswer answer = bridge->call(tool);
        EXPECT_FALSE(answer.isError) << tool << ": " << answer.text;
    }
}

} // namespace
} // namespace quorvel::headless
