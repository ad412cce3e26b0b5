// The settings window's panes end to end: each pane as a user opens it from the sidebar, and the Apps pane's
// search, its permission pass played inside the pane and an app's page, on a fake run whose onboarding is
// done.

#include "DesktopSession.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <utility>

namespace quorvel::desktop {
namespace {

using json = nlohmann::json;

/// A sidebar row of the settings window: its pane and where it is clicked.
struct SidebarRow {
    std::string pane;
    int y;
};

const std::vector<SidebarRow> settingsSidebar{
    {"general", 58}, {"apps", 88}, {"assistants", 118}, {"connections", 152}};

class SettingsPanesDesktopTest : public DesktopTest {
protected:
    /// Clicks the sidebar's row of `pane` and waits until the window has switched to it and, when `shows`
    /// names a point, until the pane is drawn there (the next click's place).
    bool choosePane(headless::ApplicationProcess& application, const std::string& window,
                    const std::string& pane, std::optional<std::pair<int, int>> shows = std::nullopt) {
        for (const SidebarRow& row : settingsSidebar) {
            if (row.pane == pane) {
                if (shows) {
                    return clickFor(window, 100, row.y, shows->first, shows->second) &&
                           application.waitForError("info: settings section pane=" + pane);
                }
                click(window, 100, row.y);
                return application.waitForError("info: settings section pane=" + pane);
            }
        }
        return false;
    }

    // The Apps pane's search field, and its list's first row with the row's switch at the right.
    static constexpr int appsSearchX = 363;
    static constexpr int appsSearchY = 108;
    static constexpr int firstRowX = 300;
    static constexpr int firstSwitchX = 483;
    static constexpr int firstSwitchY = 190;
};

TEST_F(SettingsPanesDesktopTest, EachPaneIsShownFromTheSidebarAtTheWindowsSize) {
    writeDefaults({{"onboarding.completed", true}, {"grant.calendar", true}, {"grant.weather", true}});
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto settings = openSettings();
    ASSERT_TRUE(settings) << application->error();
    const WindowPlace at = place(*settings);
    EXPECT_EQ(at.width, 1040);
    EXPECT_EQ(at.height, 680);
    // General first, as the window opens on it; then the others, and General again from the sidebar.
    ASSERT_TRUE(application->waitForError("info: settings pane=general")) << application->error();
    screenshot("settings-pane-general");
    for (const char* pane : {"apps", "assistants", "connections", "general"}) {
        ASSERT_TRUE(choosePane(*application, *settings, pane)) << pane << "\n" << application->error();
        screenshot(std::string("settings-pane-") + pane + (std::string(pane) == "general" ? "-again" : ""));
    }
}

TEST_F(SettingsPanesDesktopTest, TheAppsPaneFiltersItsListPlaysAPassInPlaceAndShowsAnAppsPage) {
    // Reminders must be asked, and is allowed.
    std::ofstream(fixtures + "/permissions.json")
        << R"({"reminders": {"status": "notDetermined", "request": "granted"}})";
    writeDefaults({{"onboarding.completed", true}, {"grant.calendar", true}});
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto settings = openSettings();
    ASSERT_TRUE(settings) << application->error();
    ASSERT_TRUE(choosePane(*application, *settings, "apps", std::pair{appsSearchX, appsSearchY}))
        << application->error();

    // The search keeps Reminders alone: the first row's switch is then its switch, once the list shows it.
    const std::string calendarSwitch = patch(*settings, firstSwitchX, firstSwitchY);
    click(*settings, appsSearchX, appsSearchY);
    keys(*settings, {"r", "e", "m", "i", "n"});
    ASSERT_TRUE(waitForChange(*settings, firstSwitchX, firstSwitchY, calendarSwitch));
    screenshot("settings-apps-search");
    click(*settings, firstSwitchX, firstSwitchY);
    ASSERT_TRUE(waitForDefaults([](const json& d) { return d.value("grant.reminders", false); }))
        << defaults().dump();
    EXPECT_FALSE(defaults().contains("grant.calendar") && !defaults()["grant.calendar"]) << defaults().dump();

    // Its card plays inside the pane; Return allows it, and the pane returns to its list.
    ASSERT_TRUE(application->waitForError("info: onboarding settled app=reminders state=grant"))
        << application->error();
    screenshot("settings-apps-pass");
    keys(*settings, {"Return"});
    ASSERT_TRUE(application->waitForError("info: onboarding card app=reminders state=granted"))
        << application->error();
    ASSERT_TRUE(application->waitForError("info: onboarding settled app=\"\" state=grid", 2))
        << application->error();
    screenshot("settings-apps-returned");

    // Weather's page: its tools, what it asks for and what Quorvel will not do.
    const std::string remindersRow = patch(*settings, firstRowX, firstSwitchY);
    click(*settings, appsSearchX, appsSearchY);
    keys(*settings, {"ctrl+a", "BackSpace", "w", "e", "a"});
    ASSERT_TRUE(waitForChange(*settings, firstRowX, firstSwitchY, remindersRow));
    click(*settings, firstRowX, firstSwitchY);
    screenshot("settings-apps-weather");
}

} // namespace
} // namespace quorvel::desktop
