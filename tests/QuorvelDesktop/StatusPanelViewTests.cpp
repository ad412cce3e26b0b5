// The status panel's QML on the offscreen platform, over a real model on fakes.

#include "DesktopFakes.h"
#include "DesktopTestSupport.h"

#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelModel.h"

#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace quorvel {
namespace {

using desktoptests::session;
using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

// Converts to std::string so that the matchers can compare with plain literals and print readable
// text when they fail.
std::vector<std::string> strings(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& text : list) {
        out.push_back(text.toStdString());
    }
    return out;
}

class StatusPanelViewTest : public ::testing::Test {
protected:
    StatusPanelViewTest() {
        // Qt Quick needs an application object before a window can be made, so this comes first.
        desktoptests::application();
        // Both suppliers read fixture fields at the time of each call, so a test can change `live`
        // or `onboardingDone` after construction without building a new model.
        model = std::make_unique<StatusPanelModel>(
            defaults, answers, assistants, [this] { return live; },
            [this]() -> std::shared_ptr<AppsSwitching> { return onboardingDone ? apps : nullptr; });
        model->setCallbacks({
            [this](StatusPanel::Pane pane) {
                calls.push_back("openSettings:" + std::string(pane.rawValue()));
            },
            [this](ManagedApp app) { calls.push_back("openAppPage:" + std::string(app.rawValue())); },
            [this](Assistant a) { calls.push_back("openAssistantPage:" + std::string(a.rawValue())); },
            [this] { calls.push_back("openOnboarding"); },
            [this] { calls.push_back("quit"); },
        });
        // Here dismissing is just recorded. The window stays open after an action that would close
        // the panel, which lets one test press several controls in turn.
        model->setDismiss([this] { calls.push_back("dismiss"); });
    }

    /// Refreshes the model as the panel's opening does, then shows the panel.
    QQuickWindow& open() {
        // Seed the stored switches, sessions and answers before calling open(), because this
        // copies them into the model.
        model->willOpen();
        // Each call replaces the previous window, so item pointers taken from an earlier window
        // must not be used after it. The model stays the same, and its screen carries over.
        window = desktoptests::showWindow(QStringLiteral("StatusPanelWindow.qml"),
                                          {{QStringLiteral("panelModel"), QVariant::fromValue(model.get())}});
        return *window;
    }
    // Captures the window under the given name and returns the texts found in it; call it after
    // open(), as it uses the current window.
    std::vector<std::string> texts(const QString& name) {
        return strings(desktoptests::capture(*window, name).texts);
    }
    void grant(ManagedApp app) { defaults->setBool(DefaultsGrantStore::key(app), true); }

    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<desktoptests::FakeAnswerCounter> answers =
        std::make_shared<desktoptests::FakeAnswerCounter>();
    std::shared_ptr<desktoptests::FakeAssistantsSource> assistants =
        std::make_shared<desktoptests::FakeAssistantsSource>();
    std::shared_ptr<desktoptests::FakeAppsSwitching> apps =
        std::make_shared<desktoptests::FakeAppsSwitching>(defaults);
    bool onboardingDone = true;
    std::vector<Session> live;
    std::vector<std::string> calls;
    std::unique_ptr<StatusPanelModel> model;
    // Declared after the model so that it is destroyed first: the QML holds a plain pointer to the
    // model.
    std::unique_ptr<QQuickWindow> window;
};

// The state to seed and the texts expected from it, beyond those that the home screen shows in
// each state.
struct HomeCase {
    std::string name;
    std::vector<ManagedApp> on;
    std::vector<Session> sessions;
    std::int64_t answers;
    std::vector<std::string> shown;
};

void PrintTo(const HomeCase& c, std::ostream* out) {
    *out << c.name;
}

class StatusPanelHome : public StatusPanelViewTest, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(StatusPanelHome, TheHomeScreenSummarisesAppsAndAssistantsUnderTheHeader) {
    // All seeding happens before open(), which is when the model reads the stored switches,
    // sessions and answers.
    for (const ManagedApp app : GetParam().on) {
        grant(app);
    }
    live = GetParam().sessions;
    answers->value = GetParam().answers;
    open();
    const std::vector<std::string> shown = texts(QString::fromStdString("home-" + GetParam().name));
    // The matcher ignores order and extra texts, so these are the fixed parts of the screen and
    // the next check adds the ones that depend on the case.
    EXPECT_THAT(shown, IsSupersetOf({"Quorvel", "Apps", "Assistants", "Settings", "Quit"}));
    EXPECT_THAT(shown, IsSupersetOf(GetParam().shown));
    EXPECT_EQ(window->width(), 352);
    EXPECT_TRUE(desktoptests::item(*window, "headerMark")->isVisible());
    // The mark and the back button exclude each other: home shows the mark, since there is nowhere
    // to go back to.
    EXPECT_FALSE(desktoptests::item(*window, "backButton")->isVisible());
}

