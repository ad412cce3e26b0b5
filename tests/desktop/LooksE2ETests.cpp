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

class FirstRunLooksTest : public DesktopTest, public ::testing::WithParamInterface<int> {};

// Where there is no tray, the first run opens clear of the status window and within the screen, at scale 1
// and at scale 2, where 1280 × 800 leaves it 640 × 400 points: below the status window, shorter than its
// 600, every screen of it fitting. The windows are read once the screen holds still.
TEST_P(FirstRunLooksTest, TheFirstRunOpensClearOfTheStatusWindowAndWithinTheScreen) {
    const int scale = GetParam();
    std::ofstream(fixtures + "/permissions.json")
        << R"({"calendar": {"status": "notDetermined", "request": "granted"},
               "contacts": {"status": "notDetermined", "request": "denied"}})";
    Environment variables = environment();
    variables["QT_SCALE_FACTOR"] = std::to_string(scale);
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    const auto status = waitForWindow("Quorvel status");
    ASSERT_TRUE(status) << application->error();
    const auto window = waitForWindow("Set Up Quorvel");
    ASSERT_TRUE(window) << application->error();
    ASSERT_TRUE(application->waitForError("info: onboarding settled app=\"\" state=splash"))
        << application->error();
    const std::string prefix = "looks-first-run-scale" + std::to_string(scale) + "-";
    screenshot(prefix + "welcome");
    const WindowPlace statusAt = place(*status);
    const WindowPlace at = place(*window);
    EXPECT_FALSE(placesOverlap(statusAt, at))
        << "status " << statusAt.x << "," << statusAt.y << " " << statusAt.width << "x" << statusAt.height
        << "; first run " << at.x << "," << at.y << " " << at.width << "x" << at.height;
    EXPECT_GE(at.x, 0);
    EXPECT_GE(at.y, 0);
    EXPECT_LE(at.x + at.width, 1280);
    EXPECT_LE(at.y + at.height, 800);
    EXPECT_EQ(at.width, scale * 560);
    EXPECT_GE(at.height, scale * 320);

    // Its screens, each in sight before the next key: the grid, Calendar allowed, Contacts refused, the
    // assistants.
    keys(*window, {"Return"});
    ASSERT_TRUE(application->waitForError("info: onboarding settled app=\"\" state=grid"))
        << application->error();
    screenshot(prefix + "grid");
    keys(*window, {"space", "Tab", "Tab", "space", "Return"});
    ASSERT_TRUE(application->waitForError("info: onboarding settled app=calendar state=grant"))
        << application->error();
    screenshot(prefix + "calendar");
    keys(*window, {"Return"});
    ASSERT_TRUE(application->waitForError("info: onboarding settled app=calendar state=granted"))
        << application->error();
    screenshot(prefix + "calendar-granted", Capture::atOnce);
    ASSERT_TRUE(application->waitForError("info: onboarding settled app=contacts state=grant"))
        << application->error();
    keys(*window, {"Return"});
    ASSERT_TRUE(application->waitForError("info: onboarding settled app=contacts state=denied"))
        << application->error();
    screenshot(prefix + "contacts-denied");
    keys(*window, {"s"});
    ASSERT_TRUE(application->waitForError("info: onboarding settled app=\"\" state=assistants"))
        << application->error();
    screenshot(prefix + "assistants");
    EXPECT_FALSE(placesOverlap(place(*status), place(*window)));
}

INSTANTIATE_TEST_SUITE_P(Scales, FirstRunLooksTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Scale" + std::to_string(info.param);
                         });

} // namespace
} // namespace quorvel::desktop
