// The settings window laid out at the window's width, from the size a 1280 × 800 screen gives it down to the
// 640 × 400 points that screen has at scale 2 (run with QT_SCALE_FACTOR=2 for the pictures at that scale):
// every pane, page and sheet within the window, nothing scrolled sideways and no text cut, the same layout
// after a resize and back, and the sidebar down to its symbols in a narrow window.

#include "ConnectionsPaneFixture.h"
#include "DesktopTestSupport.h"
#include "PaneTestSupport.h"

#include "Platform/Desktop/ManualTimer.h"
#include "Platform/Desktop/RecordingAppActivation.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelApp/Updates/DefaultsConsentStore.h"
#include "QuorvelCore/Permissions/PermissionStatus.h"
#include "QuorvelDesktop/Onboarding/OnboardingFlowModel.h"
#include "QuorvelDesktop/Platform/QuickWindow.h"
#include "QuorvelDesktop/Settings/SettingsWindowController.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using ::testing::IsEmpty;
using Pane = StatusPanel::Pane;
using EndpointAuth = ConnectionsPane::EndpointAuth;

/// Where each visible text and named item of the window lies, in the order of the item tree: its name or
/// text, its corner in the window and its size.
std::vector<std::string> placesOf(QQuickWindow& window) {
    std::vector<std::string> places;
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!item->isVisible()) {
            return;
        }
        const bool text = item->inherits("QQuickText");
        if (text || !item->objectName().isEmpty()) {
            // From the item's parent: an item that turns (a spinner) stays where it is.
            const QPointF corner = item->parentItem()->mapToScene(item->position());
            places.push_back((text ? "\"" + item->property("text").toString().left(40).toStdString() + "\""
                                   : item->objectName().toStdString()) +
                             " at " + std::to_string(int(std::lround(corner.x()))) + "," +
                             std::to_string(int(std::lround(corner.y()))) + " " +
                             std::to_string(int(std::lround(item->width()))) + "x" +
                             std::to_string(int(std::lround(item->height()))));
        }
        for (QQuickItem* child : item->childItems()) {
            visit(child);
        }
    };
    visit(window.contentItem());
    return places;
}

/// The settings window over every pane's model: the apps' re-entry flow, the assistants (Cursor found), and
/// the Connections pane on the windowed endpoint behind a fake door.
class SettingsNarrowWindowTest : public desktoptests::ConnectionsPaneFixture {
public:
    SettingsNarrowWindowTest() { desktoptests::application(); }
    ~SettingsNarrowWindowTest() override {
        settings.reset();
        flow.reset();
        assistants.reset();
    }

