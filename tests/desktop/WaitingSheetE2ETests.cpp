// The Connections pane's invitation on any screen, at scale 1 and 2: the Add… picker reached and moved with
// the mouse, "Other assistant…" chosen, and a consent window asked for while the "Waiting for an assistant"
// sheet is up: both stay whole in sight. The screen's size is the X server's, so the same test runs on
// every screen the tests are given.

#include "DesktopSession.h"
#include "OAuthProbe.h"

#include "Support/HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace quorvel::desktop {
namespace {

using json = nlohmann::json;

/// A box of the screen's pixels.
struct Box {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool empty() const { return right < left || bottom < top; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.left << "," << box.top << " " << box.width() << " x " << box.height();
}

class WaitingSheetDesktopTest : public DesktopTest, public ::testing::WithParamInterface<int> {
protected:
    int scale() const { return GetParam(); }

    Environment scaled() const {
        Environment variables = environment();
        variables["QT_SCALE_FACTOR"] = std::to_string(scale());
        variables["QUORVEL_HTTP_PORT"] = std::to_string(port);
        return variables;
    }
    /// The screen's size, as the X server has it.
    std::pair<int, int> screenSize() const {
        std::istringstream words(tool("xdotool", {"getdisplaygeometry"}));
        int width = 0;
        int height = 0;
        words >> width >> height;
        return {width, height};
    }
    /// "1280x800-scale2-": how this run's screenshots are named.
    std::string prefix() const {
        const auto [width, height] = screenSize();
        return "waiting-" + std::to_string(width) + "x" + std::to_string(height) + "-scale" +
               std::to_string(scale()) + "-";
    }
    void wheel(const std::string& window, int x, int y, int button, int times) const {
        tool("xdotool", {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
                         "--repeat", std::to_string(times), "--delay", "30", std::to_string(button)});
    }
    /// The whole screen's pixels, row by row, three bytes (red, green, blue) each.
    std::string screenPixels() const { return tool("import", {"-window", "root", "-depth", "8", "rgb:-"}); }
    /// The box of the sheet's ground within `within` and outside `except`: the pixels of pure white, which
    /// nothing dimmed behind a sheet is.
    Box sheet(const std::string& rgb, const WindowPlace& within, const WindowPlace& except = {}) const {
        const int width = screenSize().first;
        Box box{within.x + within.width, within.y + within.height, within.x - 1, within.y - 1};
        for (int y = within.y; y < within.y + within.height; ++y) {
            for (int x = within.x; x < within.x + within.width; ++x) {
                if (x >= except.x && x < except.x + except.width && y >= except.y &&
                    y < except.y + except.height) {
                    continue;
                }
                const std::size_t at = (std::size_t(y) * width + x) * 3;
                if (at + 2 < rgb.size() && static_cast<unsigned char>(rgb[at]) == 255 &&
                    static_cast<unsigned char>(rgb[at + 1]) == 255 &&
                    static_cast<unsigned char>(rgb[at + 2]) == 255) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x);
                    box.bottom = std::max(box.bottom, y);
                }
            }
        }
        return box;
    }
    /// The pixels of the sheet's ground that touch the window `over` from outside, within `within`: a
    /// sheet that runs on under the window. "x,y" of the first few.
    std::vector<std::string> sheetUnder(const std::string& rgb, const WindowPlace& over,
                                        const WindowPlace& within) const {
        const int width = screenSize().first;
        std::vector<std::string> found;
        const auto look = [&](int x, int y) {
            if (found.size() >= 5 || x < within.x || y < within.y || x >= within.x + within.width ||
                y >= within.y + within.height) {
                return;
            }
            const std::size_t at = (std::size_t(y) * width + x) * 3;
            if (at + 2 < rgb.size() && static_cast<unsigned char>(rgb[at]) == 255 &&
                static_cast<unsigned char>(rgb[at + 1]) == 255 &&
                static_cast<unsigned char>(rgb[at + 2]) == 255) {
                found.push_back(std::to_string(x) + "," + std::to_string(y));
            }
        };
        for (int step = 1; step <= 2; ++step) {
            for (int x = over.x - step; x <= over.x + over.width + step; ++x) {
                look(x, over.y - step);
                look(x, over.y + over.height - 1 + step);
            }
            for (int y = over.y - step; y <= over.y + over.height + step; ++y) {
                look(over.x - step, y);
                look(over.x + over.width - 1 + step, y);
            }
        }
        return found;
    }

    /// The pixels of `box`, row by row.
    std::string within(const std::string& rgb, const Box& box) const {
        const int width = screenSize().first;
        std::string kept;
        for (int y = box.top; y <= box.bottom; ++y) {
            kept += rgb.substr((std::size_t(y) * width + box.left) * 3, std::size_t(box.width()) * 3);
        }
        return kept;
    }
    /// Waits until the screen's pixels in `box` are no longer `before` and then hold still.
    bool waitForBoxChange(const Box& box, const std::string& before) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string seen = before;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string now = within(screenPixels(), box);
            if (now != before && now == seen) {
                return true;
            }
            seen = std::move(now);
        }
        return false;
    }

    const int port = ::quorvel::testing::HttpClient::freePort();
};

