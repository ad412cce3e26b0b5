// What a person sees of the windows on a real display: a card opened from the panel, and the settings
// window beside the status window whatever the screen's size (the tests run on 1280 × 800; run the program
// under a smaller or scaled screen to walk those too).

#include "DesktopSession.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quorvel::desktop {
namespace {

using json = nlohmann::json;

class LooksDesktopTest : public DesktopTest {};

bool placesOverlap(const WindowPlace& a, const WindowPlace& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The panel's switch of an app that must be asked plays its card in the settings window's Apps pane; Return
// allows it, the card having the keyboard from the start.
TEST_F(LooksDesktopTest, ACardOpenedFromThePanelHasTheKeyboardOnItsGrantButton) {
    std::ofstream(fixtures + "/permissions.json")
        << R"({"calendar": {"status": "notDetermined", "request": "granted"}})";
    writeDefaults({{"onboarding.completed", true}});
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto panel = openPanel();
    ASSERT_TRUE(panel);
    // Apps; then the back button, Calendar's row and Calendar's switch.
    keys(*panel, {"Tab", "space", "Tab", "Tab", "Tab", "space"});
    const auto settings = waitForWindow("Quorvel");
    ASSERT_TRUE(settings) << application->error();
    ASSERT_TRUE(application->waitForError("info: onboarding settled app=calendar state=grant"))
        << application->error();
    screenshot("looks-card-from-panel");
    keys(*settings, {"Return"});
    EXPECT_TRUE(application->waitForError("info: onboarding card app=calendar state=granted"))
        << application->error();
}

// Where there is no tray, the settings window opens clear of the status window, which stays in sight.
TEST_F(LooksDesktopTest, TheSettingsWindowOpensClearOfTheStatusWindow) {
    writeDefaults({{"onboarding.completed", true}});
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto status = waitForWindow("Quorvel status");
    ASSERT_TRUE(status) << application->error();
    const auto settings = openSettings();
    ASSERT_TRUE(settings) << application->error();
    const WindowPlace statusPlace = place(*status);
    const WindowPlace settingsPlace = place(*settings);
    EXPECT_FALSE(placesOverlap(statusPlace, settingsPlace))
        << "status " << statusPlace.x << "," << statusPlace.y << " " << statusPlace.width << "x"
        << statusPlace.height << "; settings " << settingsPlace.x << "," << settingsPlace.y << " "
        << settingsPlace.width << "x" << settingsPlace.height;
    screenshot("looks-settings-beside-status");
}

} // namespace
} // namespace quorvel::desktop