    QQuickWindow& open(QSize size) {
        defaults->setBool("onboarding.completed", true);
        build();
        assistants = followingAssistants();
        flow = std::make_shared<OnboardingFlowModel>(OnboardingFlowModel::Parts{
            std::make_shared<DefaultsGrantStore>(defaults), defaults, assistants,
            [script = script](ManagedApp app) {
                return std::make_shared<desktoptests::ScriptedRequester>(script, app);
            },
            queue, background, timer, nullptr});
        SettingsWindowController::Parts parts;
        parts.panes.apps = flow.get();
        parts.panes.assistants = assistants.get();
        parts.panes.connections = model.get();
        parts.counting.appsOn = [this] { return std::int64_t(flow->selection().size()); };
        parts.counting.connected = [] { return std::int64_t{0}; };
        parts.consent = std::make_shared<DefaultsConsentStore>(defaults);
        parts.version = "0.1.0";
        settings = std::make_unique<SettingsWindowController>(
            std::move(parts), desktoptests::settingsWindowMaker(), activation, nullptr);
        settings->show(Pane::general);
        QQuickWindow& shown = *static_cast<QuickWindow&>(settings->window()).window();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
        shown.resize(size);
        settleAll(shown);
        return shown;
    }
    /// Runs the work and the queue the panes started, and lets the window lay out what changed.
    void settleAll(QQuickWindow& shown) {
        while (!background.pending.empty() || queue.pendingCount() != 0) {
            finishBackground();
        }
        QCoreApplication::processEvents();
        panetests::settle(shown);
    }
    // Reveals the token in the configuration shown, by keyboard, which brings the button into view.
    void revealTokenByKeyboard(QQuickWindow& shown) {
        desktoptests::item(shown, "revealToken")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&shown, Qt::Key_Space);
        settleAll(shown);
        ASSERT_TRUE(desktoptests::item(shown, "configuration")
                        ->property("fullText")
                        .toString()
                        .contains(QString::fromStdString(tokens().cached()->secret)));
    }
    void click(QQuickWindow& shown, const QString& name) {
        desktoptests::click(shown, *desktoptests::item(shown, name));
        settleAll(shown);
    }

    /// Drops the window and its models: the next `open` starts afresh.
    void closeAll() {
        settings.reset();
        flow.reset();
        assistants.reset();
        model.reset();
        endpoint.reset();
        queue.runAll();
        defaults = std::make_shared<platform::InMemoryUserDefaults>();
    }

    /// A pane or state of the window, and how it is reached from the one before it.
    struct Step {
        std::string name;
        std::function<void(QQuickWindow&)> go;
        /// It ends with a sheet open over the pane.
        bool sheet = false;
    };
    /// Each pane, an app's page and its permission card, an assistant's page, each way in with the local
    /// address off and on in every mode, the revealed token, the Add… sheet, the report of an assistant added
    /// with its configuration's token masked and revealed, and an assistant's page with the token revealed in
    /// its configuration, in this order.
    std::vector<Step> steps() {
        return {
            {"general", [](QQuickWindow&) {}},
            {"apps",
             [this](QQuickWindow& shown) {
                 settings->show(Pane::apps);
                 settleAll(shown);
                 // Once the grid's entrance has played.
                 QQuickItem* screen = desktoptests::item(shown, "flowScreen");
                 ASSERT_TRUE(desktoptests::processEventsUntil(
                     [screen] { return screen->opacity() == 1 && screen->x() == 0; }));
                 click(shown, "appRow_calendar");
             }},
            {"apps-pass",
             [this](QQuickWindow& shown) {
                 // Switched on, Calendar asks for its permission in the pane.
                 script->entry(ManagedApp::calendar) = {PermissionStatus::notDetermined,
                                                        PermissionStatus::granted};
                 flow->setAppEnabled("calendar", true);
                 settleAll(shown);
                 QQuickItem* screen = desktoptests::item(shown, "flowScreen");
                 ASSERT_TRUE(desktoptests::processEventsUntil(
                     [screen] { return screen->opacity() == 1 && screen->x() == 0; }));
             }},
            {"assistant-page",
             [this](QQuickWindow& shown) {
                 settings->show(Pane::assistants);
                 settleAll(shown);
                 click(shown, "assistantRow_cursor");
             }},
            {"connections-direct",
             [this](QQuickWindow& shown) {
                 settings->show(Pane::connections);
                 settleAll(shown);
             }},
            {"connections-local-off", [this](QQuickWindow& shown) { click(shown, "way.local"); }},
            {"connections-local-token",
             [this](QQuickWindow& shown) {
                 model->setLocalAddressEnabled(true);
                 model->add(Assistant::cursor);
                 settleAll(shown);
                 model->dismissSheet();
                 store(ConnectionName::other("Remote client with a long name of its own"),
                       CredentialKind::oauthToken);
                 settleAll(shown);
             }},
            {"connections-token-revealed",
             [this](QQuickWindow& shown) {
                 model->setTokenRevealed(true);
                 settleAll(shown);
             }},
            {"connections-local-approval",
             [this](QQuickWindow& shown) {
                 model->setAuth(EndpointAuth::approval);
                 settleAll(shown);
             }},
            {"connections-local-open",
             [this](QQuickWindow& shown) {
                 model->setAuth(EndpointAuth::open);
                 settleAll(shown);
             }},
            {"connections-adding",
             [this](QQuickWindow& shown) {
                 model->setAuth(EndpointAuth::token);
                 settleAll(shown);
                 model->startAdding();
                 settleAll(shown);
                 // Once it has opened: the sheet is the popup its content is shown in.
                 QQuickItem* shownIn = desktoptests::item(shown, "sheetScroll");
                 while (shownIn != nullptr && !shownIn->inherits("QQuickPopupItem")) {
                     shownIn = shownIn->parentItem();
                 }
                 ASSERT_NE(shownIn, nullptr);
                 QObject* sheet = shownIn->parent();
                 ASSERT_TRUE(desktoptests::processEventsUntil(
                     [sheet] { return sheet->property("opened").toBool(); }));
             },
             true},
            {"connections-added",
             [this](QQuickWindow& shown) {
                 model->dismissSheet();
                 settleAll(shown);
                 model->add(Assistant::vsCode);
                 settleAll(shown);
                 ASSERT_TRUE(desktoptests::processEventsUntil(
                     [&shown] { return desktoptests::item(shown, "revealToken")->isVisible(); }));
             },
             true},
            {"connections-added-token-revealed",
             [this](QQuickWindow& shown) { revealTokenByKeyboard(shown); }, true},
            {"assistant-page-token-revealed",
             [this](QQuickWindow& shown) {
                 model->dismissSheet();
                 settings->show(Pane::assistants);
                 settleAll(shown);
                 click(shown, "assistantRow_cursor");
                 ASSERT_TRUE(desktoptests::item(shown, "way_local")->property("checked").toBool());
                 revealTokenByKeyboard(shown);
                 (void)desktoptests::capture(shown,
                                             QStringLiteral("settings-assistant-page-token-reveal-%1x%2")
                                                 .arg(shown.width())
                                                 .arg(shown.height()));
                 // The page back at its top, where a resize leaves it.
                 QQuickItem* page = desktoptests::item(shown, "assistantPage");
                 while (page != nullptr && !page->inherits("QQuickFlickable")) {
                     page = page->parentItem();
                 }
                 ASSERT_NE(page, nullptr);
                 page->setProperty("contentY", 0);
                 settleAll(shown);
             }},
        };
    }

    std::shared_ptr<desktoptests::PermissionScript> script =
        std::make_shared<desktoptests::PermissionScript>();
    platform::ManualTimer timer;
    std::shared_ptr<AssistantsStepModel> assistants;
    std::shared_ptr<OnboardingFlowModel> flow;
    platform::RecordingAppActivation activation;
    std::unique_ptr<SettingsWindowController> settings;
};

