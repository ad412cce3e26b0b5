// The settings window's QML on the offscreen platform, over a real controller on recorded doubles.

#include "DesktopTestSupport.h"

#include "Platform/Desktop/RecordingAppActivation.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Updates/DefaultsConsentStore.h"
#include "QuorvelCore/Settings/GeneralPane.h"
#include "QuorvelDesktop/Platform/QuickWindow.h"
#include "QuorvelDesktop/Settings/GeneralPaneModel.h"
#include "QuorvelDesktop/Settings/SettingsWindowController.h"
#include "QuorvelDesktop/Views/DesktopEngine.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using Pane = StatusPanel::Pane;

std::vector<std::string> settingsViewStrings(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& text : list) {
        out.push_back(text.toStdString());
    }
    return out;
}

/// The real settings window ("SettingsWindow.qml") over a controller whose counts the test sets.
class SettingsViewTest : public ::testing::Test {
protected:
    SettingsViewTest() {
        desktoptests::application();
        makeController();
    }
    /// A new controller, whose window is made at its first show.
    void makeController() {
        controller.reset();
        SettingsWindowController::Parts parts;
        parts.counting.appsOn = [this] { return appsOn; };
        parts.counting.connected = [] { return std::int64_t{0}; };
        parts.consent = std::make_shared<DefaultsConsentStore>(defaults);
        parts.version = "0.1.0";
        parts.checkForUpdates = [this] { ++checks; };
        controller = std::make_unique<SettingsWindowController>(
            std::move(parts), desktoptests::settingsWindowMaker(), activation, nullptr);
    }

    QQuickWindow& open(std::optional<Pane> pane = std::nullopt) {
        controller->show(pane);
        QQuickWindow& window = *static_cast<QuickWindow&>(controller->window()).window();
        window.requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        (void)QTest::qWaitForWindowActive(&window);
        return window;
    }
    std::vector<std::string> texts(QQuickWindow& window, const QString& name) {
        return settingsViewStrings(desktoptests::capture(window, name).texts);
    }

    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    platform::RecordingAppActivation activation;
    std::int64_t appsOn = 3;
    int checks = 0;
    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(SettingsViewTest, TheWindowShowsTheSidebarCountsVersionAndTheGeneralPane) {
    QQuickWindow& window = open();
    EXPECT_EQ(window.title(), "Quorvel");
    EXPECT_EQ(window.width(), 1040);
    EXPECT_EQ(window.height(), 680);
    EXPECT_EQ(window.minimumSize(), QSize(940, 620));
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowCloseButtonHint));

    const std::vector<std::string> shown = texts(window, QStringLiteral("settings-general"));
    EXPECT_THAT(shown, IsSupersetOf({"Quorvel", "General", "Apps", "3/10", "Assistants", "0", "Connections",
                                     "Version 0.1.0", "How Quorvel behaves on this computer"}));
    EXPECT_THAT(shown,
                IsSupersetOf({
                    "Keep Quorvel up to date",
                    "Checks for new versions in the background and tells you.",
                    "Check for Updates\u2026",
                    "Quorvel's updater checks its signed feed once a day while Quorvel is running.",
                    "Quorvel reads your apps on this computer and hands each answer straight to the "
                    "assistant you connected \u2014 there is no Quorvel account and no cloud copy of your "
                    "mail, messages or files. Quorvel itself contacts only its update feed.",
                }));
    EXPECT_EQ(desktoptests::item(window, "sidebar")->width(), 212);
    EXPECT_EQ(desktoptests::item(window, "paneTitleBar")->height(), 46);
}