TEST_P(WaitingSheetDesktopTest, TheInvitationAndTheConsentWindowAreBothWholeInSight) {
    const int s = scale();
    writeDefaults({{"onboarding.completed", true},
                   {"connections.localAddress", true},
                   {"connections.auth", "approval"}});
    auto application = serve(scaled());
    ASSERT_NE(application, nullptr);
    const auto panel = openPanel();
    ASSERT_TRUE(panel) << application->error();
    // The panel's Settings, left of Quit at its bottom right.
    const WindowPlace panelAt = place(*panel);
    screenshot(prefix() + "panel");
    click(*panel, panelAt.width - s * 116, panelAt.height - s * 19);
    const auto settings = waitForWindow("Quorvel");
    ASSERT_TRUE(settings) << application->error();
    ASSERT_TRUE(application->waitForError("info: settings pane=general")) << application->error();
    const WindowPlace at = place(*settings);
    const bool narrow = at.width < s * 800;

    // Connections, the fourth in the sidebar, then its local address's row.
    click(*settings, s * 24, s * 153);
    ASSERT_TRUE(application->waitForError("info: settings section pane=connections")) << application->error();
    screenshot(prefix() + "connections");
    const int rowX = s * (narrow ? 160 : 360);
    const int rowY = s * (narrow ? 243 : 230);
    ASSERT_TRUE(clickFor(*settings, rowX, rowY, at.width - s * 60, s * 80));
    screenshot(prefix() + "local");

    // Add… by the keyboard: from the row, the page's switch, the address's Copy, the three ways of letting
    // in, then Add…, which the page scrolls into view.
    for (int tab = 0; tab < 6; ++tab) {
        keys(*settings, {"Tab"});
    }
    screenshot(prefix() + "add");
    const std::string unpicked = patch(*settings, at.width / 2, s * 40);
    keys(*settings, {"Return"});
    ASSERT_TRUE(waitForChange(*settings, at.width / 2, s * 40, unpicked)) << "no sheet over the pane";
    screenshot(prefix() + "picking");

    // The picker with the mouse: the wheel over it brings its last row, "Other assistant…", into sight just
    // above the sheet's foot, and a click there opens the invitation.
    const Box picking = sheet(screenPixels(), at);
    ASSERT_FALSE(picking.empty());
    ASSERT_GE(picking.width(), s * 200) << picking;
    // On the rows' names, which the wheel moves.
    const int pickX = picking.left - at.x + s * 70;
    const int otherY = picking.bottom - at.y - s * 90;
    const std::string before = within(screenPixels(), picking);
    wheel(*settings, pickX, picking.top - at.y + picking.height() / 2, 5, 40);
    ASSERT_TRUE(waitForBoxChange(picking, before)) << "the picker did not move with the wheel";
    screenshot(prefix() + "picking-wheeled");
    const std::string titleBefore = patch(*settings, pickX, picking.top - at.y + s * 30);
    click(*settings, pickX, otherY);
    ASSERT_TRUE(application->waitForError("oauth registration open")) << application->error();
    (void)waitForChange(*settings, pickX, picking.top - at.y + s * 30, titleBefore, std::chrono::seconds(10));
    screenshot(prefix() + "waiting");
    const Box waiting = sheet(screenPixels(), at);
    ASSERT_FALSE(waiting.empty());

    // An assistant given the address asks to connect, under a long name of wide letters: the consent window
    // and the sheet both stand whole in sight, neither over the other, each within the screen, the question
    // scrolling where the window is shorter than it.
    const auto [clientID, poll] = startAuthorization(port, longClientName());
    EXPECT_FALSE(poll.empty());
    const auto consent = waitForWindow("Connect to Quorvel\\?");
    ASSERT_TRUE(consent) << application->error();
    screenshot(prefix() + "consent");
    const WindowPlace consentAt = place(*consent);
    const auto [screenWidth, screenHeight] = screenSize();
    EXPECT_GE(consentAt.x, 0);
    EXPECT_GE(consentAt.y, 0);
    EXPECT_LE(consentAt.x + consentAt.width, screenWidth);
    EXPECT_LE(consentAt.y + consentAt.height, screenHeight);
    const std::string rgb = screenPixels();
    const Box shown = sheet(rgb, at, consentAt);
    ASSERT_FALSE(shown.empty()) << "the sheet is out of sight";
    EXPECT_GE(shown.width(), s * 200) << shown;
    EXPECT_EQ(sheetUnder(rgb, consentAt, at), std::vector<std::string>{})
        << "the sheet " << shown << " runs on under the consent window at " << consentAt.x << ","
        << consentAt.y << " " << consentAt.width << " x " << consentAt.height << "\n"
        << application->error();
    EXPECT_FALSE(shown.contains(consentAt.x, consentAt.y) ||
                 shown.contains(consentAt.x + consentAt.width - 1, consentAt.y + consentAt.height - 1))
        << shown;

    // Answered, the question goes and the sheet stands in the middle of the pane again.
    keys(*consent, {"Return"});
    EXPECT_TRUE(waitForNoWindow("Connect to Quorvel\\?"));
    screenshot(prefix() + "answered");
    const Box back = sheet(screenPixels(), at);
    EXPECT_EQ(back.width(), waiting.width());
}

INSTANTIATE_TEST_SUITE_P(Scales, WaitingSheetDesktopTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "scale" + std::to_string(info.param);
                         });

} // namespace
} // namespace quorvel::desktop