// Each pane, an app's page and its permission card, an assistant's page, each way in with the local address
// off and on in every mode, the revealed token, the Add… sheet and the report of an assistant added: nothing
// runs past the window's sides or past what clips it, nothing scrolls sideways, at the smallest window a
// 1280 × 800 screen at scale 2 gives, at the narrowest window with the whole sidebar, and at the usual size.
TEST_F(SettingsNarrowWindowTest, EveryPaneAndSheetLiesWithinTheWindowAtEveryWidth) {
    for (const QSize size : {QSize(640, 400), QSize(800, 500), QSize(1040, 680)}) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        SCOPED_TRACE(at);
        QQuickWindow& shown = open(size);
        ASSERT_EQ(shown.size(), size);
        for (const Step& step : steps()) {
            SCOPED_TRACE(step.name);
            step.go(shown);
            EXPECT_THAT(desktoptests::sidewaysFaults(shown), IsEmpty());
            EXPECT_THAT(desktoptests::shortTextFaults(shown), IsEmpty());
            (void)desktoptests::capture(shown, QString::fromStdString("settings-" + step.name + "-" + at));
        }
        closeAll();
    }
}

// A window resized to another width and back lays every pane out again as it was: no text keeps a height
// from a width it had on the way, which would cut it or leave a gap and move what follows it.
TEST_F(SettingsNarrowWindowTest, AWindowResizedAndBackLaysEveryPaneOutAsItWas) {
    struct Trip {
        QSize from;
        QSize to;
    };
    for (const Trip trip :
         {Trip{{640, 400}, {1040, 680}}, Trip{{1040, 680}, {640, 400}}, Trip{{800, 500}, {640, 400}}}) {
        SCOPED_TRACE(std::to_string(trip.from.width()) + " by way of " + std::to_string(trip.to.width()));
        QQuickWindow& shown = open(trip.from);
        for (const Step& step : steps()) {
            SCOPED_TRACE(step.name);
            step.go(shown);
            const std::vector<std::string> before = placesOf(shown);
            shown.resize(trip.to);
            settleAll(shown);
            shown.resize(trip.from);
            settleAll(shown);
            if (step.sheet) {
                // A sheet scrolls all it shows once the window was too short for it, and keeps to that in a
                // taller window; it stands in the middle of the pane, within the window.
                QQuickItem* sheet = desktoptests::item(shown, "sheetScroll");
                while (sheet != nullptr && !sheet->inherits("QQuickPopupItem")) {
                    sheet = sheet->parentItem();
                }
                ASSERT_NE(sheet, nullptr);
                const QRectF pane =
                    desktoptests::item(shown, "paneLoader")
                        ->mapRectToScene(QRectF(0, 0, desktoptests::item(shown, "paneLoader")->width(),
                                                desktoptests::item(shown, "paneLoader")->height()));
                const QRectF box = sheet->mapRectToScene(QRectF(0, 0, sheet->width(), sheet->height()));
                EXPECT_NEAR(box.center().x(), pane.center().x(), 1);
                EXPECT_GE(box.top(), 0);
                EXPECT_LE(box.bottom(), shown.height());
                continue;
            }
            const std::vector<std::string> after = placesOf(shown);
            ASSERT_EQ(after.size(), before.size());
            std::vector<std::string> moved;
            for (std::size_t at = 0; at < before.size(); ++at) {
                if (after[at] != before[at]) {
                    moved.push_back(before[at] + " is now " + after[at]);
                }
            }
            EXPECT_THAT(moved, IsEmpty());
        }
        closeAll();
    }
}