// The privacy note names what this copy contacts, as its build was configured: a default build, which
// cannot check for updates and counts nothing, contacts nothing.
TEST_F(SettingsViewTest, ThePrivacyNoteNamesOnlyWhatThisBuildContacts) {
    struct Case {
        bool canCheck;
        bool counts;
        std::string said;
    };
    const std::vector<Case> cases{
        {false, false, "This copy of Quorvel itself contacts nothing on the internet."},
        {true, false, "Quorvel itself contacts only its update feed."},
        {false, true, "Quorvel itself sends only two anonymous usage counts, once each."},
        {true, true,
         "Quorvel itself contacts only its update feed and, once each, two anonymous usage counts."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        makeController();
        controller->general().setUnavailableReason(
            c.canCheck ? std::nullopt
                       : std::optional<std::string>("This copy of Quorvel cannot check for updates."));
        controller->general().setUsageCounts(c.counts);
        QQuickWindow& window = open(Pane::general);
        const QString note = desktoptests::item(window, "pledgeNote")
                                 ->findChild<QQuickItem*>("pledgeText")
                                 ->property("text")
                                 .toString();
        EXPECT_TRUE(note.startsWith("Quorvel reads your apps on this computer")) << note.toStdString();
        EXPECT_TRUE(note.endsWith(QString::fromStdString(" " + c.said))) << note.toStdString();
    }
}

TEST_F(SettingsViewTest, TheSidebarAndTitleBarKeepTheirSizesInTheSmallestWindow) {
    QQuickWindow& window = open();
    window.resize(940, 620);
    QCoreApplication::processEvents();
    EXPECT_EQ(desktoptests::item(window, "sidebar")->width(), 212);
    EXPECT_EQ(desktoptests::item(window, "paneTitleBar")->height(), 46);
    (void)desktoptests::capture(window, QStringLiteral("settings-smallest"));
}

// However the window is first made, on whichever pane, the summary follows the pane's title by the bar's
// spacing: neither a gap left by another title nor an overlap.
TEST_F(SettingsViewTest, ThePaneSummaryFollowsItsTitleWhicheverPaneTheWindowIsFirstMadeOn) {
    for (const Pane pane : {Pane::apps, Pane::general, Pane::assistants, Pane::connections}) {
        SCOPED_TRACE(std::string(pane.rawValue()));
        makeController();
        QQuickWindow& window = open(pane);
        (void)QQuickTest::qWaitForPolish(&window);
        const QQuickItem* title = desktoptests::item(window, "paneTitle");
        const QQuickItem* summary = desktoptests::item(window, "paneSummary");
        EXPECT_EQ(title->width(), title->implicitWidth());
        EXPECT_NEAR(summary->mapToScene({0, 0}).x() - title->mapToScene({title->implicitWidth(), 0}).x(),
                    10.0, 0.5);
        (void)desktoptests::capture(window, QStringLiteral("settings-first-on-") +
                                                QString::fromLatin1(pane.rawValue()));
    }
}

TEST_F(SettingsViewTest, ClickingARowShowsThatPaneUnderItsTitleAndTheArrowKeysMoveOn) {
    QQuickWindow& window = open();
    desktoptests::click(window, *desktoptests::item(window, "paneRow.connections"));
    ASSERT_TRUE(
        desktoptests::processEventsUntil([&] { return controller->model().section() == Pane::connections; }));
    const std::vector<std::string> shown = texts(window, QStringLiteral("settings-connections"));
    EXPECT_THAT(shown, Contains("How assistants reach Quorvel"));
    EXPECT_THAT(shown, Not(Contains("Keep Quorvel up to date")));

    // The sidebar has the keyboard after the click: Up moves to the pane above.
    QTest::keyClick(&window, Qt::Key_Up);
    EXPECT_EQ(controller->model().section(), Pane::assistants);
    QTest::keyClick(&window, Qt::Key_Down);
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(controller->model().section(), Pane::connections) << "nothing below the last pane";

    controller->show(Pane::apps);
    QCoreApplication::processEvents();
    EXPECT_THAT(texts(window, QStringLiteral("settings-apps")), Contains("3 of 10 switched on"));
}

// A row clicked with the mouse shows its pane and takes the keyboard without a ring; a key that moves in the
// sidebar, or Shift+Tab back into it, rings the shown pane's row.
TEST_F(SettingsViewTest, ASidebarRowClickedWithTheMouseKeepsNoKeyboardRing) {
    QQuickWindow& window = open();
    QQuickItem* sidebar = desktoptests::item(window, "paneList");
    const auto ringed = [&](Pane pane) {
        QQuickItem* row =
            desktoptests::item(window, QStringLiteral("paneRow.") + QString::fromLatin1(pane.rawValue()));
        return row->property("border").value<QObject*>()->property("width").toDouble() > 0;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        Pane shown;
        bool ring;
    };
    const Step steps[] = {
        {"a click on Apps", [&] { desktoptests::click(window, *desktoptests::item(window, "paneRow.apps")); },
         Pane::apps, false},
        {"Down", [&] { QTest::keyClick(&window, Qt::Key_Down); }, Pane::assistants, true},
        {"a click on General",
         [&] { desktoptests::click(window, *desktoptests::item(window, "paneRow.general")); }, Pane::general,
         false},
        {"Tab into the pane and Shift+Tab back",
         [&] {
             QTest::keyClick(&window, Qt::Key_Tab);
             QTest::keyClick(&window, Qt::Key_Backtab);
         },
         Pane::general, true},
        {"a click on the ringed row",
         [&] { desktoptests::click(window, *desktoptests::item(window, "paneRow.general")); }, Pane::general,
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_TRUE(
            desktoptests::processEventsUntil([&] { return controller->model().section() == step.shown; }));
        EXPECT_TRUE(sidebar->hasActiveFocus());
        EXPECT_EQ(ringed(step.shown), step.ring);
    }
    (void)desktoptests::capture(window, QStringLiteral("settings-sidebar-clicked"));
}

// Whichever pane it opens on, and whether or not that pane has a control that can take the keyboard (a build
// that cannot check has none on General), the window opens with the keyboard in the sidebar: Down moves at
// once, and so after the window was closed and shown again.
TEST_F(SettingsViewTest, TheWindowOpensWithTheKeyboardInTheSidebar) {
    struct Case {
        const char* what;
        bool canCheck;
        std::optional<Pane> opened;
        Pane below;
    };
    const Case cases[] = {
        {"General, in a build that can check", true, std::nullopt, Pane::apps},
        {"General, in a build that cannot check", false, std::nullopt, Pane::apps},
        {"Assistants, from the panel", true, Pane::assistants, Pane::connections},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeController();
        if (!c.canCheck) {
            controller->general().setUnavailableReason("This copy of Quorvel cannot check for updates.");
        }
        for (int shown = 0; shown < 2; ++shown) {
            QQuickWindow& window = open(c.opened ? c.opened : std::optional<Pane>(Pane::general));
            QQuickItem* sidebar = desktoptests::item(window, "paneList");
            ASSERT_TRUE(desktoptests::processEventsUntil([&] { return sidebar->hasActiveFocus(); }))
                << "shown " << shown + 1 << " times";
            QTest::keyClick(&window, Qt::Key_Down);
            EXPECT_EQ(controller->model().section(), c.below);
            // Closed: the next show starts in the sidebar again.
            window.close();
            QCoreApplication::processEvents();
        }
    }
}

TEST_F(SettingsViewTest, SpaceOnTheSwitchWritesTheFlagAndTheButtonChecks) {
    QQuickWindow& window = open();
    QQuickItem* toggle = desktoptests::item(window, "automaticUpdatesSwitch");
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(desktoptests::processEventsUntil([&] { return toggle->hasActiveFocus(); }))
        << "Tab from the sidebar enters the pane on its switch";
    QTest::keyClick(&window, Qt::Key_Space);
    ASSERT_TRUE(desktoptests::processEventsUntil(
        [&] { return defaults->objectForKey("update.automatic").has_value(); }));
    EXPECT_FALSE(defaults->boolForKey("update.automatic"));
    EXPECT_FALSE(controller->general().automaticUpdates());
    EXPECT_FALSE(toggle->property("checked").toBool());
    (void)desktoptests::capture(window, QStringLiteral("settings-general-off"));

    desktoptests::click(window, *desktoptests::item(window, "checkForUpdatesButton"));
    EXPECT_TRUE(desktoptests::processEventsUntil([&] { return checks == 1; }));
}

TEST_F(SettingsViewTest, InABuildThatCannotCheckTheSwitchAndTheButtonAreDisabledWithTheReasonAsTheSubtitle) {
    controller->general().setUnavailableReason("This copy of Quorvel cannot check for updates.");
    QQuickWindow& window = open();
    QQuickItem* toggle = desktoptests::item(window, "automaticUpdatesSwitch");
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_FALSE(toggle->isEnabled());
    const std::vector<std::string> shown = texts(window, QStringLiteral("settings-general-cannot-check"));
    // One sentence says why, once: nothing beside the button claims that the updater checks.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "This copy of Quorvel cannot check for updates."), 1);
    EXPECT_THAT(shown, Not(Contains("Checks for new versions in the background and tells you.")));
    EXPECT_THAT(shown, Not(Contains(std::string(GeneralPane::checkNote))));
    QTest::keyClick(&window, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_FALSE(defaults->objectForKey("update.automatic").has_value()) << "the stored choice is kept";
    // "Check for Updates…" cannot check either: it is disabled, and neither a click nor a key reaches it.
    QQuickItem* check = desktoptests::item(window, "checkForUpdatesButton");
    EXPECT_FALSE(check->isEnabled());
    desktoptests::click(window, *check);
    QTest::keyClick(&window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(checks, 0);
    EXPECT_FALSE(check->hasActiveFocus());

    // A build that can check shows the stored choice again.
    controller->general().setUnavailableReason(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_TRUE(check->isEnabled());
    desktoptests::click(window, *check);
    EXPECT_TRUE(desktoptests::processEventsUntil([&] { return checks == 1; }));
}

/// The names of the items Tab stops at, from the focus at hand round to it again (at most `limit` stops).
std::vector<std::string> tabStops(QQuickWindow& window, int limit = 40) {
    std::vector<std::string> stops;
    QQuickItem* first = nullptr;
    for (int press = 0; press < limit; ++press) {
        QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem* focused = window.activeFocusItem();
        if (focused == nullptr || focused == first) {
            break;
        }
        if (first == nullptr) {
            first = focused;
        }
        stops.push_back(focused->objectName().isEmpty() ? focused->metaObject()->className()
                                                        : focused->objectName().toStdString());
    }
    return stops;
}

// Tab goes from the General pane's controls to the sidebar and back into the pane, every stop in view with
// its ring whole; from the sidebar the arrow keys change the pane and Tab then enters the new pane.
TEST_F(SettingsViewTest, TabWalksTheGeneralPaneAndTheSidebarAndTheArrowsLeadIntoTheNextPane) {
    QQuickWindow& window = open();
    QQuickItem* toggle = desktoptests::item(window, "automaticUpdatesSwitch");
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(desktoptests::processEventsUntil([&] { return toggle->hasActiveFocus(); }));
    EXPECT_EQ(desktoptests::tabWalkFaults(window), std::vector<std::string>{});
    EXPECT_THAT(tabStops(window),
                UnorderedElementsAre("automaticUpdatesSwitch", "checkForUpdatesButton", "paneRow.general"))
        << "the sidebar is one stop, its shown pane's row";

    controller->show(Pane::apps);
    QQuickItem* sidebar = desktoptests::item(window, "paneList");
    sidebar->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Up);
    ASSERT_EQ(controller->model().section(), Pane::general);
    EXPECT_TRUE(sidebar->hasActiveFocus())
        << "the sidebar keeps the keyboard while the arrows change the pane";
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_TRUE(desktoptests::item(window, "automaticUpdatesSwitch")->hasActiveFocus())
        << "Tab enters the pane the arrows chose";
    QTest::keyClick(&window, Qt::Key_Backtab);
    EXPECT_TRUE(sidebar->hasActiveFocus()) << "Shift+Tab goes back to the sidebar";
}

} // namespace
} // namespace quorvel
