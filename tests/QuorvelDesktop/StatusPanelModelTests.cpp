/*
 * Exercises the status panel's model and controller without drawing anything. The fixture wires a
 * StatusPanelModel to fakes for answers, assistants, sessions and app switches, and records its
 * callbacks and `dismiss` in one list so that their order can be compared. The fakes and stored
 * switches act as sources that the model copies on willOpen(), so tests change them first and open
 * afterwards. App switching completes later, through finishAll(). The controller tests add a
 * recording panel host and check how clicks, outside closes and dismissals move between host and
 * model.
 */
#include "DesktopFakes.h"

#include "Platform/Desktop/RecordingPanelHost.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelController.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelModel.h"
#include "QuorvelDesktop/Views/RowStates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using desktoptests::FakeAnswerCounter;
using desktoptests::FakeAppsSwitching;
using desktoptests::FakeAssistantsSource;
using desktoptests::session;
using Calls = std::vector<std::string>;

/// A model over fakes that records every callback, `dismiss` included, in the order they come.
class StatusPanelModelTest : public ::testing::Test {
protected:
    // The fields have been initialised by the time this body runs, so the model receives built
    // fakes even though they are declared below.
    StatusPanelModelTest() { makeModel(); }

    void makeModel() {
        // Sessions and the apps model are supplied as functions, so a test can change `live` or
        // `onboardingDone` after the model is built. A null apps model is how the panel learns
        // that onboarding is not done.
        model = std::make_shared<StatusPanelModel>(
            defaults, answers, assistants, [this] { return live; },
            [this]() -> std::shared_ptr<AppsSwitching> { return onboardingDone ? apps : nullptr; });
        // The callbacks are matched by position: settings pane, app page, assistant page,
        // onboarding, quit. Swapping two of them could go unnoticed by the compiler, as the last
        // two have the same shape.
        model->setCallbacks({
            [this](StatusPanel::Pane pane) {
                calls.push_back("openSettings:" + std::string(pane.rawValue()));
            },
            [this](ManagedApp app) { calls.push_back("openAppPage:" + std::string(app.rawValue())); },
            [this](Assistant a) { calls.push_back("openAssistantPage:" + std::string(a.rawValue())); },
            [this] { calls.push_back("openOnboarding"); },
            [this] { calls.push_back("quit"); },
        });
        // Goes into the same list as the callbacks, which is what lets a test prove that closing
        // comes before opening.
        model->setDismiss([this] { calls.push_back("dismiss"); });
    }
    // Writes straight to the store and tells nobody; the model keeps its old set until the next
    // willOpen().
    void grant(ManagedApp app, bool on = true) { defaults->setBool(DefaultsGrantStore::key(app), on); }
    // Returns a reference into the panel passed in. With a temporary panel, use the result within
    // the same expression, as the one-line checks below do.
    const StatusPanel::AppRow& row(const StatusPanel& panel, ManagedApp app) {
        for (const auto& r : panel.apps) {
            if (r.app == app) {
                return r;
            }
        }
        // There is no row to refer to in this case, and the exception fails the test with a clear
        // reason.
        throw std::logic_error("no row");
    }

    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<FakeAnswerCounter> answers = std::make_shared<FakeAnswerCounter>();
    std::shared_ptr<FakeAssistantsSource> assistants = std::make_shared<FakeAssistantsSource>();
    // Shares the model's store, so a switch changed through the apps model is what the panel reads
    // back. It must stay below `defaults`, which it is initialised from.
    std::shared_ptr<FakeAppsSwitching> apps = std::make_shared<FakeAppsSwitching>(defaults);
    bool onboardingDone = true;
    std::vector<Session> live;
    Calls calls;
    // Last, so that it is destroyed before the state its lambdas capture through `this`.
    std::shared_ptr<StatusPanelModel> model;
};

// One user action and the exact list of recorded calls that it should leave; an empty list means
// that the panel stays open and nothing is opened.
struct ActionCase {
    std::string name;
    std::function<void(StatusPanelModel&)> act;
    Calls calls;
};