// The Assistants list keeps at least three whole rows in view at every size, down to a 1280 × 800 screen at
// scale 2. The copy footer stands under the list while that leaves it the room; in a shorter pane it comes
// after the last row and scrolls with the list, whole once the list is scrolled to its end, and the keyboard,
// which reaches it after the chosen row's page, brings it into view.
TEST_F(SettingsNarrowWindowTest, TheAssistantsListKeepsSeveralWholeRowsAndItsFooterScrollsInAShortPane) {
    struct Case {
        QSize size;
        bool footerScrolls;
    };
    for (const Case& c : {Case{{640, 400}, true}, Case{{800, 500}, true}, Case{{940, 620}, false},
                          Case{{1040, 680}, false}}) {
        const std::string at = std::to_string(c.size.width()) + "x" + std::to_string(c.size.height());
        SCOPED_TRACE(at);
        QQuickWindow& shown = open(c.size);
        settings->show(Pane::assistants);
        settleAll(shown);
        click(shown, "assistantRow_cursor");
        QQuickItem* scroll = desktoptests::item(shown, "paneListScroll");
        const auto box = [](QQuickItem* item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        const auto wholeRows = [&] {
            const QRectF list = box(scroll);
            std::vector<QQuickItem*> whole;
            const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
                if (!item->isVisible()) {
                    return;
                }
                if (item->objectName().startsWith("assistantRow_")) {
                    if (list.contains(box(item))) {
                        whole.push_back(item);
                    }
                    return;
                }
                for (QQuickItem* child : item->childItems()) {
                    visit(child);
                }
            };
            visit(scroll);
            return whole;
        };
        EXPECT_GE(wholeRows().size(), 3u) << "the list is " << scroll->height() << " high";
        QQuickItem* footer = desktoptests::item(shown, "paneListFooter");
        QQuickItem* copy = desktoptests::item(shown, "copyElse");
        const QRectF list = box(scroll);
        (void)desktoptests::capture(shown, QString::fromStdString("settings-assistants-list-" + at));
        if (!c.footerScrolls) {
            EXPECT_GE(box(footer).top(), list.bottom()) << "under the list, not in it";
            EXPECT_LE(box(footer).bottom(), shown.height());
            closeAll();
            continue;
        }
        EXPECT_FALSE(list.contains(box(copy))) << "after the rows, out of sight at first";

        // From the chosen row, Tab goes through its page to the footer, which the list brings into view.
        QQuickItem* row = desktoptests::item(shown, "assistantRow_cursor");
        QQuickItem* page = desktoptests::item(shown, "assistantPage");
        row->forceActiveFocus(Qt::TabFocusReason);
        for (int press = 0; press < 20 && shown.activeFocusItem() != copy; ++press) {
            QTest::keyClick(&shown, Qt::Key_Tab);
            settleAll(shown);
            if (shown.activeFocusItem() != copy) {
                EXPECT_TRUE(page->isAncestorOf(shown.activeFocusItem())) << "after Tab " << press + 1;
            }
        }
        ASSERT_EQ(shown.activeFocusItem(), copy);
        EXPECT_TRUE(list.contains(box(footer))) << "the footer whole, inside the list";
        const std::vector<QQuickItem*> rows = wholeRows();
        ASSERT_FALSE(rows.empty());
        EXPECT_GE(box(footer).top(), box(rows.back()).bottom()) << "after the last row";
        (void)desktoptests::capture(shown, QString::fromStdString("settings-assistants-list-end-" + at));

        // The wheel scrolls it away with the rows, and back.
        scroll->setProperty("contentY", 0);
        settleAll(shown);
        EXPECT_FALSE(list.intersects(box(footer)));
        closeAll();
    }
}

