// The settings window on a 1280 × 800 screen at scale 2 (Qt's QT_SCALE_FACTOR), where it has 640 × 400
// points: it fits the screen and lays its panes out at that width, nothing cut at its sides and nothing
// scrolling sideways; what is taller than the window scrolls up and down within the mouse's reach.

#include "DesktopSession.h"
#include "FileWatch.h"
#include "OAuthProbe.h"

#include "Support/HttpClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
        variables["QUORVEL_HTTP_PORT"] = std::to_string(port);
        return variables;
    }
    /// Turns the wheel `times` clicks of `button` (4 up, 5 down, 6 left, 7 right) over the window's point.
    void wheel(const std::string& window, int x, int y, int button, int times) const {
        tool("xdotool", {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
                         "--repeat", std::to_string(times), "--delay", "30", std::to_string(button)});
    }
    /// The window's pixels, row by row, three bytes (red, green, blue) each.
    std::string pixels(const std::string& window) const {
        return tool("import", {"-window", window, "-depth", "8", "rgb:-"});
    }
    /// Where ink (text, a symbol, a dark rule) touches the window's left or right side, which is where the
    /// window cuts what runs past it: "x,y" of the first few such pixels; empty when nothing does.
    std::vector<std::string> cutAtTheSides(const std::string& window) const {
        const WindowPlace at = place(window);
        const std::string rgb = pixels(window);
        std::vector<std::string> cut;
        if (rgb.size() != std::size_t(at.width) * at.height * 3) {
            return {"a capture of " + std::to_string(rgb.size()) + " bytes for " + std::to_string(at.width) +
                    " x " + std::to_string(at.height)};
        }
        for (int y = 0; y < at.height && cut.size() < 5; ++y) {
            for (const int x : {0, 1, at.width - 2, at.width - 1}) {
                const auto* pixel =
                    reinterpret_cast<const unsigned char*>(rgb.data()) + (std::size_t(y) * at.width + x) * 3;
                // Text and symbols are drawn far darker than any ground, line or scroll bar.
                if (0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2] < 100) {
                    cut.push_back(std::to_string(x) + "," + std::to_string(y));
                }
            }
        }
        return cut;
    }
    /// Whether the wheel turned sideways over the point (x, y) of the window moves what the window shows
    /// right of `fromX`. It is judged once the window has taken the turns: the pointer then rests on the
    /// sidebar's mark, whose tooltip shows only after the turns sent before it.
    bool sidewaysWheelMoves(const std::string& window, int x, int y, int fromX) const {
        const WindowPlace at = place(window);
        const auto part = [&](const std::string& rgb) {
            std::string kept;
            for (int row = 0; row < at.height; ++row) {
                kept +=
                    rgb.substr((std::size_t(row) * at.width + fromX) * 3, std::size_t(at.width - fromX) * 3);
            }
            return kept;
        };
        tool("xdotool", {"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        screenshot("scaled-settings-before-wheel");
        const std::string before = part(pixels(window));
        const std::string tipBefore = patch(window, scale * 60, scale * 55);
        wheel(window, x, y, 7, 10);
        tool("xdotool",
             {"mousemove", "--window", window, std::to_string(scale * 24), std::to_string(scale * 21)});
        EXPECT_TRUE(waitForChange(window, scale * 60, scale * 55, tipBefore, std::chrono::seconds(20)))
            << "the mark's tooltip did not show";
        return part(pixels(window)) != before;
    }

    const int port = ::quorvel::testing::HttpClient::freePort();
};

TEST_F(ScaledSettingsDesktopTest, SettingsLaysItsPanesOutAtTheScreensWidthAndEveryControlIsWithinReach) {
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

    // The whole window on the screen.
    const WindowPlace at = place(*settings);
    EXPECT_GE(at.x, 0);
    EXPECT_GE(at.y, 0);
    EXPECT_LE(at.x + at.width, screenWidth) << at.x << " + " << at.width;
    EXPECT_LE(at.y + at.height, screenHeight) << at.y << " + " << at.height;
    // Each screen as a person sees it, nothing cut at the window's sides.
    const auto shows = [&](const std::string& name) {
        screenshot("scaled-settings-" + name);
        EXPECT_EQ(cutAtTheSides(*settings), std::vector<std::string>{}) << name;
    };
    shows("general");
    // The sidebar shows its symbols: each pane's, 32 points apart from General's at 57.
    const auto choosePane = [&](int index, const std::string& pane) {
        click(*settings, scale * 24, scale * (57 + 32 * index));
        ASSERT_TRUE(application->waitForError("info: settings section pane=" + pane)) << application->error();
        // The pointer then rests on the pane's title, where the symbol's tooltip covers nothing.
        tool("xdotool",
             {"mousemove", "--window", *settings, std::to_string(scale * 400), std::to_string(scale * 23)});
    };

    // Apps, and another app's page.
    choosePane(1, "apps");
    shows("apps");
    ASSERT_TRUE(clickFor(*settings, scale * 160, scale * 254, scale * 360, scale * 87));
    shows("app-page");

    // Assistants, on the page of Cursor, the one found.
    choosePane(2, "assistants");
    shows("assistant-page");
    // Its list scrolled to the end: the copy footer after the last row.
    wheel(*settings, scale * 160, scale * 300, 5, 40);
    shows("assistants-list-end");

    // Connections, then its local address page.
    choosePane(3, "connections");
    shows("connections");
    ASSERT_TRUE(clickFor(*settings, scale * 160, scale * 243, scale * 340, scale * 80));
    shows("local-off");

    // The page's switch at its top right turns the address on.
    click(*settings, at.width - scale * 37, scale * 77);
    EXPECT_TRUE(waitForDefaults([](const json& d) { return d.value("connections.localAddress", false); }))
        << defaults().dump();
    shows("local-on");
    // Turned sideways over the page, the wheel moves nothing: there is nothing to scroll to.
    EXPECT_FALSE(sidewaysWheelMoves(*settings, scale * 340, scale * 80, scale * 272));

    // Who gets in lies below the window's bottom: a press on the page's scroll bar brings it up, and a click
    // chooses Approval.
    click(*settings, at.width - scale * 5, scale * 200);
    shows("local-scrolled");
    click(*settings, scale * 556, scale * 255);
    EXPECT_TRUE(waitForDefaults([](const json& d) { return d.value("connections.auth", "") == "approval"; }))
        << defaults().dump();
    // The next control is Add…, which the page scrolls into view; its picker sets Cursor up.
    keys(*settings, {"Tab"});
    shows("add");
    keys(*settings, {"Return"});
    shows("picking");
    // Taller than the window, the picker moves with the wheel, down to its last row, "Other assistant…", and
    // back.
    const std::string firstRow = patch(*settings, scale * 190, scale * 115);
    wheel(*settings, scale * 320, scale * 200, 5, 20);
    EXPECT_TRUE(waitForChange(*settings, scale * 190, scale * 115, firstRow, std::chrono::seconds(20)))
        << "the picker did not move with the wheel";
    shows("picking-wheeled");
    const std::string wheeled = patch(*settings, scale * 190, scale * 115);
    wheel(*settings, scale * 320, scale * 200, 4, 20);
    EXPECT_TRUE(waitForChange(*settings, scale * 190, scale * 115, wheeled, std::chrono::seconds(20)));
    // The picker fits the window: Cursor, its first row, is written the address.
    click(*settings, scale * 190, scale * 115);
    const std::string cursor = folder.file("assistant/.cursor/mcp.json");
    ASSERT_TRUE(headless::FileWatch::waitForContents(cursor, [](const std::string& text) {
        return text.find("/mcp") != std::string::npos;
    })) << application->error();
    shows("added");

    // A consent window asked for while the report is up leaves the sheet's button, Done at the right end of
    // its foot, in sight: at this scale no side of the sheet has room for it, so it stands in the screen's
    // top left corner.
    const int doneX = scale * 500;
    const int doneY = scale * 273;
    const auto [clientID, poll] = startAuthorization(port);
    EXPECT_FALSE(poll.empty());
    const auto consent = waitForWindow("Connect to Quorvel\\?");
    ASSERT_TRUE(consent) << application->error();
    screenshot("scaled-settings-consent-over-sheet");
    const WindowPlace consentAt = place(*consent);
    EXPECT_FALSE(consentAt.x <= doneX && doneX < consentAt.x + consentAt.width && consentAt.y <= doneY &&
                 doneY < consentAt.y + consentAt.height)
        << "the consent window covers the sheet's Done at " << consentAt.x << "," << consentAt.y << " "
        << consentAt.width << " x " << consentAt.height;
    EXPECT_GE(consentAt.y, 0);
    EXPECT_LE(consentAt.y + consentAt.height, screenHeight);
}

} // namespace
} // namespace quorvel::desktop