// The three states cover the changes of wording: nothing on reads "None switched on", three read
// "3 of 10", and all ten read "All 10" instead of "10 of 10". The last case also counts a session
// without a client name as connected.
INSTANTIATE_TEST_SUITE_P(
    States, StatusPanelHome,
    ::testing::Values(HomeCase{"Fresh",
                               {},
                               {},
                               0,
                               {"Waiting for a first answer", "None switched on",
                                "None found on this computer yet"}},
                      HomeCase{"Serving",
                               {ManagedApp::calendar, ManagedApp::notes, ManagedApp::weather},
                               {session(3, "claude-code")},
                               4,
                               {"27 tools", "3 of 10 switched on", "1 connected now"}},
                      HomeCase{"AllOn",
                               {ManagedApp::calendar, ManagedApp::reminders, ManagedApp::contacts,
                                ManagedApp::mail, ManagedApp::notes, ManagedApp::messages, ManagedApp::maps,
                                ManagedApp::weather, ManagedApp::location, ManagedApp::shortcuts},
                               {session(1, std::nullopt), session(2, "zed")},
                               1,
                               {"All 10 switched on", "2 connected now"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(StatusPanelViewTest, WithNoAssistantTheAssistantsScreenSaysSoAndOffersOnlyOtherAssistants) {
    open();
    model->showScreen(QStringLiteral("assistants"));
    const std::vector<std::string> shown = texts("assistants-empty");
    EXPECT_THAT(shown, IsSupersetOf({"Assistants", "No AI assistant found on this computer yet.",
                                     "Other assistants\u2026"}));
    // The Connections link depends on an HTTP session, and here there is no session at all.
    EXPECT_THAT(shown, Not(Contains("Connections\u2026")));
    desktoptests::click(*window, *desktoptests::item(*window, "otherAssistantsLink"));
    EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "openSettings:assistants"}));
}

TEST_F(StatusPanelViewTest, ConnectionsIsOfferedOnlyWhileAnHTTPSessionIsLive) {
    live = {session(1, "cursor-vscode"), session(2, "Home Assistant")};
    open();
    model->showScreen(QStringLiteral("assistants"));
    std::vector<std::string> shown = texts("assistants-socket");
    // "cursor-vscode" is recognised and shown as Cursor, while a name that matches no known
    // assistant is wrapped as unknown.
    EXPECT_THAT(shown, IsSupersetOf({"Cursor", "Unknown assistant (Home Assistant)", "Connected"}));
    EXPECT_THAT(shown, Not(Contains("Connections\u2026")));
    EXPECT_THAT(shown, Not(Contains("over HTTP")));

    // Replaces the sessions while the panel is open, without another willOpen(), so the new link
    // and the HTTP note must come from the view following the model.
    model->setSessions({session(1, "cursor-vscode"), session(2, "Home Assistant", true)});
    shown = texts("assistants-http");
    EXPECT_THAT(shown, IsSupersetOf({"Other assistants\u2026", "Connections\u2026", "over HTTP"}));
    desktoptests::click(*window, *desktoptests::item(*window, "connectionsLink"));
    EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "openSettings:connections"}));
}

TEST_F(StatusPanelViewTest, TheLeftArrowGoesBackHomeFromAScreenAndDoesNothingAtHome) {
    open();
    // Pressed at home first, to show that the key is harmless where there is no way back.
    QTest::keyClick(window.get(), Qt::Key_Left);
    EXPECT_EQ(model->routeName(), "home");
    desktoptests::click(*window, *desktoptests::item(*window, "appsRow"));
    EXPECT_EQ(model->routeName(), "apps");
    EXPECT_TRUE(desktoptests::item(*window, "backButton")->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Left);
    EXPECT_EQ(model->routeName(), "home");
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Exactly one entry, so neither the arrow keys nor the click on the row closed the panel or
    // opened anything.
    EXPECT_EQ(calls, std::vector<std::string>{"dismiss"});
    EXPECT_TRUE(calls.size() == 1);
}