// Narrower than a sidebar and a pane's list and page need, the sidebar keeps its symbols: each row's name
// (and count) in its tooltip and, with the pane's summary, in its accessible name; the version in the mark's
// tooltip. From the narrowest window with room for them on, the names, counts and version show, and the list
// beside a page keeps its usual width once the page has its room.
TEST_F(SettingsNarrowWindowTest, ANarrowWindowsSidebarShowsItsSymbolsAndNamesThemInTooltips) {
    QQuickWindow& shown = open({640, 400});
    QQuickItem* sidebar = desktoptests::item(shown, "sidebar");
    EXPECT_EQ(sidebar->width(), 48);
    EXPECT_FALSE(desktoptests::item(shown, "versionLine")->isVisible());
    EXPECT_FALSE(desktoptests::item(shown, "paneCount.apps")->isVisible());
    QQuickItem* row = desktoptests::item(shown, "paneRow.apps");
    EXPECT_EQ(panetests::accessible(row)->property("name").toString(), "Apps. None switched on");
    // The tooltips are popups of the row and the mark.
    QObject* tip = row->findChild<QObject*>("paneTip.apps");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("text").toString(), "Apps (0/10)");
    QObject* generalTip =
        desktoptests::item(shown, "paneRow.general")->findChild<QObject*>("paneTip.general");
    ASSERT_NE(generalTip, nullptr);
    EXPECT_EQ(generalTip->property("text").toString(), "General");
    QObject* versionTip = desktoptests::item(shown, "sidebarMark")->findChild<QObject*>("versionTip");
    ASSERT_NE(versionTip, nullptr);
    EXPECT_EQ(versionTip->property("text").toString(), "Version 0.1.0");
    // The pointer resting on a row shows its tooltip.
    QTest::mouseMove(&shown, row->mapToScene({row->width() / 2, row->height() / 2}).toPoint());
    EXPECT_TRUE(desktoptests::processEventsUntil([tip] { return tip->property("opened").toBool(); }));
    (void)desktoptests::capture(shown, "settings-narrow-sidebar-tip");
    // A click on a symbol chooses its pane.
    click(shown, "paneRow.connections");
    EXPECT_EQ(settings->model().sectionName(), QStringLiteral("connections"));

    struct Case {
        QSize size;
        qreal sidebar;
        qreal list;
    };
    for (const Case& c :
         {Case{{640, 400}, 48, 220}, Case{{799, 500}, 48, 300}, Case{{800, 500}, 212, 220},
          Case{{900, 600}, 212, 266}, Case{{940, 620}, 212, 300}, Case{{1040, 680}, 212, 300}}) {
        SCOPED_TRACE(std::to_string(c.size.width()));
        shown.resize(c.size);
        settleAll(shown);
        EXPECT_EQ(sidebar->width(), c.sidebar);
        EXPECT_EQ(desktoptests::item(shown, "paneListColumn")->width(), c.list);
        EXPECT_EQ(desktoptests::item(shown, "versionLine")->isVisible(), c.sidebar > 48);
        EXPECT_EQ(desktoptests::item(shown, "paneTitle")->mapToScene({0, 0}).x(), c.sidebar + 1 + 22);
    }
}

} // namespace
} // namespace quorvel
