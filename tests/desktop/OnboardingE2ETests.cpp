// The first run end to end, by keyboard only: the real Quorvel on a virtual X server, a scripted permissions
// file, and an assistant found in the temporary home.

#include "DesktopSession.h"

#include <gtest/gtest.h>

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
    // Cline is found by its folder in the assistants' home.
    const std::string assistantHome = folder.file("assistant");
    std::filesystem::create_directories(assistantHome + "/.cline");

    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto window = waitForWindow("Set Up Quorvel");
    ASSERT_TRUE(window);
    screenshot("onboarding-1-welcome");
    keys(*window, {"Return"});

    // The grid: Calendar has the keyboard; Space ticks it, Tab moves on.
    ASSERT_TRUE(reached(*application, "onboarding screen app=\"\" state=grid")) << application->error();
    keys(*window, {"space", "Tab", "Tab", "space", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
    screenshot("onboarding-2-grid");
    keys(*window, {"Return"});
    ASSERT_TRUE(waitForDefaults([](const json& d) {
        return d.value("grant.calendar", false) && d.value("grant.contacts", false) &&
               d.value("grant.location", false);
    })) << defaults().dump();

    // Calendar: S skips it; on Contacts, Escape goes back; Return allows Calendar, and the pass moves on.
    ASSERT_TRUE(reached(*application, "onboarding screen app=calendar state=grant")) << application->error();
    screenshot("onboarding-3-calendar");
    keys(*window, {"s"});
    ASSERT_TRUE(reached(*application, "onboarding screen app=contacts state=grant")) << application->error();
    keys(*window, {"Escape"});
    ASSERT_TRUE(reached(*application, "onboarding screen app=calendar state=grant", 2))
        << application->error();
    keys(*window, {"Return"});
    ASSERT_TRUE(reached(*application, "onboarding card app=calendar state=granted")) << application->error();
    screenshot("onboarding-4-calendar-granted");

    // Contacts is refused: the card says how to undo it; S skips it.
    ASSERT_TRUE(reached(*application, "onboarding screen app=contacts state=grant", 2))
        << application->error();
    keys(*window, {"Return"});
    ASSERT_TRUE(reached(*application, "onboarding card app=contacts state=denied")) << application->error();
    screenshot("onboarding-5-contacts-denied");
    keys(*window, {"s"});

    ASSERT_TRUE(reached(*application, "onboarding screen app=location state=grant")) << application->error();
    keys(*window, {"Return"});

    // The assistants: the found Cline has the keyboard; Space sets it up.
    ASSERT_TRUE(reached(*application, "onboarding screen app=\"\" state=assistants")) << application->error();
    keys(*window, {"space"});
    const std::string written = assistantHome + "/.cline/data/settings/cline_mcp_settings.json";
    ASSERT_TRUE(waitForDefaults([](const json& d) { return d.contains("assistant.setUp.cline"); }))
        << defaults().dump();
    EXPECT_TRUE(std::filesystem::exists(written));
    screenshot("onboarding-6-assistants");
    keys(*window, {"Return"});

    ASSERT_TRUE(reached(*application, "onboarding screen app=\"\" state=done")) << application->error();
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

} // namespace
} // namespace quorvel::desktop