TEST_F(StatusPanelViewTest, TheAppsScreenListsEveryAppWithItsToolsAndWarnsOnlyWhereAttentionIsNeeded) {
    grant(ManagedApp::calendar);
    grant(ManagedApp::mail);
    // Contacts is refused but switched off, so in the loop below just Calendar may show the
    // warning.
    apps->refusedApps = {ManagedApp::calendar, ManagedApp::contacts};
    open();
    model->showScreen(QStringLiteral("apps"));
    const std::vector<std::string> shown = texts("apps");
    EXPECT_THAT(shown,
                IsSupersetOf({"Apps", "Calendar", "4 tools", "Reminders", "Contacts", "1 tool", "Mail",
                              "6 tools", "Notes", "Messages", "Maps", "Weather", "Location", "Shortcuts"}));
    for (const ManagedApp app : ManagedApp::allCases()) {
        // Built from pointer and length, so it does not depend on a terminating zero after the
        // name.
        const QString name = QString::fromUtf8(app.rawValue().data(), app.rawValue().size());
        // Each app is checked both ways: the mark must show on Calendar and must be hidden on the
        // other rows.
        EXPECT_EQ(desktoptests::item(*window, "attention_" + name)->isVisible(), app == ManagedApp::calendar)
            << name.toStdString();
        EXPECT_EQ(desktoptests::item(*window, "switch_" + name)->property("checked").toBool(),
                  app == ManagedApp::calendar || app == ManagedApp::mail)
            << name.toStdString();
    }
}

TEST_F(StatusPanelViewTest, AFlippedSwitchOnlyAsksAndShowsWhatTheModelSays) {
    onboardingDone = false;
    open();
    model->showScreen(QStringLiteral("apps"));
    desktoptests::capture(*window, "apps-before-onboarding");
    // The same item is clicked twice, before and after onboarding; that works because no second
    // window is opened in between.
    QQuickItem* mail = desktoptests::item(*window, "switch_mail");
    desktoptests::click(*window, *mail);
    EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "openOnboarding"}));
    // Gives the view a chance to fall back to the model's value, as the click alone could have
    // flipped the control.
    QCoreApplication::processEvents();
    EXPECT_FALSE(mail->property("checked").toBool()) << "the model kept the app off, so the switch stays off";

    // Takes effect without a new model or window, since the supplier reads the flag on each call.
    onboardingDone = true;
    calls.clear();
    desktoptests::click(*window, *mail);
    QCoreApplication::processEvents();
    EXPECT_TRUE(mail->property("checked").toBool()) << "on at once while the apps model works";
    // The grant is already stored although finishAll() has not run, so the view's switch and the
    // store agree while the work is still pending.
    EXPECT_TRUE(defaults->boolForKey(DefaultsGrantStore::key(ManagedApp::mail)));
    EXPECT_TRUE(calls.empty());
}

TEST_F(StatusPanelViewTest, AppAndFooterButtonsCloseThePanelBeforeTheyOpenAnything) {
    open();
    desktoptests::click(*window, *desktoptests::item(*window, "footer_settings"));
    model->showScreen(QStringLiteral("apps"));
    // Lets the Apps screen come up before the click, which needs the button in its place.
    QCoreApplication::processEvents();
    desktoptests::click(*window, *desktoptests::item(*window, "appButton_weather"));
    desktoptests::click(*window, *desktoptests::item(*window, "footer_quit"));
    // Three pairs in one list: each button records its own `dismiss` directly before the thing it
    // opens.
    EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "openSettings:general", "dismiss",
                                               "openAppPage:weather", "dismiss", "quit"}));
}

TEST_F(StatusPanelViewTest, CtrlCommaOpensSettingsOnGeneralAndCtrlQQuitsBothClosingThePanelFirst) {
    open();
    // Sent to the window and not to a control, so the shortcut must work wherever the keyboard
    // focus is.
    QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "openSettings:general"}));
    // Cleared so that the second shortcut is judged by its own calls.
    calls.clear();
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "quit"}));
}

