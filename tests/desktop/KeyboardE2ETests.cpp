// The keyboard end to end: where each window of the real Quorvel puts the keyboard as it opens, again after
// it was used and closed, and where Tab goes from there, with and without a tray and at a scale of 2.

#include "DesktopSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::desktop {
namespace {

using json = nlohmann::json;

/// A windowed fake run whose onboarding is done, at a scale factor; clicks are given in the windows' own
/// points and sent in the screen's pixels.
class KeyboardDesktopTest : public DesktopTest {
protected:
    std::unique_ptr<headless::ApplicationProcess> start(int scale = 1) {
        scale_ = scale;
        writeDefaults({{"onboarding.completed", true}});
        Environment variables = environment();
        variables["QT_SCALE_FACTOR"] = std::to_string(scale);
        return serve(variables);
    }
    void pointAt(const std::string& window, int x, int y) const { click(window, x * scale_, y * scale_); }
    std::string patchAt(const std::string& window, int x, int y) const {
        return patch(window, x * scale_, y * scale_);
    }
    /// Opens the panel from the tray's icon or the status window; its id.
    std::optional<std::string> panelFrom(const std::optional<TrayIcon>& icon) const {
        if (!icon) {
            return openPanel();
        }
        std::optional<std::string> panel;
        for (int attempt = 0; attempt < 3 && !panel; ++attempt) {
            clickTrayIcon(*icon);
            panel = waitForWindow("Quorvel panel");
        }
        return panel;
    }
    /// Clicks the panel's Settings (left of Quit at its bottom right); the settings window.
    std::optional<std::string> settingsFrom(const std::string& panel) const {
        const WindowPlace at = place(panel);
        click(panel, at.width - 116 * scale_, at.height - 19 * scale_);
        return waitForWindow("Quorvel");
    }

    // The panel's Apps row, where its focus ring runs along the row's left edge.
    static constexpr int appsRingX = 3;
    static constexpr int appsRowY = 70;
    // The settings window's sidebar rows.
    static constexpr int appsPaneY = 88;
    static constexpr int assistantsPaneY = 118;
    // The Assistants pane's first row (its name) and its page's title.
    static constexpr int firstRowX = 300;
    static constexpr int firstRowY = 225;
    static constexpr int pageTitleX = 640;
    static constexpr int pageTitleY = 86;

