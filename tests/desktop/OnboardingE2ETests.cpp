// The first run end to end, by keyboard only: the real Quorvel on a virtual X server, a scripted permissions
// file, and an assistant found in the temporary home.

#include "DesktopSession.h"
#include "Support/ChatDatabaseBuilder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace quorvel::desktop {
namespace {

using json = nlohmann::json;

class OnboardingFirstRun : public DesktopTest {
protected:
    /// Waits until the flow has logged `line` (an info line) `times` times.
    bool reached(headless::ApplicationProcess& application, const std::string& line, std::size_t times = 1) {
        return application.waitForError("info: " + line, times);
    }
};

TEST_F(OnboardingFirstRun, AKeyboardOnlyFirstRunRecordsTheChoicesAndSetsAnAssistantUp) {
    // Calendar is asked and allowed, Contacts asked and refused, Location asked and allowed.
    std::ofstream(fixtures + "/permissions.json")
        << R"({"calendar": {"status": "notDetermined", "request": "granted"},
               "contacts": {"status": "notDetermined", "request": "denied"},
               "location": {"status": "notDetermined", "request": "granted"}})";
    // Cline is found by its command in the assistants' home.
    const std::string assistantHome = folder.file("assistant");
    std::filesystem::create_directories(assistantHome + "/.local/bin");
    std::ofstream(assistantHome + "/.local/bin/cline").flush();
    std::filesystem::permissions(assistantHome + "/.local/bin/cline", std::filesystem::perms::owner_all);

    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto window = waitForWindow("Set Up Quorvel");
    ASSERT_TRUE(window);
    ASSERT_TRUE(reached(*application, "onboarding settled app=\"\" state=splash")) << application->error();
    screenshot("onboarding-1-welcome");
    keys(*window, {"Return"});

    // The grid: Calendar, the first card, has the keyboard; Space ticks it, Tab moves on. (Had the welcome
    // gone by itself before the Return, the grid would take keys only once in sight: it is waited for.)
    ASSERT_TRUE(reached(*application, "onboarding settled app=\"\" state=grid")) << application->error();
    keys(*window, {"space", "Tab", "Tab", "space", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
    screenshot("onboarding-2-grid");
    keys(*window, {"Return"});
    ASSERT_TRUE(waitForDefaults([](const json& d) {
        return d.value("grant.calendar", false) && d.value("grant.contacts", false) &&
               d.value("grant.location", false);
    })) << defaults().dump();

    // Calendar: S skips it; on Contacts, Escape goes back; Return allows Calendar, and the pass moves on.
    ASSERT_TRUE(reached(*application, "onboarding settled app=calendar state=grant")) << application->error();
    screenshot("onboarding-3-calendar");
    keys(*window, {"s"});
    ASSERT_TRUE(reached(*application, "onboarding screen app=contacts state=grant")) << application->error();
    keys(*window, {"Escape"});
    ASSERT_TRUE(reached(*application, "onboarding screen app=calendar state=grant", 2))
        << application->error();
    keys(*window, {"Return"});
    // The granted card moves on by itself a moment after its check mark has appeared: one capture at once.
    ASSERT_TRUE(reached(*application, "onboarding settled app=calendar state=granted"))
        << application->error();
    screenshot("onboarding-4-calendar-granted", Capture::atOnce);

    // Contacts, come by itself, takes keys once in sight. It is refused: the card says how to undo it; S
    // skips it.
    ASSERT_TRUE(reached(*application, "onboarding settled app=contacts state=grant", 2))
        << application->error();
    keys(*window, {"Return"});
    ASSERT_TRUE(reached(*application, "onboarding settled app=contacts state=denied"))
        << application->error();
    screenshot("onboarding-5-contacts-denied");
    keys(*window, {"s"});

    ASSERT_TRUE(reached(*application, "onboarding screen app=location state=grant")) << application->error();
    keys(*window, {"Return"});

    // The assistants, come by itself after Location's pause: once in sight, Tab reaches the search field,
    // then the found Cline; Space sets it up.
    ASSERT_TRUE(reached(*application, "onboarding settled app=\"\" state=assistants"))
        << application->error();
    keys(*window, {"Tab", "Tab", "space"});
    const std::string written = assistantHome + "/.cline/data/settings/cline_mcp_settings.json";
    ASSERT_TRUE(waitForDefaults([](const json& d) { return d.contains("assistant.setUp.cline"); }))
        << defaults().dump();
    EXPECT_TRUE(std::filesystem::exists(written));
    screenshot("onboarding-6-assistants");
    // Cline's card keeps the ring; set up, it leaves Return to the step's default, Continue.
    keys(*window, {"Return"});

    ASSERT_TRUE(reached(*application, "onboarding settled app=\"\" state=done")) << application->error();
    screenshot("onboarding-7-done");
    keys(*window, {"Return"});

    ASSERT_TRUE(waitForDefaults([](const json& d) { return d.value("onboarding.completed", false); }))
        << defaults().dump();
    EXPECT_TRUE(waitForNoWindow("Set Up Quorvel"));
    const json stored = defaults();
    EXPECT_EQ(stored.value("grant.calendar", false), true) << stored.dump();
    EXPECT_EQ(stored.value("grant.contacts", true), false) << stored.dump();
    EXPECT_EQ(stored.value("grant.location", false), true) << stored.dump();
    EXPECT_FALSE(stored.contains("grant.reminders")) << stored.dump();
    EXPECT_EQ(stored.value("assistant.setUp.cline", ""), "set-up") << stored.dump();
}

// Calendar allowed by keys: "Calendar is on." with its Continue, and a moment later the flow moves on by
// itself. A Return the person meant for that Continue, pressed as the assistants screen comes, does nothing
// there: the screen shows, unskipped, and takes keys once in sight (Escape goes back from it).
TEST_F(OnboardingFirstRun, AReturnMeantForAGrantedCardDoesNothingOnTheScreenThatFollowsItByItself) {
    std::ofstream(fixtures + "/permissions.json")
        << R"({"calendar": {"status": "notDetermined", "request": "granted"}})";
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto window = waitForWindow("Set Up Quorvel");
    ASSERT_TRUE(window);
    ASSERT_TRUE(reached(*application, "onboarding settled app=\"\" state=splash")) << application->error();
    keys(*window, {"Return"});
    ASSERT_TRUE(reached(*application, "onboarding settled app=\"\" state=grid")) << application->error();
    keys(*window, {"space", "Return"});
    ASSERT_TRUE(reached(*application, "onboarding settled app=calendar state=grant")) << application->error();
    keys(*window, {"Return"});
    ASSERT_TRUE(reached(*application, "onboarding card app=calendar state=granted")) << application->error();

    // The flow moves on by itself; the Return comes as the next screen does. Quorvel is stopped meanwhile, so
    // that the key waits for it however long typing it takes here.
    ASSERT_TRUE(reached(*application, "onboarding screen app=\"\" state=assistants")) << application->error();
    application->signal(SIGSTOP);
    keys(*window, {"Return"});
    application->signal(SIGCONT);
    ASSERT_TRUE(reached(*application, "onboarding settled app=\"\" state=assistants"))
        << "the assistants screen was skipped\n"
        << application->error();
    screenshot("onboarding-return-after-granted");
    // Keys sent since are taken in order: Escape, once the screen is in sight, goes back to the card.
    keys(*window, {"Escape"});
    ASSERT_TRUE(reached(*application, "onboarding screen app=calendar state=grant", 2))
        << application->error();
    EXPECT_EQ(application->error().find("state=done"), std::string::npos) << application->error();
    EXPECT_FALSE(defaults().value("onboarding.completed", false));
}

/// A real run (no fixtures): the Messages card opens Qt's file dialog; a file of another name and Cancel
/// store nothing, the chat.db typed in is remembered, and the bridge then reads conversations from it.
TEST_F(OnboardingFirstRun, TheMessagesDatabaseIsHandedOverInTheRealDialogOfARealRun) {
    const std::string database = folder.file("handed/chat.db");
    const std::string other = folder.file("handed/other.db");
    std::filesystem::create_directories(folder.file("handed"));
    {
        testing::ChatDatabaseBuilder chat(database);
        const auto zoe = chat.handle("zoe@example.com");
        const auto room =
            chat.chat("iMessage;-;zoe@example.com", "zoe@example.com", std::nullopt, "iMessage", {zoe});
        chat.message(room, "m-1", "See you at the station", std::nullopt, 788292000, false, zoe);
    }
    std::filesystem::copy_file(database, other);

    Environment variables = environment();
    for (const char* fake :
         {"QUORVEL_ADAPTERS", "QUORVEL_FIXTURES", "QUORVEL_FAKE_NOW", "QUORVEL_ASSISTANT_HOME"}) {
        variables.erase(fake);
    }
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    const auto window = waitForWindow("Set Up Quorvel");
    ASSERT_TRUE(window);
    keys(*window, {"Return"});
    ASSERT_TRUE(reached(*application, "onboarding settled app=\"\" state=grid")) << application->error();
    // Messages is the sixth card; the keyboard starts on the first.
    keys(*window, {"Tab", "Tab", "Tab", "Tab", "Tab", "space", "Return"});
    ASSERT_TRUE(reached(*application, "onboarding screen app=messages state=grant")) << application->error();

    const auto choose = [&](const std::vector<std::string>& typing) {
        keys(*window, {"Return"});
        const auto dialog = waitForWindow("Choose the Messages database");
        ASSERT_TRUE(dialog) << application->error();
        keys(*dialog, typing);
    };
    // Another name: refused, nothing stored, the card ready again.
    choose({"ctrl+a"});
    tool("xdotool", {"type", "--delay", "20", other});
    tool("xdotool", {"key", "Return"});
    ASSERT_TRUE(reached(*application, "onboarding card app=messages state=idle", 2)) << application->error();
    EXPECT_FALSE(defaults().contains("messages.databaseBookmark")) << defaults().dump();
    // Cancel: the same.
    choose({"Escape"});
    ASSERT_TRUE(reached(*application, "onboarding card app=messages state=idle", 3)) << application->error();
    EXPECT_FALSE(defaults().contains("messages.databaseBookmark")) << defaults().dump();
    screenshot("onboarding-messages-closed");

    choose({"ctrl+a"});
    tool("xdotool", {"type", "--delay", "20", database});
    screenshot("onboarding-messages-dialog");
    tool("xdotool", {"key", "Return"});
    ASSERT_TRUE(reached(*application, "onboarding card app=messages state=granted")) << application->error();
    ASSERT_TRUE(waitForDefaults([](const json& d) {
        return d.contains("messages.databaseBookmark") && d.value("grant.messages", false);
    })) << defaults().dump();

    // The dialog keeps no history: Qt wrote no settings file of its own.
    EXPECT_FALSE(std::filesystem::exists(folder.file("config/QtProject.conf")));

    auto bridge = connect();
    const headless::ToolAnswer answer = bridge->call("messages_conversations");
    EXPECT_FALSE(answer.isError) << answer.text;
    EXPECT_NE(answer.text.find("zoe@example.com"), std::string::npos) << answer.text;
}

} // namespace
} // namespace quorvel::desktop