TEST_F(StatusPanelViewTest, AKnownAssistantsRowOffersWhatItsStateAllows) {
    // One assistant for each kind of row: Claude Desktop is found but not set up, Cursor is set up
    // and can be opened, and Zed is set up but cannot be opened.
    assistants->found = {Assistant::claudeDesktop, Assistant::cursor, Assistant::zed};
    assistants->marked = {Assistant::cursor, Assistant::zed};
    assistants->openable = {Assistant::cursor};
    open();
    model->showScreen(QStringLiteral("assistants"));
    const std::vector<std::string> shown = texts("assistants-installed");
    EXPECT_THAT(shown, IsSupersetOf({"Claude Desktop", "Set up", "Cursor", "Open", "Zed"}));
    // Just one row still needs setting up, so the name finds a single button.
    desktoptests::click(*window, *desktoptests::item(*window, "setUpButton"));
    EXPECT_TRUE(calls.empty()) << "setting up keeps the panel open";
    const std::vector<std::string> after = texts("assistants-set-up");
    EXPECT_THAT(after, Contains("Quorvel is set up in Claude Desktop."));
}

/// Every visible text of the window with its type size, family and whether it is semibold.
struct Type {
    std::string text;
    int pixelSize;
    std::string family;
    bool semibold;
};

// Walks the tree of visual children and adds to `types` in drawing-tree order, so earlier texts
// come first.
void collectTypes(QQuickItem* item, std::vector<Type>& types) {
    // A hidden item hides its children as well, so the whole branch can be left out.
    if (!item->isVisible()) {
        return;
    }
    // Matches by prefix because a text element extended in QML reports a longer class name that
    // starts the same way. The font is then read as a property, as the class itself is private to
    // Qt.
    if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("QQuickText"))) {
        const QFont font = item->property("font").value<QFont>();
        // A font sized in points reports a pixel size of -1, so such a text would also fail the
        // check against the allowed sizes.
        types.push_back({item->property("text").toString().toStdString(), font.pixelSize(),
                         font.family().toStdString(), font.weight() == QFont::DemiBold});
    }
    for (QQuickItem* child : item->childItems()) {
        collectTypes(child, types);
    }
}

TEST_F(StatusPanelViewTest, EveryTextIsDejaVuSansInOneOfTheTypeSizes) {
    // This state brings up as many kinds of text as it can: a warning mark, a session over HTTP,
    // rows with Set up and Open, and the sentence after a setup.
    assistants->found = {Assistant::claudeDesktop, Assistant::cursor};
    assistants->marked = {Assistant::cursor};
    assistants->openable = {Assistant::cursor};
    live = {session(4, "Home Assistant", true)};
    answers->value = 1;
    grant(ManagedApp::calendar);
    apps->refusedApps = {ManagedApp::calendar};
    open();
    model->setUpAssistant(QStringLiteral("claude-desktop"));
    // Large title, title, title 3, headline and body, callout, captions.
    const std::set<int> sizes = {26, 22, 15, 13, 12, 10};
    for (const QString& screen :
         {QStringLiteral("home"), QStringLiteral("apps"), QStringLiteral("assistants")}) {
        model->showScreen(screen);
        QCoreApplication::processEvents();
        std::vector<Type> types;
        collectTypes(window->contentItem(), types);
        // Without this, an empty list would let the loop below pass without checking a single
        // text.
        ASSERT_FALSE(types.empty());
        for (const Type& type : types) {
            EXPECT_TRUE(sizes.contains(type.pixelSize))
                << screen.toStdString() << ": \"" << type.text << "\" at " << type.pixelSize;
            EXPECT_EQ(type.family, "DejaVu Sans") << type.text;
        }
        // Takes the first text with the title's wording, and stops the test before the iterator is
        // used if there is none.
        const auto title = std::find_if(types.begin(), types.end(), [&](const Type& type) {
            return type.text == (screen == "home" ? "Quorvel" : screen == "apps" ? "Apps" : "Assistants");
        });
        ASSERT_NE(title, types.end());
        EXPECT_EQ(title->pixelSize, 13) << "the title is a headline";
        EXPECT_TRUE(title->semibold);
    }
}

/// The objectNames of the controls that Tab visits from the panel's start, once round.
std::vector<std::string> tabOrder(QQuickWindow& window) {
    std::vector<std::string> visited;
    // Ends once focus returns to the first control. The cap of 60 presses keeps a broken focus
    // chain from looping for ever; the longest expected round here is 23 stops.
    for (int press = 0; press < 60; ++press) {
        QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem* focused = window.activeFocusItem();
        // An empty name stands both for no focus and for a control without an objectName; the push
        // below tells them apart.
        const std::string name = focused != nullptr ? focused->objectName().toStdString() : "";
        if (!visited.empty() && name == visited.front()) {
            break;
        }
        // An unnamed control is recorded by its class name, so that a failed comparison hints at
        // which control is in the way. The round is recognised by name, so the first stop needs
        // one for the walk to end early.
        visited.push_back(name.empty() && focused != nullptr ? focused->metaObject()->className() : name);
    }
    return visited;
}