// GoogleTest finds this overload by the argument's namespace and prints the name in place of the
// raw bytes of the struct.
void PrintTo(const ActionCase& c, std::ostream* out) {
    *out << c.name;
}

class StatusPanelModelActions : public StatusPanelModelTest,
                                public ::testing::WithParamInterface<ActionCase> {};

TEST_P(StatusPanelModelActions, EveryActionThatLeavesThePanelClosesItFirst) {
    GetParam().act(*model);
    // Compares the whole list, so a missing `dismiss`, a reversed order and an extra call would
    // each fail.
    EXPECT_EQ(calls, GetParam().calls);
}

// Each case's name becomes part of its test name, so it must be unique and made of letters and
// digits. Opening an assistant records just `dismiss`, because the launch goes to the assistants
// source and not through a callback.
INSTANTIATE_TEST_SUITE_P(
    Clicks, StatusPanelModelActions,
    ::testing::Values(
        ActionCase{
            "Settings", [](auto& m) { m.performItem("settings"); }, {"dismiss", "openSettings:general"}},
        ActionCase{"Quit", [](auto& m) { m.performItem("quit"); }, {"dismiss", "quit"}},
        ActionCase{"AppPage", [](auto& m) { m.openApp("mail"); }, {"dismiss", "openAppPage:mail"}},
        ActionCase{"AssistantPage",
                   [](auto& m) { m.openAssistant("cursor"); },
                   {"dismiss", "openAssistantPage:cursor"}},
        ActionCase{"OtherAssistants",
                   [](auto& m) { m.openSettingsPane("assistants"); },
                   {"dismiss", "openSettings:assistants"}},
        ActionCase{"Connections",
                   [](auto& m) { m.openSettingsPane("connections"); },
                   {"dismiss", "openSettings:connections"}},
        ActionCase{"OpenAssistant", [](auto& m) { m.launchAssistant("cursor"); }, {"dismiss"}},
        ActionCase{"SetUpKeepsThePanelOpen", [](auto& m) { m.setUpAssistant("cursor"); }, {}},
        ActionCase{"MovingBetweenScreensKeepsItOpen", [](auto& m) { m.showScreen("apps"); }, {}},
        ActionCase{"UnknownNamesDoNothing",
                   [](auto& m) {
                       // Names match by exact case: "Mail" is not "mail" and "General" is not
                       // "general". A name that fails to match must not close the panel either.
                       m.openApp("Mail");
                       m.openAssistant("nobody");
                       m.openSettingsPane("General");
                       m.performItem("help");
                   },
                   {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(StatusPanelModelTest, BeforeOnboardingTheSwitchOpensOnboardingWritesNothingAndNoAppNeedsAttention) {
    onboardingDone = false;
    grant(ManagedApp::calendar);
    // Calendar is both on and refused, which would normally ask for attention. Without an apps
    // model there is nobody to ask about permissions, so the row stays quiet.
    apps->refusedApps = {ManagedApp::calendar};
    model->willOpen();
    EXPECT_FALSE(row(model->panel(), ManagedApp::calendar).needsAttention);
    EXPECT_EQ(apps->statusRefreshes, 0);

    model->setEnabled(ManagedApp::mail, true);
    EXPECT_EQ(calls, (Calls{"dismiss", "openOnboarding"}));
    // Checks for an absent key and not a false one: the attempt before onboarding must leave no
    // trace in the store.
    EXPECT_FALSE(defaults->objectForKey(DefaultsGrantStore::key(ManagedApp::mail)).has_value());
    EXPECT_EQ(model->enabled(), std::unordered_set<ManagedApp>{ManagedApp::calendar});
}

// What the apps model reports when a switch-on ends, and the calls that should follow it.
struct SwitchOnCase {
    std::string name;
    AppsSwitching::SwitchOn result;
    Calls calls;
};

void PrintTo(const SwitchOnCase& c, std::ostream* out) {
    *out << c.name;
}

class StatusPanelSwitchOn : public StatusPanelModelTest,
                            public ::testing::WithParamInterface<SwitchOnCase> {};

TEST_P(StatusPanelSwitchOn, TheSwitchShowsOnAtOnceAndAGrantPassMovesToTheAppsPane) {
    apps->result = GetParam().result;
    model->setEnabled(ManagedApp::notes, true);
    // On at once, while the apps model works.
    EXPECT_TRUE(model->enabled().contains(ManagedApp::notes));
    // The panel may not close yet, as it is not known whether a grant pass will begin until the
    // pending work finishes.
    EXPECT_TRUE(calls.empty());
    // Stops the test here if the request was not handed to the apps model, since finishAll() would
    // then prove nothing.
    ASSERT_EQ(apps->pending.size(), 1u);

    apps->finishAll();
    EXPECT_EQ(calls, GetParam().calls);
    // The result decides just whether the panel gives way to the Apps pane; in both cases the
    // switch stays on.
    EXPECT_TRUE(model->enabled().contains(ManagedApp::notes));
    EXPECT_TRUE(row(model->panel(), ManagedApp::notes).isOn);
}

INSTANTIATE_TEST_SUITE_P(Results, StatusPanelSwitchOn,
                         ::testing::Values(SwitchOnCase{"NoPass", AppsSwitching::SwitchOn::done, {}},
                                           SwitchOnCase{"GrantPass",
                                                        AppsSwitching::SwitchOn::grantPassBegan,
                                                        {"dismiss", "openSettings:apps"}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(StatusPanelModelTest, SwitchingOffReadsTheSwitchesBackAtOnce) {
    grant(ManagedApp::notes);
    grant(ManagedApp::maps);
    model->willOpen();
    model->setEnabled(ManagedApp::notes, false);
    // Switching off needs no finishAll(): the set is read again from the store straight away,
    // which drops notes and keeps maps.
    EXPECT_EQ(model->enabled(), std::unordered_set<ManagedApp>{ManagedApp::maps});
    EXPECT_FALSE(defaults->boolForKey(DefaultsGrantStore::key(ManagedApp::notes)));
    EXPECT_TRUE(calls.empty());
}

TEST_F(StatusPanelModelTest, ASwitchOnThatFinishesAfterTheModelIsGoneChangesNothing) {
    model->setEnabled(ManagedApp::notes, true);
    apps->result = AppsSwitching::SwitchOn::grantPassBegan;
    // Lets go of the fixture's reference while a switch-on is still pending. The completion must
    // not keep the model working: a grant pass would otherwise add "dismiss" and
    // "openSettings:apps" to the list.
    model.reset();
    apps->finishAll();
    EXPECT_TRUE(calls.empty());
}

TEST_F(StatusPanelModelTest, OpeningRereadsAnswersSessionsSwitchesAssistantsAndPermissions) {
    answers->value = 3;
    live = {session(1, "claude-code"), session(2, std::nullopt, true)};
    grant(ManagedApp::calendar);
    grant(ManagedApp::mail);
    grant(ManagedApp::maps, false);
    // The source already says 3, but the model has not been opened, so it still shows its initial
    // 0.
    EXPECT_EQ(model->answersDelivered(), 0);

    model->willOpen();
    EXPECT_EQ(model->answersDelivered(), 3);
    EXPECT_EQ(model->sessions().size(), 2u);
    // Maps is stored as an explicit false and so is left out, just like an app with no key.
    EXPECT_EQ(model->enabled(), (std::unordered_set<ManagedApp>{ManagedApp::calendar, ManagedApp::mail}));
    EXPECT_EQ(assistants->refreshes, 1);
    EXPECT_EQ(apps->statusRefreshes, 1);
    // The tool count does not follow which apps are on: calendar and mail give 27 here, and
    // calendar and shortcuts give 27 in the text test below.
    EXPECT_EQ(model->panel().header.status, StatusPanel::Header::Status::serving(27));
    // Later changes wait for the next opening.
    answers->value = 9;
    grant(ManagedApp::notes);
    EXPECT_EQ(model->answersDelivered(), 3);
    EXPECT_FALSE(model->enabled().contains(ManagedApp::notes));
}

TEST_F(StatusPanelModelTest, OnlyAnAppThatIsOnAndRefusedNeedsAttention) {
    grant(ManagedApp::calendar);
    grant(ManagedApp::contacts, false);
    // Sets up the combinations: calendar on and refused, contacts off and refused, mail neither.
    // Just the first should warn.
    apps->refusedApps = {ManagedApp::calendar, ManagedApp::contacts};
    model->willOpen();
    const StatusPanel panel = model->panel();
    EXPECT_TRUE(row(panel, ManagedApp::calendar).needsAttention);
    EXPECT_FALSE(row(panel, ManagedApp::contacts).needsAttention);
    EXPECT_FALSE(row(panel, ManagedApp::mail).needsAttention);
}

TEST_F(StatusPanelModelTest, AnAppThisSystemCannotServeReadsOffThoughItsSwitchIsStoredOn) {
    grant(ManagedApp::shortcuts);
    apps->refusedApps = {};
    apps->keptOffApps = {ManagedApp::shortcuts};
    model->willOpen();
    const StatusPanel panel = model->panel();
    // The system's limit outranks the stored switch, and since the row then counts as off it
    // cannot ask for attention either.
    EXPECT_FALSE(row(panel, ManagedApp::shortcuts).isOn);
    EXPECT_FALSE(row(panel, ManagedApp::shortcuts).needsAttention);
}

TEST_F(StatusPanelModelTest, TheSetUpMessageIsTheLastSetupsSentenceUntilThePanelCloses) {
    EXPECT_EQ(model->setupMessage(), std::nullopt);
    model->setUpAssistant("claude-desktop");
    EXPECT_EQ(assistants->setUps, std::vector<Assistant>{Assistant::claudeDesktop});
    // The message is available as an optional for C++ and as plain text for the views; both must
    // carry the same sentence.
    EXPECT_EQ(model->setupMessage(), "Quorvel is set up in Claude Desktop.");
    EXPECT_EQ(model->setupMessageText(), "Quorvel is set up in Claude Desktop.");
    model->showScreen("assistants");

    // Closing clears two things at once, the message and the screen, so the next opening starts at
    // home with nothing left over.
    model->didClose();
    EXPECT_EQ(model->setupMessage(), std::nullopt);
    EXPECT_EQ(model->route(), StatusPanel::Route::home);
}

// A set of live sessions and whether it should count as having one over HTTP; the third argument
// of session() marks such a session.
struct HTTPCase {
    std::string name;
    std::vector<Session> sessions;
    bool expected;
};

void PrintTo(const HTTPCase& c, std::ostream* out) {
    *out << c.name;
}

class StatusPanelHTTPSession : public StatusPanelModelTest, public ::testing::WithParamInterface<HTTPCase> {};

TEST_P(StatusPanelHTTPSession, OnlyALiveHTTPSessionCounts) {
    // Sets the sessions directly, without willOpen(), because the answer should follow the current
    // list and not an opening.
    model->setSessions(GetParam().sessions);
    EXPECT_EQ(model->hasHTTPSession(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, StatusPanelHTTPSession,
    ::testing::Values(HTTPCase{"None", {}, false},
                      HTTPCase{"SocketOnly", {session(1, "a"), session(2, "b")}, false},
                      HTTPCase{"OneOverHTTP", {session(1, "a"), session(2, "b", true)}, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(StatusPanelModelTest, TheBackButtonLeadsHomeAndHomeHasNoBack) {
    using Screen = StatusPanelModel::Screen;
    // The views compare the screen; its name is only what they hand back.
    const auto screen = [this] { return model->property("screen").value<Screen>(); };
    EXPECT_EQ(screen(), Screen::Home);
    model->showScreen("apps");
    EXPECT_EQ(model->routeName(), "apps");
    EXPECT_EQ(screen(), Screen::Apps);
    model->showScreen("assistants");
    EXPECT_EQ(screen(), Screen::Assistants);
    model->goBack();
    EXPECT_EQ(model->routeName(), "home");
    EXPECT_EQ(screen(), Screen::Home);
    // Going back at home stays at home; the views may send the request without checking the screen
    // first.
    model->goBack();
    EXPECT_EQ(model->routeName(), "home");
    model->showScreen("settings");
    EXPECT_EQ(model->routeName(), "home");
    EXPECT_EQ(screen(), Screen::Home);
}

TEST_F(StatusPanelModelTest, ThePanelsTextsFollowTheRecord) {
    // A copy of the state at this moment. It has to be fetched again after each change, as is done
    // further down.
    QVariantMap panel = model->panelMap();
    EXPECT_EQ(panel["pillTitle"].toString(), "Waiting for a first answer");
    EXPECT_FALSE(panel["serving"].toBool());
    EXPECT_EQ(panel["title"].toString(), "Quorvel");
    EXPECT_EQ(panel["appsSubtitle"].toString(), "None switched on");
    EXPECT_EQ(panel["assistantsSubtitle"].toString(), "None found on this computer yet");

    // A first answer is what turns the pill from waiting into a tool count.
    answers->value = 1;
    grant(ManagedApp::calendar);
    grant(ManagedApp::shortcuts);
    model->willOpen();
    model->showScreen("apps");
    panel = model->panelMap();
    EXPECT_EQ(panel["pillTitle"].toString(), "27 tools");
    EXPECT_TRUE(panel["serving"].toBool());
    EXPECT_EQ(panel["title"].toString(), "Apps");
    EXPECT_EQ(panel["backTitle"].toString(), "Quorvel");
    EXPECT_EQ(panel["appsSubtitle"].toString(), "2 of 10 switched on");
    // The third row is Contacts, after Calendar and Reminders, and its single tool tests the
    // singular form of the text.
    const QVariantMap contacts = panel["apps"].toList()[2].toMap();
    EXPECT_EQ(contacts["tools"].toString(), "1 tool");
    EXPECT_EQ(contacts["accessibleName"].toString(), QString::fromUtf8("Contacts \u2014 opens in Settings"));
    const QVariantList footer = panel["footer"].toList();
    ASSERT_EQ(footer.size(), 2);
    // The texts of the shortcuts shown in the footer, which the view tests press as real keys.
    EXPECT_EQ(footer[0].toMap()["shortcut"].toString(), "Ctrl+,");
    EXPECT_EQ(footer[1].toMap()["shortcut"].toString(), "Ctrl+Q");
}

TEST_F(StatusPanelModelTest, AClientsOwnNameIsCleanedAndCutBeforeItIsShown) {
    const std::string longName(150, 'x');
    // The first name holds a right-to-left override and a bell character. Both vanish from the
    // label while the ordinary space stays, so a client cannot reorder or corrupt the text around
    // its name.
    model->setSessions({session(4, "Evil\u202E\u0007 Bot"), session(5, longName)});
    const QVariantList rows = model->panelMap()["assistants"].toList();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()["label"].toString(), "Unknown assistant (Evil Bot)");
    const QString cut = rows[1].toMap()["label"].toString();
    // Uncut, the label would be 170 characters: 19 for "Unknown assistant (", 150 for the name and
    // 1 for the bracket. It is held to 100 with the ellipsis included, so the limit covers the
    // whole label.
    EXPECT_EQ(cut.size(), 100);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_EQ(rows[1].toMap()["state"], int(RowStates::Assistant::Connected));
    // A client that matches no known assistant has no assistant name, so the row gives the views
    // nothing to open a page for.
    EXPECT_EQ(rows[1].toMap()["assistant"].toString(), "");
}

TEST_F(StatusPanelModelTest, AnAssistantsChangeElsewhereRedrawsThePanel) {
    int changes = 0;
    QObject::connect(model.get(), &StatusPanelModel::changed, [&] { ++changes; });
    // The model registers its observer when it is built. The check also guards the index on the
    // next line.
    ASSERT_EQ(assistants->observers.size(), 1u);
    assistants->observers[0]();
    EXPECT_EQ(changes, 1);
}

TEST(StatusPanelWithoutAssistants, OnlyLiveSessionsAreListedAndASetUpSaysNothing) {
    const auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    std::vector<Session> live;
    // Built by hand, as this case needs an assistants source with nothing in it and no apps model.
    StatusPanelModel model(
        defaults, std::make_shared<FakeAnswerCounter>(), std::make_shared<EmptyAssistantsSource>(),
        [&] { return live; }, [] { return std::shared_ptr<AppsSwitching>(); });
    model.willOpen();
    EXPECT_TRUE(model.panel().assistants.empty());
    EXPECT_EQ(model.panelMap()["assistantsSubtitle"].toString(), "None found on this computer yet");

    live = {desktoptests::session(2, "claude-code")};
    model.willOpen();
    const QVariantList rows = model.panelMap()["assistants"].toList();
    ASSERT_EQ(rows.size(), 1);
    // A row made from a session alone takes its id from the session's number, here 2.
    EXPECT_EQ(rows[0].toMap()["id"].toString(), "session-2");
    EXPECT_EQ(rows[0].toMap()["label"].toString(), "Claude Code");
    EXPECT_EQ(rows[0].toMap()["state"], int(RowStates::Assistant::Connected));
    EXPECT_EQ(model.panelMap()["assistantsSubtitle"].toString(), "1 connected now");

    model.setUpAssistant("claude-code");
    // With no assistant to set up there is no result sentence, so the message stays unset and not
    // empty.
    EXPECT_EQ(model.setupMessage(), std::nullopt);
}

/// The controller over a recording panel window.
class StatusPanelControllerTest : public StatusPanelModelTest {
protected:
    // The host is initialised before this body runs, although it is declared below. The controller
    // connects the two, so from here on the model's dismissals reach the host.
    StatusPanelControllerTest() { controller = std::make_unique<StatusPanelController>(model, host); }

    std::shared_ptr<platform::RecordingPanelHost> host = std::make_shared<platform::RecordingPanelHost>();
    std::unique_ptr<StatusPanelController> controller;
};

TEST_F(StatusPanelControllerTest, AClickOpensUnderTheItemAfterRefreshingAndASecondClickOnlyCloses) {
    answers->value = 2;
    const platform::ScreenRect item{900, 0, 24, 24};
    controller->toggle(item);
    EXPECT_TRUE(host->isShown());
    // The item's rectangle is passed on as the anchor; a single entry means that the host was
    // shown once.
    EXPECT_EQ(host->anchors(), (std::vector<std::optional<platform::ScreenRect>>{item}));
    EXPECT_EQ(model->answersDelivered(), 2);

    model->showScreen("apps");
    answers->value = 5;
    // The source now says 5, so a refresh on closing would show up as 5 in place of the 2 from
    // opening.
    controller->toggle(item);
    EXPECT_FALSE(host->isShown());
    EXPECT_EQ(model->answersDelivered(), 2) << "closing does not refresh";
    EXPECT_EQ(model->route(), StatusPanel::Route::home) << "closing resets the screen";
}

TEST_F(StatusPanelControllerTest, ClosingByAClickElsewhereResetsTheModelAndDismissClosesOnlyAShownPanel) {
    controller->toggle(std::nullopt);
    model->setUpAssistant("cursor");
    model->showScreen("assistants");
    // Stands for the window system closing the panel by itself. The model must be reset on this
    // path too, not just when toggle() closes it.
    host->userClosed();
    EXPECT_EQ(model->route(), StatusPanel::Route::home);
    EXPECT_EQ(model->setupMessage(), std::nullopt);

    model->performItem("quit");
    // The one close on record is the user's own; quitting from a panel that is already gone adds
    // none.
    EXPECT_EQ(host->closeCount(), 1) << "dismissing a closed panel closes nothing";
    controller->toggle(std::nullopt);
    model->performItem("settings");
    EXPECT_FALSE(host->isShown());
    // This time the panel was open, so the dismissal adds the second close.
    EXPECT_EQ(host->closeCount(), 2);
}

} // namespace
} // namespace quorvel
