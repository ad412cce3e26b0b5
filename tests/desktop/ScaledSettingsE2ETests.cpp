// The settings window on a 1280 × 800 screen at scale 2 (Qt's QT_SCALE_FACTOR), where it has 640 × 400
// points: it fits the screen, and what does not fit its window scrolls within the mouse's reach.

#include "DesktopSession.h"
#include "FileWatch.h"

#include "Support/HttpClient.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel::desktop {
namespace {

using json = nlohmann::json;

class ScaledSettingsDesktopTest : public DesktopTest {
protected:
    static constexpr int scale = 2;
    static constexpr int screenWidth = 1280;
    static constexpr int screenHeight = 800;

    Environment scaled() const {
        Environment variables = environment();
        variables["QT_SCALE_FACTOR"] = std::to_string(scale);
        variables["QUORVEL_HTTP_PORT"] = std::to_string(::quorvel::testing::HttpClient::freePort());
        return variables;
    }
    /// Turns the wheel `times` clicks of `button` (4 up, 5 down, 6 left, 7 right) over the window's point.
    void wheel(const std::string& window, int x, int y, int button, int times) const {
        tool("xdotool", {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
                         "--repeat", std::to_string(times), "--delay", "30", std::to_string(button)});
    }
};

TEST_F(ScaledSettingsDesktopTest, SettingsFitsTheScreenAndWhatDoesNotFitScrollsWithinReach) {
    writeDefaults({{"onboarding.completed", true}});
    // Cursor is found in the assistants' home.
    std::filesystem::create_directories(folder.file("assistant/.cursor"));
    auto application = serve(scaled());
    ASSERT_NE(application, nullptr);
    const auto panel = openPanel();
    ASSERT_TRUE(panel) << application->error();
    // The panel's Settings, left of Quit at its bottom right.
    const WindowPlace panelAt = place(*panel);
    click(*panel, panelAt.width - scale * 116, panelAt.height - scale * 19);
    const auto settings = waitForWindow("Quorvel");
    ASSERT_TRUE(settings) << application->error();
    ASSERT_TRUE(application->waitForError("info: settings pane=general")) << application->error();

    // The whole window on the screen, however small the screen is for its layout.
    const WindowPlace at = place(*settings);
    EXPECT_GE(at.x, 0);
    EXPECT_GE(at.y, 0);
    EXPECT_LE(at.x + at.width, screenWidth) << at.x << " + " << at.width;
    EXPECT_LE(at.y + at.height, screenHeight) << at.y << " + " << at.height;
    screenshot("scaled-settings-general");

    // Connections from the sidebar, then its local address page.
    click(*settings, scale * 100, scale * 152);
    ASSERT_TRUE(application->waitForError("info: settings section pane=connections")) << application->error();
    ASSERT_TRUE(clickFor(*settings, scale * 360, scale * 230, at.width - scale * 60, scale * 80));
    screenshot("scaled-settings-local-off");

    // The page's switch lies past the window's right edge: the wheel brings it in, and a click turns the
    // address on.
    wheel(*settings, at.width / 2, at.height / 2, 7, 40);
    screenshot("scaled-settings-local-scrolled");
    click(*settings, at.width - scale * 39, scale * 80);
    EXPECT_TRUE(waitForDefaults([](const json& d) { return d.value("connections.localAddress", false); }))
        << defaults().dump();
    screenshot("scaled-settings-local-on");

    // Who gets in, right under it: Approval.
    click(*settings, at.width - scale * 93, scale * 372);
    EXPECT_TRUE(waitForDefaults([](const json& d) { return d.value("connections.auth", "") == "approval"; }))
        << defaults().dump();
    // The next control is Add…, which the window scrolls into view; its picker sets Cursor up.
    keys(*settings, {"Tab"});
    screenshot("scaled-settings-add");
    keys(*settings, {"Return"});
    screenshot("scaled-settings-picking");
    // The picker fits the window: Cursor, its first row, is written the address.
    click(*settings, scale * 190, scale * 115);
    const std::string cursor = folder.file("assistant/.cursor/mcp.json");
    ASSERT_TRUE(headless::FileWatch::waitForContents(cursor, [](const std::string& text) {
        return text.find("/mcp") != std::string::npos;
    })) << application->error();
    screenshot("scaled-settings-added");
}

} // namespace
} // namespace quorvel::desktop