// A screen and the complete list of stops that Tab makes on it, in order.
struct TabCase {
    std::string name;
    QString screen;
    std::vector<std::string> controls;
};

void PrintTo(const TabCase& c, std::ostream* out) {
    *out << c.name;
}

class StatusPanelKeyboard : public StatusPanelViewTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(StatusPanelKeyboard, TabReachesEveryControlOfTheScreenInOrderAndSpacePressesIt) {
    assistants->found = {Assistant::claudeDesktop, Assistant::cursor};
    assistants->marked = {Assistant::cursor};
    assistants->openable = {Assistant::cursor};
    // The HTTP session brings up the Connections link, so that it is part of the tab order as
    // well.
    live = {session(4, "Home Assistant", true)};
    open();
    model->showScreen(GetParam().screen);
    QCoreApplication::processEvents();
    const std::vector<std::string> order = tabOrder(*window);
    // An exact comparison: a control that Tab skips, an extra stop and a changed order each fail.
    EXPECT_EQ(order, GetParam().controls);

    // Space on the focused Settings button presses it, as a click would.
    const auto onSettings = [&] {
        return window->activeFocusItem() != nullptr &&
               window->activeFocusItem()->objectName() == QLatin1String("footer_settings");
    };
    // The walk above left the focus back at the start, so Tab goes on from there to the Settings
    // button.
    for (int press = 0; press < 60 && !onSettings(); ++press) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
    }
    ASSERT_TRUE(onSettings());
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "openSettings:general"}));
}

TEST_F(StatusPanelViewTest, TheAppsListScrollsEachRowTheKeyboardReachesFullyIntoView) {
    open();
    model->showScreen("apps");
    QCoreApplication::processEvents();
    QQuickItem* scroll = desktoptests::item(*window, "appsScreen");
    // If the list fitted, nothing would need to scroll and the checks below would pass without
    // meaning anything.
    ASSERT_GT(scroll->property("contentHeight").toReal(), scroll->height()) << "ten apps are more than fit";
    // The last switch is reached by scrolling down. Tab then passes the footer and comes round to
    // the first app's button, which forces the list to scroll back up.
    for (const std::string last : {"switch_shortcuts", "appButton_calendar"}) {
        SCOPED_TRACE(last);
        const auto onIt = [&] {
            return window->activeFocusItem() != nullptr &&
                   window->activeFocusItem()->objectName().toStdString() == last;
        };
        for (int press = 0; press < 40 && !onIt(); ++press) {
            QTest::keyClick(window.get(), Qt::Key_Tab);
        }
        ASSERT_TRUE(onIt());
        QCoreApplication::processEvents();
        QQuickItem* focused = window->activeFocusItem();
        // Mapped into the coordinates of the visible area: a top of at least 0 and a bottom no
        // lower than its height mean that no part is cut off.
        const QRectF shown =
            focused->mapRectToItem(scroll, QRectF(0, 0, focused->width(), focused->height()));
        EXPECT_GE(shown.top(), 0);
        EXPECT_LE(shown.bottom(), scroll->height());
    }
    (void)desktoptests::capture(*window, "panel-apps-scrolled");
}

TEST_F(StatusPanelViewTest, ReturnOnAFocusedHomeRowOpensItsScreenAsSpaceDoes) {
    // Qt reports the main key as Return and the one on the keypad as Enter, so a view that handles
    // just one of them would fail here.
    for (const auto& [row, key, route] : std::vector<std::tuple<std::string, Qt::Key, std::string>>{
             {"appsRow", Qt::Key_Return, "apps"},
             {"assistantsRow", Qt::Key_Return, "assistants"},
             {"appsRow", Qt::Key_Enter, "apps"},
             {"assistantsRow", Qt::Key_Space, "assistants"}}) {
        SCOPED_TRACE(row);
        // A fresh window for each case, so the focus starts from the beginning and not from the
        // row used before.
        open();
        const auto onRow = [&] {
            return window->activeFocusItem() != nullptr &&
                   window->activeFocusItem()->objectName().toStdString() == row;
        };
        for (int press = 0; press < 10 && !onRow(); ++press) {
            QTest::keyClick(window.get(), Qt::Key_Tab);
        }
        ASSERT_TRUE(onRow());
        QTest::keyClick(window.get(), key);
        EXPECT_EQ(model->routeName().toStdString(), route);
        // The model outlives the window, so without this the next window would open on the screen
        // just reached and have no home rows.
        model->showScreen("home");
    }
}