    int scale_ = 1;
};

struct PanelCase {
    std::string name;
    bool tray;
};

void PrintTo(const PanelCase& c, std::ostream* out) {
    *out << c.name;
}

class PanelKeyboard : public KeyboardDesktopTest, public ::testing::WithParamInterface<PanelCase> {};

// Settings chosen with the pointer leaves the keyboard on that button; the panel opened again starts where
// its first open did: the first Tab rings the Apps row, not Quit, and Space there shows the apps.
TEST_P(PanelKeyboard, AReopenedPanelStartsAfreshAndItsFirstTabRingsTheAppsRow) {
    std::optional<TrayIcon> icon;
    if (GetParam().tray) {
        ASSERT_NO_FATAL_FAILURE(startTray());
    }
    auto application = start();
    ASSERT_NE(application, nullptr);
    if (GetParam().tray) {
        icon = waitForTrayIcon();
        ASSERT_TRUE(icon) << "no icon in the tray";
    }
    const auto panel = panelFrom(icon);
    ASSERT_TRUE(panel) << application->error();
    const auto settings = settingsFrom(*panel);
    ASSERT_TRUE(settings) << application->error();
    keys(*settings, {"ctrl+w"});
    ASSERT_TRUE(waitForNoWindow("Quorvel"));

    const auto again = panelFrom(icon);
    ASSERT_TRUE(again) << application->error();
    const std::string unringed = patchAt(*again, appsRingX, appsRowY);
    keys(*again, {"Tab"});
    EXPECT_TRUE(
        waitForChange(*again, appsRingX * scale_, appsRowY * scale_, unringed, std::chrono::seconds(10)))
        << "no ring on the Apps row";
    screenshot("keyboard-panel-again-" + GetParam().name);
    // Space shows the apps; then the back button, Calendar's row and Calendar's switch.
    keys(*again, {"space", "Tab", "Tab", "Tab", "space"});
    ASSERT_TRUE(waitForDefaults([](const json& d) { return d.value("grant.calendar", false); }))
        << defaults().dump() << "\n"
        << application->error();
    EXPECT_EQ(application->waitForExit(std::chrono::seconds(0)), std::nullopt) << application->error();
}

INSTANTIATE_TEST_SUITE_P(StatusItems, PanelKeyboard,
                         ::testing::Values(PanelCase{"window", false}, PanelCase{"tray", true}),
                         [](const auto& info) { return info.param.name; });

struct SettingsCase {
    std::string name;
    int scale;
    /// Whether the keyboard was in a pane (the Assistants pane's search field) when the window closed.
    bool inPane;
};

void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsKeyboard : public KeyboardDesktopTest, public ::testing::WithParamInterface<SettingsCase> {};

// Closed with Ctrl+W and opened again from the panel's Apps row, which shows another pane: the sidebar has
// the keyboard, so Down goes on to the next pane, whether the keyboard was in the sidebar or in the pane
// replaced.
TEST_P(SettingsKeyboard, SettingsOpenedAgainAfterCtrlWHasTheKeyboardInItsSidebar) {
    auto application = start(GetParam().scale);
    ASSERT_NE(application, nullptr);
    const auto panel = openPanel();
    ASSERT_TRUE(panel) << application->error();
    const auto settings = settingsFrom(*panel);
    ASSERT_TRUE(settings) << application->error();
    ASSERT_TRUE(application->waitForError("info: settings pane=general")) << application->error();
    // At scale 2 the window fills a 640 by 400 point screen: the sidebar shows its symbols only, and the
    // Assistants pane's list narrows beside its page.
    struct Spot {
        int x;
        int y;
    };
    const bool narrow = GetParam().scale == 2;
    const Spot assistantsPane = narrow ? Spot{24, 121} : Spot{100, assistantsPaneY};
    const Spot searchField = narrow ? Spot{150, 122} : Spot{363, 108};
    // Where the search shows it took the keys: the list's first row, or, where the narrow list shows only its
    // headings above its footer, the field's own text.
    const Spot firstRow = narrow ? Spot{100, 122} : Spot{firstRowX, firstRowY};
    pointAt(*settings, assistantsPane.x, assistantsPane.y);
    ASSERT_TRUE(application->waitForError("info: settings section pane=assistants")) << application->error();
    if (GetParam().inPane) {
        // The search field, once the pane shows it; typing there filters the list.
        const std::string list = patchAt(*settings, firstRow.x, firstRow.y);
        pointAt(*settings, searchField.x, searchField.y);
        keys(*settings, {"g", "o", "o"});
        ASSERT_TRUE(waitForChange(*settings, firstRow.x * scale_, firstRow.y * scale_, list))
            << "the search took no keys";
    }
    keys(*settings, {"ctrl+w"});
    ASSERT_TRUE(waitForNoWindow("Quorvel"));

    // The panel's Apps, then Calendar's row: the window again, on the Apps pane.
    const auto again = openPanel();
    ASSERT_TRUE(again) << application->error();
    keys(*again, {"Tab", "space", "Tab", "Tab", "Return"});
    const auto reopened = waitForWindow("Quorvel");
    ASSERT_TRUE(reopened) << application->error();
    ASSERT_TRUE(application->waitForError("info: settings section pane=apps")) << application->error();
    keys(*reopened, {"Down"});
    EXPECT_TRUE(application->waitForError("info: settings section pane=assistants", 2))
        << application->error();
    screenshot("keyboard-settings-again-" + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Windows, SettingsKeyboard,
                         ::testing::Values(SettingsCase{"sidebar", 1, false}, SettingsCase{"pane", 1, true},
                                           SettingsCase{"sidebarScale2", 2, false},
                                           SettingsCase{"paneScale2", 2, true}),
                         [](const auto& info) { return info.param.name; });

// From the chosen row of the Assistants pane, Tab goes into its page and the list stays where it is: the row
// is still in sight after every Tab.
TEST_F(KeyboardDesktopTest, TabFromAnAssistantsRowGoesToItsPageAndKeepsTheRowInSight) {
    auto application = start();
    ASSERT_NE(application, nullptr);
    const auto settings = openSettings();
    ASSERT_TRUE(settings) << application->error();
    ASSERT_TRUE(clickFor(*settings, 100, assistantsPaneY, 363, 108));
    ASSERT_TRUE(application->waitForError("info: settings section pane=assistants")) << application->error();
    // The list's second row, chosen with the pointer; its page shows beside it.
    constexpr int rowX = firstRowX;
    constexpr int rowY = firstRowY + 46;
    ASSERT_TRUE(clickFor(*settings, rowX, rowY, pageTitleX, pageTitleY));
    const std::string row = patch(*settings, rowX, rowY);
    screenshot("keyboard-assistants-row");
    for (int tab = 1; tab <= 4; ++tab) {
        keys(*settings, {"Tab"});
        EXPECT_EQ(patch(*settings, rowX, rowY), row) << "the row went out of sight after Tab " << tab;
    }
    screenshot("keyboard-assistants-tabbed");
}

} // namespace
} // namespace quorvel::desktop