TEST_F(StatusPanelViewTest, ReturnAndEnterOnAFocusedAppOrAssistantRowOpenItsPageAsSpaceDoes) {
    assistants->found = {Assistant::cursor};
    assistants->marked = {Assistant::cursor};
    // The screen to show, the row to focus, the key to press and the call that should be recorded.
    struct Case {
        const char* screen;
        const char* row;
        Qt::Key key;
        const char* opened;
    };
    const Case cases[] = {
        {"apps", "appButton_calendar", Qt::Key_Return, "openAppPage:calendar"},
        {"apps", "appButton_mail", Qt::Key_Enter, "openAppPage:mail"},
        {"apps", "appButton_notes", Qt::Key_Space, "openAppPage:notes"},
        {"assistants", "assistantButton_cursor", Qt::Key_Return, "openAssistantPage:cursor"},
        {"assistants", "assistantButton_cursor", Qt::Key_Enter, "openAssistantPage:cursor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + QTest::toString(c.key));
        // Each case looks for its own entry, and a leftover from the case before could satisfy the
        // second Cursor case wrongly.
        calls.clear();
        open();
        model->showScreen(QString::fromLatin1(c.screen));
        QCoreApplication::processEvents();
        const auto onRow = [&] {
            return window->activeFocusItem() != nullptr && window->activeFocusItem()->objectName() == c.row;
        };
        for (int press = 0; press < 30 && !onRow(); ++press) {
            QTest::keyClick(window.get(), Qt::Key_Tab);
        }
        ASSERT_TRUE(onRow());
        QTest::keyClick(window.get(), c.key);
        // Looks just for the page that was opened; that closing comes first is checked by the
        // click test.
        EXPECT_THAT(calls, Contains(c.opened));
    }
}

/// Tabs from the panel's start until the control named `name` has the keyboard; whether it got there.
bool tabToControl(QQuickWindow& window, const std::string& name) {
    // Looks before each press, so a control that already has the focus is accepted without moving.
    // The limit of 40 presses turns an unreachable control into false and not an endless loop.
    for (int press = 0; press < 40; ++press) {
        if (window.activeFocusItem() != nullptr &&
            window.activeFocusItem()->objectName().toStdString() == name) {
            return true;
        }
        QTest::keyClick(&window, Qt::Key_Tab);
    }
    return false;
}

// Return and Enter press every kind of button of the panel that Space presses: the back chevron, a row's
// small buttons, the links and the footer.
TEST_F(StatusPanelViewTest, ReturnAndEnterPressTheFocusedButtonOfEachScreenAsSpaceDoes) {
    assistants->found = {Assistant::claudeDesktop, Assistant::cursor};
    assistants->marked = {Assistant::cursor};
    assistants->openable = {Assistant::cursor};
    live = {session(4, "Home Assistant", true)};
    struct Case {
        const char* screen;
        const char* control;
        Qt::Key key;
        // What the model was asked, and the screen shown after.
        std::vector<std::string> calls;
        std::string route;
        // Setting up and opening an assistant go to the assistants source and not through the
        // callbacks, so they are compared separately.
        std::vector<Assistant> setUps;
        std::vector<Assistant> opened;
    };
    // The back button records no calls and ends at home. Set up also records none, as it keeps the
    // panel open, whereas Open dismisses first. The other cases keep their screen because
    // dismissing is just recorded here and does not reset the model.
    const Case cases[] = {
        {"apps", "backButton", Qt::Key_Return, {}, "home", {}, {}},
        {"assistants", "backButton", Qt::Key_Enter, {}, "home", {}, {}},
        {"assistants", "setUpButton", Qt::Key_Return, {}, "assistants", {Assistant::claudeDesktop}, {}},
        {"assistants", "openButton", Qt::Key_Enter, {"dismiss"}, "assistants", {}, {Assistant::cursor}},
        {"assistants",
         "otherAssistantsLink",
         Qt::Key_Return,
         {"dismiss", "openSettings:assistants"},
         "assistants",
         {},
         {}},
        {"assistants",
         "connectionsLink",
         Qt::Key_Enter,
         {"dismiss", "openSettings:connections"},
         "assistants",
         {},
         {}},
        {"home", "footer_settings", Qt::Key_Return, {"dismiss", "openSettings:general"}, "home", {}, {}},
        {"home", "footer_quit", Qt::Key_Enter, {"dismiss", "quit"}, "home", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + QTest::toString(c.key));
        calls.clear();
        // The fake is shared between the cases and collects its requests, so both lists start
        // empty for each one.
        assistants->setUps.clear();
        assistants->opened.clear();
        open();
        model->showScreen(QString::fromLatin1(c.screen));
        QCoreApplication::processEvents();
        // Focus must arrive by Tab, as it would for a user; the key is then sent to the window and
        // lands on that control.
        ASSERT_TRUE(tabToControl(*window, c.control));
        QTest::keyClick(window.get(), c.key);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(model->routeName().toStdString(), c.route);
        EXPECT_EQ(assistants->setUps, c.setUps);
        EXPECT_EQ(assistants->opened, c.opened);
    }
}

// "Set up" pressed from the keyboard keeps the keyboard, with its ring, in its row: on the button while the
// setup runs, then on what takes its place once the row is set up: Open, or the row's own button.
TEST_F(StatusPanelViewTest, SetUpFromTheKeyboardKeepsTheRingInItsRow) {
    // Whether the setup has finished, whether the assistant can then be opened, and the control
    // that should hold the focus at the end.
    struct Case {
        const char* name;
        bool finished;
        bool openable;
        const char* focused;
    };
    const Case cases[] = {
        {"running", false, false, "setUpButton"},
        {"set up, openable", true, true, "openButton"},
        {"set up", true, false, "assistantButton_claude-desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because a finished setup adds Claude Desktop to `marked` and
        // would leave no Set up button for the next one.
        assistants->found = {Assistant::claudeDesktop, Assistant::cursor};
        assistants->marked = {Assistant::cursor};
        assistants->openable = {};
        open();
        model->showScreen("assistants");
        QCoreApplication::processEvents();
        ASSERT_TRUE(tabToControl(*window, "setUpButton"));
        // Remembered before the key press: once the row is set up the button may be gone, while
        // the row is what the focus must stay inside.
        QQuickItem* row = desktoptests::item(*window, "setUpButton")->parentItem();
        QTest::keyClick(window.get(), Qt::Key_Return);
        ASSERT_EQ(assistants->setUps, std::vector<Assistant>{Assistant::claudeDesktop});
        assistants->setUps.clear();
        // Plays the part of a setup that ends elsewhere: the fake's state changes first and the
        // observers are told after, so the model reads the new state when it is notified.
        if (c.finished) {
            assistants->marked.push_back(Assistant::claudeDesktop);
            if (c.openable) {
                assistants->openable = {Assistant::claudeDesktop};
            }
            for (const auto& changed : assistants->observers) {
                changed();
            }
        }
        // The keyboard moves once the row has followed its state.
        EXPECT_TRUE(desktoptests::processEventsUntil(
            [&] { return window->activeFocusItem() != nullptr && window->activeFocusItem()->isVisible(); }));
        // Read again after the wait, since the focus may have moved from the pressed button to the
        // one that replaces it.
        QQuickItem* focused = window->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->objectName().toStdString(), c.focused);
        EXPECT_TRUE(row->isAncestorOf(focused));
        // Qt Quick Controls sets this property just for focus that came from the keyboard, so
        // focus handed over without that reason would lose its ring.
        EXPECT_TRUE(focused->property("visualFocus").toBool()) << "with its ring";
        // Compared with an empty list, not tested for emptiness, so that a failure prints the
        // faults themselves.
        EXPECT_EQ(desktoptests::focusFaults(*window), std::vector<std::string>{});
    }
}

// At every stop of Tab the focused control is in view, its ring whole and clear of the icon and the texts.
TEST_F(StatusPanelViewTest, EveryStopOfEachScreenShowsItsRingWholeAndClearOfTheRowsText) {
    assistants->found = {Assistant::claudeDesktop, Assistant::cursor};
    assistants->marked = {Assistant::cursor};
    assistants->openable = {Assistant::cursor};
    // The long name fills its row as far as it can, which is when a ring and the text are most
    // likely to collide.
    live = {session(1, "A client with a name far too long for the panel's row to hold")};
    for (const char* screen : {"home", "apps", "assistants"}) {
        SCOPED_TRACE(screen);
        open();
        model->showScreen(QString::fromLatin1(screen));
        QCoreApplication::processEvents();
        EXPECT_EQ(desktoptests::tabWalkFaults(*window), std::vector<std::string>{});
        (void)desktoptests::capture(*window, QString("panel-walk-") + screen);
    }
}

TEST_F(StatusPanelViewTest, AClientNameCutToFitIsReadWholeInItsTooltip) {
    const std::string longName = "A client with a name far too long for the panel's row to hold";
    struct Case {
        std::string name;
        bool cut;
    };
    // The short name is the counter-example: a label that fits must not bring up a tooltip.
    for (const Case& c : {Case{longName, true}, Case{"Short client", false}}) {
        SCOPED_TRACE(c.name);
        live = {session(1, c.name)};
        open();
        model->showScreen(QStringLiteral("assistants"));
        QCoreApplication::processEvents();
        QObject* tip = nullptr;
        // A tooltip is a popup and not a visual item, so it does not appear among childItems().
        // The walk follows the visual tree but looks through each item's QObject children for it.
        const std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
            for (QObject* child : item->children()) {
                if (child->objectName() == QLatin1String("wholeName")) {
                    tip = child;
                }
            }
            for (QQuickItem* child : item->childItems()) {
                find(child);
            }
        };
        find(window->contentItem());
        ASSERT_NE(tip, nullptr);
        // The tooltip's parent is the label it belongs to, which saves looking for the label
        // separately.
        auto* name = qobject_cast<QQuickItem*>(tip->parent());
        ASSERT_NE(name, nullptr);
        // Confirms the setup before the hover: the long name really is elided here and the short
        // one is not.
        EXPECT_EQ(name->property("truncated").toBool(), c.cut);
        // Removes the hover delay so that the tooltip can come up at once and the test does not
        // wait on a timer.
        tip->setProperty("delay", 0);
        (void)QQuickTest::qWaitForPolish(window.get());
        // Points at the middle of the label, converted to window coordinates because the mouse
        // event is sent to the window.
        QTest::mouseMove(window.get(),
                         name->mapToScene(QPointF(name->width() / 2, name->height() / 2)).toPoint());
        if (c.cut) {
            ASSERT_TRUE(desktoptests::processEventsUntil([tip] { return tip->property("opened").toBool(); }));
            // Eliding changes just what is drawn: the label's text property still holds the whole
            // string, so the two can be compared directly.
            EXPECT_EQ(tip->property("text").toString(), name->property("text").toString())
                << "the whole label";
            EXPECT_THAT(tip->property("text").toString().toStdString(), ::testing::HasSubstr(c.name));
            // Wrapped within the narrow panel, not cut by its edge.
            (void)QQuickTest::qWaitForPolish(window.get());
            // The popup's background marks its outer edge, so its rectangle stands for the whole
            // tooltip.
            const auto* face = tip->property("background").value<QQuickItem*>();
            ASSERT_NE(face, nullptr);
            EXPECT_TRUE(QRectF(0, 0, window->width(), window->height())
                            .contains(face->mapRectToScene(QRectF(0, 0, face->width(), face->height()))));
            (void)desktoptests::capture(*window, "panel-whole-name");
        } else {
            QCoreApplication::processEvents();
            EXPECT_FALSE(tip->property("visible").toBool());
        }
    }
}

// Builds the Apps screen's tab order from the list of apps: back button, then a button and a
// switch for each app, then the footer. With ten apps that is 1 + 20 + 2 = 23 stops.
std::vector<std::string> appControls() {
    std::vector<std::string> controls{"backButton"};
    for (const ManagedApp app : ManagedApp::allCases()) {
        controls.push_back("appButton_" + std::string(app.rawValue()));
        controls.push_back("switch_" + std::string(app.rawValue()));
    }
    controls.insert(controls.end(), {"footer_settings", "footer_quit"});
    return controls;
}

// Placed after appControls() because the Apps case calls it. On the Assistants screen the unknown
// client's session adds the Connections link but no stop of its own.
INSTANTIATE_TEST_SUITE_P(
    Screens, StatusPanelKeyboard,
    ::testing::Values(TabCase{"Home", "home", {"appsRow", "assistantsRow", "footer_settings", "footer_quit"}},
                      TabCase{"Apps", "apps", appControls()},
                      TabCase{"Assistants",
                              "assistants",
                              {"backButton", "assistantButton_claude-desktop", "setUpButton",
                               "assistantButton_cursor", "openButton", "otherAssistantsLink",
                               "connectionsLink", "footer_settings", "footer_quit"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace quorvel
