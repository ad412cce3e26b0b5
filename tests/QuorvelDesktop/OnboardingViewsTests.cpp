// The onboarding window's screens on the offscreen platform, over real models with scripted permissions.

#include "DesktopFakes.h"
#include "DesktopTestSupport.h"
#include "PaneTestSupport.h"

#include "Platform/Desktop/ManualReduceMotion.h"
#include "Platform/Desktop/ManualTimer.h"
#include "Platform/Desktop/RecordingAppActivation.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Assistants/AssistantLauncher.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelApp/Updates/DefaultsConsentStore.h"
#include "QuorvelCore/Assistants/RecordedAssistantEffects.h"
#include "QuorvelCore/Onboarding/OnboardingCopy.h"
#include "QuorvelCore/StatusPanel/StatusPanel.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Onboarding/OnboardingFlowModel.h"
#include "QuorvelDesktop/Onboarding/OnboardingWords.h"
#include "QuorvelDesktop/Platform/QuickWindow.h"
#include "QuorvelDesktop/Settings/SettingsWindowController.h"
#include "QuorvelDesktop/Views/DesktopEngine.h"
#include "QuorvelDesktop/Views/DesktopSettings.h"
#include "QuorvelDesktop/Views/QtText.h"
#include "Support/TemporaryFolder.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextLayout>
#include <QtQuickTest/quicktest.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {
namespace {

/// The item named `name` under `root` in the visual tree (where repeaters and loaders put theirs).
QQuickItem* onboardingItem(QQuickItem* root, const QString& name) {
    // Depth-first search that tests the item itself before its children and returns the first
    // match in child order. Names such as "attention", "cardName" and "clearSearch" occur under
    // several parents, so callers pass the enclosing row or card as `root` to get the one they
    // mean. `root` must not be null.
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = onboardingItem(child, name)) {
            return found;
        }
    }
    // Null means that no item of that name exists now. A hidden item is still found, so a test
    // that cares about visibility has to check it separately, as shown() does.
    return nullptr;
}

/// The onboarding window over a first-run flow model and an assistants model whose home is a temporary
/// folder; permission work and the main queue run when the test settles them.
class OnboardingViewsTest : public ::testing::Test {
protected:
    OnboardingViewsTest() {
        desktoptests::application();
        // Both the home and the configuration folder point into the temporary folder, so a setup
        // played here writes under it and a search for installed assistants starts from an empty
        // home. installCommand() and the folders made by single tests fill it.
        AssistantLauncher::Parts parts;
        parts.effects = effects;
        parts.home = home.path();
        parts.configHome = home.path() + "/.config";
        parts.pipePath = "/opt/quorvel/bin/quorvel-mcp";
        parts.displayHome = home.path();
        // The assistants model takes the same defaults, main queue and background work as the flow
        // models made below, so one settle() drives both. It is built once per fixture and shared
        // by each window a test opens.
        assistants = std::make_shared<AssistantsStepModel>(AssistantsStepModel::Parts{
            std::make_shared<AssistantLauncher>(std::move(parts)), defaults, queue, background, {}});
    }

    // Makes the flow before the window, because the window takes the model as an initial property.
    // Tests that need the flow on some screen before the window exists call the two halves
    // themselves. It may be called again in one test: flow and window are replaced, while
    // defaults, script and assistants model carry over.
    void open() {
        makeTracedFlow();
        showFlowWindow();
    }
    /// The first run's flow model over the fixture's stores, traced.
    void makeTracedFlow() {
        // The requester factory captures the shared script by value, so each requester reads the
        // same table of answers. A test can therefore change an entry after the flow is made, and
        // read the request counter afterwards.
        flow = std::make_shared<OnboardingFlowModel>(OnboardingFlowModel::Parts{
            std::make_shared<DefaultsGrantStore>(defaults), defaults, assistants,
            [script = script](ManagedApp app) {
                return std::make_shared<desktoptests::ScriptedRequester>(script, app);
            },
            queue, background, timer, nullptr,
            [this](std::string_view event, std::string_view app, std::string_view state) {
                // stillness() is sampled inside the callback, at the moment of the report, since
                // by the time a test looks the animations would have ended anyway. The string
                // views are copied because they need not outlive the call.
                traced.push_back(
                    Traced{std::string(event), std::string(app), std::string(state), stillness()});
            }});
    }
    /// The "Set Up Quorvel" window over the flow model made before.
    void showFlowWindow() {
        // The window gets plain pointers and owns neither model. The fixture's shared pointers
        // have to keep both alive for as long as the window shows them.
        window = desktoptests::showWindow("OnboardingWindow.qml",
                                          {{"model", QVariant::fromValue<QObject*>(flow.get())},
                                           {"assistants", QVariant::fromValue<QObject*>(assistants.get())}});
    }
    /// A flow model over the fixture's stores, scripted permissions and queues, without a trace.
    void makeReentryFlow() {
        // The same wiring as the traced flow, but the list of parts ends before the callback,
        // which stays empty: nothing lands in `traced`, and settledReports() says nothing about
        // this flow.
        flow = std::make_shared<OnboardingFlowModel>(OnboardingFlowModel::Parts{
            std::make_shared<DefaultsGrantStore>(defaults), defaults, assistants,
            [script = script](ManagedApp app) {
                return std::make_shared<desktoptests::ScriptedRequester>(script, app);
            },
            queue, background, timer, nullptr});
    }
    /// The Apps pane: the flow view over the re-entry model, as the settings window hosts it.
    void openAppsPane() {
        // The tests that call this set "onboarding.completed" first, so that the flow made here
        // belongs to a finished first run. The flag has to be in the defaults before the model is
        // made.
        makeReentryFlow();
        window = panetests::fixtureWindow(
            "property QtObject flowModel: null\n"
            "OnboardingFlowView { objectName: \"appsPane\"; anchors.fill: parent; model: flowModel }",
            820, 560);
        // The window is built from QML text whose `flowModel` starts as null, so the model is
        // handed over afterwards. The two settles that follow first run the permission checks this
        // sets off and then let the pane come to rest.
        window->setProperty("flowModel", QVariant::fromValue<QObject*>(flow.get()));
        settle();
        panetests::settle(*window);
    }
    /// The settings window over a fresh re-entry model, shown on `pane`.
    QQuickWindow& openSettings(std::optional<SettingsWindowController>& controller, StatusPanel::Pane pane,
                               bool freshFlow = true) {
        // With `freshFlow` false the flow the test has already moved, for instance onto a
        // permission card, is kept. A new model would start over, and the window would not open on
        // that card.
        if (freshFlow) {
            makeReentryFlow();
        }
        SettingsWindowController::Parts parts;
        parts.panes.apps = flow.get();
        // Reads the fixture's `flow` at the time of the call, so the count follows the current
        // selection. The controller holds this callback and the raw `panes.apps` pointer, so it
        // must not outlive the fixture; the tests keep it in a local, which goes first.
        parts.counting.appsOn = [this] { return std::int64_t(flow->selection().size()); };
        parts.counting.connected = [] { return std::int64_t{0}; };
        parts.consent = std::make_shared<DefaultsConsentStore>(defaults);
        parts.version = "0.1.0";
        // emplace() first destroys a controller the caller's optional still held. The optional
        // belongs to the test so that the controller, and with it the window returned by
        // reference, lives on after this function.
        controller.emplace(std::move(parts), desktoptests::settingsWindowMaker(), settingsActivation,
                           nullptr);
        controller->show(pane);
        // The cast is unchecked: it relies on settingsWindowMaker() handing out QuickWindow
        // objects. A different maker would need a different way to the QQuickWindow.
        QQuickWindow& shown = *static_cast<QuickWindow&>(controller->window()).window();
        settle();
        return shown;
    }
    // Runs the scripted work to its end without touching the timer: whatever waits for a delay
    // stays waiting until the test calls timer.advance(). That is why many tests settle, advance
    // by 600 ms and settle again.
    void settle() {
        // The two queues can feed each other: background work posts its answer to the main queue,
        // and that answer may start more background work. One round would leave the second job
        // lying, so the loop goes on until both are empty. Work that keeps posting itself would
        // never let it end.
        while (!background.pending.empty() || queue.pendingCount() != 0) {
            background.runAll();
            queue.runAll();
        }
        // Last, so that events the finished work has posted to Qt reach the window before the test
        // looks at it.
        QCoreApplication::processEvents();
    }
    /// From the splash: the apps ticked, Continue, and the first checks answered.
    void startPass(std::initializer_list<ManagedApp> apps) {
        // Leaves the flow on the first card of the pass with its check answered and nothing
        // requested yet. The apps are tapped, so they should be unticked before; a test may call
        // it from the grid too, as the walk through all screens does.
        flow->dismissSplash();
        for (const ManagedApp app : apps) {
            flow->tapped(app);
        }
        flow->continueFromGrid();
        settle();
    }
    /// The screen once its entrance has played.
    desktoptests::Screen screen(const QString& name, bool settleFirst = true) {
        // Passing false keeps unanswered requests unanswered. A card waiting for its permission
        // would otherwise get the answer here and be captured in the state after it.
        if (settleFirst) {
            settle();
        }
        QQuickItem* shown = onboardingItem(window->contentItem(), "flowScreen");
        // Opacity 1 and x 0 are where the entrance ends; a capture before that would show a faded
        // or shifted screen. The check is an EXPECT because an ASSERT cannot return from a
        // function that has a result.
        EXPECT_TRUE(
            desktoptests::processEventsUntil([shown] { return shown->opacity() == 1 && shown->x() == 0; }));
        return desktoptests::capture(*window, name);
    }
    // A missing item and a hidden one both give false, so a test can ask for something a screen
    // may not even create. Visibility includes the item's parents, but not its opacity.
    bool shown(const QString& objectName) {
        QQuickItem* found = onboardingItem(window->contentItem(), objectName);
        return found != nullptr && found->isVisible();
    }

    /// Whether the shown screen, and a granted card's check mark, had stopped moving.
    bool stillness() const {
        // The flow can report before a window exists, as when a test switches an app on and opens
        // the window afterwards. Such a report counts as not still, since there was nothing to
        // see.
        if (!window) {
            return false;
        }
        const QQuickItem* shown = onboardingItem(window->contentItem(), "flowScreen");
        const QQuickItem* check = onboardingItem(window->contentItem(), "grantedState");
        // No granted card on the screen counts as still. Where there is one, its first child is
        // taken as the check mark, so the item named "grantedState" needs at least one child and
        // has to keep the mark in front.
        const bool checkStill = check == nullptr || (check->childItems().front()->scale() == 1 &&
                                                     check->childItems().front()->opacity() == 1);
        const QQuickItem* line = onboardingItem(window->contentItem(), "splashLine");
        // The screen itself must be there and at rest, while the welcome's second line is asked
        // about only where it exists. On the welcome this is false between the end of the entrance
        // and the end of that line's fade.
        return shown != nullptr && shown->opacity() == 1 && shown->x() == 0 && checkStill &&
               (line == nullptr || line->opacity() == 1);
    }
    /// The "onboarding settled" reports so far, as "app/state".
    std::vector<std::string> settledReports() const {
        // Kept in order of arrival with repeats, so comparing the whole list also catches a screen
        // reported twice. A screen that belongs to no app has an empty first half: the grid gives
        // "/grid", Calendar's card "calendar/grant".
        std::vector<std::string> reports;
        for (const Traced& entry : traced) {
            if (entry.event == "onboarding settled") {
                reports.push_back(entry.app + "/" + entry.state);
            }
        }
        return reports;
    }

    /// Puts an executable `name` where the assistants' commands are found.
    void installCommand(const std::string& name) const {
        // The same folder is given to `effects` as the place of commands. The mode 0700 makes the
        // file executable for its owner; its content is empty because no test runs it. The tests
        // call this before open(), so that the command is there when the assistants step appears.
        std::filesystem::create_directories(home.path() + "/.local/bin");
        home.write(".local/bin/" + name, "", 0700);
    }

    // One report of the flow model with its own copies of the texts, and whether the window was at
    // rest when it arrived.
    struct Traced {
        std::string event;
        std::string app;
        std::string state;
        bool still = false;
    };
    std::vector<Traced> traced;
    // Declared before `effects`, whose initializer below reads home.path(). Members are built in
    // the order they are declared, so moving this further down would use the folder before it
    // exists.
    testing::TemporaryFolder home;
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    // The main queue, the background work and the timer are moved by hand, so no test waits for a
    // real delay or thread. They are declared before the models that get them and are destroyed
    // after them.
    platform::ManualMainQueue queue;
    desktoptests::ManualBackgroundWork background;
    platform::ManualTimer timer;
    // Holds for each app a pair of answers: what a check finds first, and what a request then
    // gives. {notDetermined, granted} is an app never asked whose request succeeds. It also counts
    // the requests, which tests use to prove that a key did or did not ask.
    std::shared_ptr<desktoptests::PermissionScript> script =
        std::make_shared<desktoptests::PermissionScript>();
    /// What the assistants model copied and opened.
    std::shared_ptr<RecordedAssistantEffects> effects =
        std::make_shared<RecordedAssistantEffects>(home.path() + "/.local/bin");
    std::shared_ptr<AssistantsStepModel> assistants;
    std::shared_ptr<OnboardingFlowModel> flow;
    // Declared after both models, so it is destroyed before them and its QML never outlives what
    // it points to. Tests that replace the flow in a loop reset the window by hand for the same
    // reason.
    std::unique_ptr<QQuickWindow> window;
    platform::RecordingAppActivation settingsActivation;
};

TEST_F(OnboardingViewsTest, TheWindowIsSetUpQuorvel560By600AndEachScreenShowsItsWords) {
    open();
    EXPECT_EQ(window->title(), "Set Up Quorvel");
    EXPECT_EQ(window->width(), 560);
    EXPECT_EQ(window->height(), 600);
    // Shorter only where the screen has less room.
    EXPECT_EQ(window->minimumSize(), QSize(560, 320));
    EXPECT_EQ(window->maximumSize(), QSize(560, 600));

    // The welcome's second line comes with the timer; the capture shows both.
    timer.advance(std::chrono::milliseconds(650));
    // Advancing the manual timer starts the second line, but its fade runs in Qt's own event loop,
    // so the test still has to process events until the line is fully opaque.
    ASSERT_TRUE(desktoptests::processEventsUntil(
        [&] { return onboardingItem(window->contentItem(), "splashLine")->opacity() == 1; }));
    const auto splash = screen("onboarding-splash");
    EXPECT_TRUE(splash.texts.contains(toQString(OnboardingCopy::splashName)));
    EXPECT_TRUE(splash.texts.contains(toQString(OnboardingCopy::splashLine)));

    flow->dismissSplash();
    const auto grid = screen("onboarding-grid");
    for (const std::string_view text : {OnboardingCopy::gridHeadline, OnboardingCopy::gridSubtitle,
                                        OnboardingCopy::gridSkip, OnboardingCopy::continueDisabled}) {
        EXPECT_TRUE(grid.texts.contains(toQString(text))) << text;
    }
    EXPECT_TRUE(grid.texts.contains("STEP 1 OF 2"));
    EXPECT_TRUE(grid.texts.contains("Calendar"));
    // The focused card's ring, 3 points around it, stays inside the grid's clip.
    QQuickItem* gridScroll = onboardingItem(window->contentItem(), "gridScroll");
    QQuickItem* firstCard = onboardingItem(window->contentItem(), "appCard_calendar");
    ASSERT_TRUE(gridScroll != nullptr && firstCard != nullptr);
    // Mapped into the scroll area's coordinates, where its visible part starts at 0 while
    // unscrolled. A corner at 3 puts the outer edge of the ring exactly on 0; at 2 the ring would
    // lose a point on that side.
    const QPointF cardCorner = firstCard->mapToItem(gridScroll, QPointF(0, 0));
    EXPECT_GE(cardCorner.x(), 3);
    EXPECT_GE(cardCorner.y(), 3);

    // Skipping without a tick leads to the assistants step. The temporary home is empty, so no
    // assistant is found there, which is why the words for "none found" and the header of the
    // missing ones are both expected.
    flow->skipGrid();
    const auto step = screen("onboarding-assistants");
    for (const std::string_view text :
         {OnboardingCopy::assistantsHeadline, OnboardingCopy::assistantsNoneFound,
          OnboardingCopy::assistantsMissingHeader, OnboardingCopy::copyElseBody,
          OnboardingCopy::copyElseButton, OnboardingCopy::back, OnboardingCopy::assistantsContinue}) {
        EXPECT_TRUE(step.texts.contains(toQString(text))) << text;
    }
    EXPECT_TRUE(step.texts.contains("STEP 2 OF 2"));

    flow->continueAfterAssistants();
    const auto done = screen("onboarding-done-nothing");
    EXPECT_TRUE(done.texts.contains(toQString(OnboardingCopy::doneHeadlineNothingSetUp)));
    EXPECT_TRUE(done.texts.contains(toQString(OnboardingCopy::doneBodyNothingSetUp)));
    EXPECT_TRUE(done.texts.contains(toQString(OnboardingCopy::finish)));
}

// One state of the permission card. `request` is what Calendar's request will answer, and `allow`
// says whether the test asks at all: the idle row never does, so its answer plays no part.
struct GrantCardCase {
    const char* name;
    PermissionStatus request;
    bool allow;
    // Names the one state area that has to be visible. It also steers the test: for
    // "awaitingState" the request is left unanswered.
    const char* shownState;
    std::vector<std::string> texts;
    // Texts that must not be on the card; empty for a row that has none to rule out.
    std::vector<std::string> absent = {};
};

// GoogleTest finds this by its name and prints the row's name in failure messages, instead of the
// bytes of the struct.
void PrintTo(const GrantCardCase& c, std::ostream* out) {
    *out << c.name;
}

class OnboardingGrantCard : public OnboardingViewsTest,
                            public ::testing::WithParamInterface<GrantCardCase> {};

TEST_P(OnboardingGrantCard, ShowsTheAreaOfItsState) {
    const GrantCardCase& row = GetParam();
    // Calendar takes the answer of the row. Mail and Notes are there to make the pass three cards
    // long, so that the progress text has something to count.
    script->entry(ManagedApp::calendar) = {PermissionStatus::notDetermined, row.request};
    script->entry(ManagedApp::mail) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    script->entry(ManagedApp::notes) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    open();
    startPass({ManagedApp::calendar, ManagedApp::mail, ManagedApp::notes});
    if (row.allow) {
        flow->allowCurrent();
        // The waiting state exists between the request and its answer, so that row must not
        // settle. The comparison goes through std::string, since comparing two char pointers would
        // compare addresses rather than text.
        if (std::string(row.shownState) != "awaitingState") {
            settle();
        }
    }
    const auto shot = screen(QString("onboarding-grant-") + row.name, false);

    for (const char* state : {"idleState", "awaitingState", "grantedState", "deniedState"}) {
        // Checks all four areas against the one expected, so a card showing two at once fails as
        // well as one showing the wrong one.
        EXPECT_EQ(shown(state), std::string(state) == row.shownState) << state;
    }
    // Step 1 of a pass of 3, in the first run's step.
    EXPECT_TRUE(shot.texts.contains(toQString(OnboardingCopy::grantProgress(1, 3))));
    EXPECT_TRUE(shot.texts.contains("STEP 1 OF 2"));
    EXPECT_TRUE(shot.texts.contains(toQString(OnboardingCopy::grantBenefit(ManagedApp::calendar))));
    for (const std::string& text : row.texts) {
        EXPECT_TRUE(shot.texts.contains(QString::fromStdString(text))) << text;
    }
    for (const std::string& text : row.absent) {
        EXPECT_FALSE(shot.texts.contains(QString::fromStdString(text))) << text;
    }
    auto* current = onboardingItem(window->contentItem(), "capsule1");
    ASSERT_NE(current, nullptr);
    EXPECT_DOUBLE_EQ(current->opacity(), 0.4);

    // In the shortest window, every part of the card stands whole, one above the other, without scrolling.
    window->resize(560, 320);
    settle();
    QQuickItem* area = onboardingItem(window->contentItem(), "stateArea");
    QQuickItem* back = onboardingItem(window->contentItem(), "grantBack");
    QQuickItem* icon = onboardingItem(window->contentItem(), "cardIcon");
    ASSERT_TRUE(area != nullptr && back != nullptr && icon != nullptr);
    // A resize reaches the window through events, so the height is awaited before any position is
    // read. Measured too early, the card would still have the layout of the tall window.
    ASSERT_TRUE(desktoptests::processEventsUntil([&] { return window->height() == 320; }));
    // The three parts may have different parents, so their rectangles are brought into scene
    // coordinates before being compared. From top to bottom the order must be icon, state area,
    // footer, with touching edges allowed.
    const QRectF areaAt = area->mapRectToScene(area->boundingRect());
    const QRectF backAt = back->mapRectToScene(back->boundingRect());
    const QRectF iconAt = icon->mapRectToScene(icon->boundingRect());
    EXPECT_LE(iconAt.bottom(), areaAt.top());
    EXPECT_LE(areaAt.bottom(), backAt.top()) << "the card's state runs into its footer";
    EXPECT_LE(backAt.bottom(), window->height()) << "the footer is cut";
    // The scroll area is there, but it must have nothing to scroll: a card that fits by scrolling
    // would pass the checks on order and still hide a part.
    EXPECT_FALSE(onboardingItem(window->contentItem(), "cardScroll")->property("interactive").toBool());
    screen(QString("onboarding-grant-short-") + row.name, false);
}

// The last argument makes the row's name the suffix of the test's name. GoogleTest accepts
// letters, digits and underscores there, so a new row needs a name without spaces or hyphens, and
// one not used by another row.
INSTANTIATE_TEST_SUITE_P(
    States, OnboardingGrantCard,
    ::testing::Values(GrantCardCase{"idle",
                                    PermissionStatus::granted,
                                    false,
                                    "idleState",
                                    {OnboardingCopy::grantButton(ManagedApp::calendar),
                                     std::string(OnboardingCopy::back), std::string(OnboardingCopy::skip)}},
                      GrantCardCase{"awaiting",
                                    PermissionStatus::granted,
                                    true,
                                    "awaitingState",
                                    {std::string(OnboardingCopy::awaiting)}},
                      // A granted card shows its way on, and no Skip that would switch it off.
                      GrantCardCase{"granted",
                                    PermissionStatus::granted,
                                    true,
                                    "grantedState",
                                    {"Calendar is on.", std::string(OnboardingCopy::assistantsContinue)},
                                    {std::string(OnboardingCopy::skip)}},
                      // No System Settings to open on this system: only the line that says the app stays
                      // off, and none of the Mac's ways to undo the refusal.
                      GrantCardCase{"denied",
                                    PermissionStatus::denied,
                                    true,
                                    "deniedState",
                                    {"Quorvel cannot reach Calendar on this system, so it stays off."},
                                    {std::string(OnboardingCopy::deniedHeadline),
                                     "Allow Calendar in System Settings.",
                                     OnboardingCopy::deniedButton(ManagedApp::calendar)}}),
    [](const auto& info) { return std::string(info.param.name); });

/// Whoever looks at the window (the desktop tests' screenshots) waits for these reports: each comes once
/// per screen and state, and only when nothing on it moves any more.
TEST_F(OnboardingViewsTest, EachScreenIsReportedSettledOnceItsEntranceAndItsStateHaveFinished) {
    // Two apps, so that the pass has a second card. It uses the same screen as the first, which
    // shows that a report is tied to app and state and not to the screen alone.
    script->entry(ManagedApp::calendar) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    script->entry(ManagedApp::contacts) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    open();
    settle();
    // Waits until the reports equal the whole list rather than contain the newest one. A report
    // too many or in the wrong order never becomes equal, so the wait ends in failure.
    const auto reportedUntil = [&](const std::vector<std::string>& expected) {
        return desktoptests::processEventsUntil([&] { return settledReports() == expected; });
    };
    // The welcome's second line waits for the timer.
    ASSERT_TRUE(desktoptests::processEventsUntil(
        [&] { return onboardingItem(window->contentItem(), "flowScreen")->opacity() == 1; }));
    // The screen is fully opaque here, yet no report may have come: the welcome counts as settled
    // after its second line, and that line needs the timer.
    EXPECT_TRUE(settledReports().empty());
    timer.advance(std::chrono::milliseconds(650));
    ASSERT_TRUE(reportedUntil({"/splash"}));

    flow->dismissSplash();
    ASSERT_TRUE(reportedUntil({"/splash", "/grid"}));
    flow->tapped(ManagedApp::calendar);
    flow->tapped(ManagedApp::contacts);
    flow->continueFromGrid();
    settle();
    ASSERT_TRUE(reportedUntil({"/splash", "/grid", "calendar/grant"}));
    flow->allowCurrent();
    settle();
    ASSERT_TRUE(reportedUntil({"/splash", "/grid", "calendar/grant", "calendar/granted"}));
    // The next card of the same screen is reported too.
    timer.advance(OnboardingFlowModel::advanceDelay);
    // The granted card moves on when the timer passes its delay. Settling afterwards runs the work
    // this starts, so that the Contacts card can come up and be reported.
    settle();
    ASSERT_TRUE(reportedUntil({"/splash", "/grid", "calendar/grant", "calendar/granted", "contacts/grant"}));

    for (const Traced& entry : traced) {
        if (entry.event == "onboarding settled") {
            EXPECT_TRUE(entry.still) << entry.app << "/" << entry.state;
        }
    }
}

// `index` counts from 1. `widths` and `inked` need one entry per pill, so both must be `total`
// long; pill n is compared with entry n - 1.
struct StepPillsCase {
    int index;
    int total;
    std::vector<double> widths;
    std::vector<bool> inked;
};

void PrintTo(const StepPillsCase& c, std::ostream* out) {
    *out << "step " << c.index << " of " << c.total;
}

class OnboardingStepPills : public ::testing::TestWithParam<StepPillsCase> {};

TEST_P(OnboardingStepPills, TheCurrentPillIsWideAndPassedOnesAreInked) {
    desktoptests::application();
    const StepPillsCase& row = GetParam();
    // The header is created alone, without a window or flow. With reduceMotion on, the widths can
    // be read straight away without waiting for a pill to grow or shrink.
    std::unique_ptr<QObject> header(DesktopEngine::create(
        desktoptests::engine().engine(), "WizardStepHeader.qml",
        {{"label", "Step 1 of 2"}, {"index", row.index}, {"total", row.total}, {"reduceMotion", true}}));
    // A tiny component reads the ink colour from the palette that the header uses. The test thus
    // compares with the current brand colour and needs no change when that colour does.
    QQmlComponent probe(&desktoptests::engine().engine());
    probe.setData(
        "import QtQuick\nimport Quorvel.Desktop\nQtObject { property color ink: QuorvelPalette.brandInk }",
        QUrl("qrc:/probe.qml"));
    std::unique_ptr<QObject> palette(probe.create());
    const QColor brandInk = palette->property("ink").value<QColor>();
    for (int number = 1; number <= row.total; ++number) {
        auto* pill = onboardingItem(qobject_cast<QQuickItem*>(header.get()), QString("pill%1").arg(number));
        ASSERT_NE(pill, nullptr) << number;
        EXPECT_DOUBLE_EQ(pill->width(), row.widths[std::size_t(number - 1)]) << number;
        // Compares two yes-or-no values, so it also fails when a pill that should be plain has the
        // brand ink.
        EXPECT_EQ(pill->property("color").value<QColor>() == brandInk, row.inked[std::size_t(number - 1)])
            << number;
    }
    auto* label = onboardingItem(qobject_cast<QQuickItem*>(header.get()), "stepLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("color").value<QColor>(), brandInk) << "the step label is in the brand ink";
    // The label given was "Step 1 of 2" for each row, whatever its index. The header therefore
    // shows the text it was handed, in capitals, and does not work one out from index and total.
    EXPECT_EQ(label->property("text").toString(), "STEP 1 OF 2");
}

TEST_F(OnboardingViewsTest, TheAssistantsStepSearchesWithTheSharedSearchFieldAndEscapeStillGoesBack) {
    open();
    flow->dismissSplash();
    flow->skipGrid();
    screen("onboarding-assistants-search");
    QQuickItem* search = onboardingItem(window->contentItem(), "assistantsSearch");
    ASSERT_NE(search, nullptr);
    // The class name of a type written in QML carries a generated ending after an underscore.
    // Cutting at the first "_" leaves the type's own name, here the name of the shared search
    // field.
    EXPECT_EQ(QString(search->metaObject()->className()).section('_', 0, 0), "ListSearchField");
    QQuickItem* text = onboardingItem(search, "searchText");
    ASSERT_NE(text, nullptr);
    text->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_C);
    QTest::keyClick(window.get(), Qt::Key_U);
    // The keys went to the window, not to the field, so this proves that the focused text reaches
    // the model's query. The clear button is expected as soon as the query is not empty.
    EXPECT_EQ(assistants->query(), "cu");
    EXPECT_TRUE(onboardingItem(search, "clearSearch")->isVisible());
    // The field still holds "cu" here. One Escape has to leave the step, rather than being used up
    // by the field to clear its text.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(flow->phase().kind, OnboardingFlowModel::PhaseKind::Grid) << "Escape goes back from the field";
}

// The third row stands past the end: at index 3 of 2 no pill is the current one, so both are 10
// wide, and both are inked because both steps are behind. With 1 of 2 the first pill is 26 wide
// and the second stays plain.
INSTANTIATE_TEST_SUITE_P(Steps, OnboardingStepPills,
                         ::testing::Values(StepPillsCase{1, 2, {26, 10}, {true, false}},
                                           StepPillsCase{2, 2, {10, 26}, {true, true}},
                                           StepPillsCase{3, 2, {10, 10}, {true, true}}));

// `setUp` lists the assistants already set up when the window opens. The three button flags
// describe the footer; a row with `openButton` needs at least one assistant, because the test
// names the first one on the button.
struct DoneFooterCase {
    const char* name;
    std::vector<Assistant> setUp;
    bool finishButton;
    bool openButton;
    bool openMenu;
    bool confetti;
};

void PrintTo(const DoneFooterCase& c, std::ostream* out) {
    *out << c.name;
}

class OnboardingDoneFooter : public OnboardingViewsTest,
                             public ::testing::WithParamInterface<DoneFooterCase> {};

TEST_P(OnboardingDoneFooter, OffersToOpenWhatCanBeOpened) {
    const DoneFooterCase& row = GetParam();
    for (const Assistant assistant : row.setUp) {
        desktoptests::markSetUpOverTheBridge(*defaults, home.path(), assistant);
    }
    open();
    flow->dismissSplash();
    flow->skipGrid();
    flow->continueAfterAssistants();
    const auto shot = screen(QString("onboarding-done-") + row.name);
    EXPECT_EQ(shown("finishButton"), row.finishButton);
    // The two Finish controls replace each other, so one flag settles both: the prominent button
    // where there is nothing to open, the plain one where opening an assistant is the main action.
    EXPECT_EQ(shown("finishPlain"), !row.finishButton);
    EXPECT_EQ(shown("openButton"), row.openButton);
    EXPECT_EQ(shown("openMenu"), row.openMenu);
    auto* confetti = onboardingItem(window->contentItem(), "confetti");
    ASSERT_NE(confetti, nullptr);
    // The confetti item must be there in each row. Whether it plays is told by its `active`
    // property, so the lookup alone would say nothing about the celebration.
    EXPECT_EQ(confetti->property("active").toBool(), row.confetti);
    if (row.openButton) {
        EXPECT_TRUE(shot.texts.contains(toQString(OnboardingCopy::openAssistant(row.setUp.front()))));
    }
    EXPECT_TRUE(shot.texts.contains(toQString(row.setUp.empty() ? OnboardingCopy::doneHeadlineNothingSetUp
                                                                : OnboardingCopy::doneHeadline)));
}

// The footer depends on how many of the assistants set up can be opened: none gives the Finish
// button, one a button with its name, two a menu. Claude Code shows the difference between set up
// and openable: it earns the confetti and the normal headline, but no Open button.
INSTANTIATE_TEST_SUITE_P(
    Openable, OnboardingDoneFooter,
    ::testing::Values(DoneFooterCase{"none", {}, true, false, false, false},
                      DoneFooterCase{"notAnApp", {Assistant::claudeCode}, true, false, false, true},
                      DoneFooterCase{"one", {Assistant::claudeDesktop}, false, true, false, true},
                      DoneFooterCase{
                          "two", {Assistant::claudeDesktop, Assistant::cursor}, false, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

/// The controls Tab visits from where the screen starts, once round; each must show its focus ring.
std::vector<std::string> onboardingTabOrder(QQuickWindow& window) {
    // The first entry is where the first Tab lands, so the control that had the keyboard at the
    // start comes last. A permission card starts on its grant button and gives grantBack,
    // grantSkip, grantButton. The round ends when the first name comes up again, or after 60
    // presses.
    std::vector<std::string> visited;
    for (int press = 0; press < 60; ++press) {
        QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem* focused = window.activeFocusItem();
        const std::string name = focused != nullptr ? focused->objectName().toStdString() : "";
        if (!visited.empty() && name == visited.front()) {
            break;
        }
        const bool ring = focused != nullptr && focused->property("visualFocus").toBool();
        // A stop without its ring gets a suffix, so a plain comparison of names also checks the
        // rings, and the failure message shows which control lacks one.
        visited.push_back(name + (ring ? "" : " (no ring)"));
    }
    return visited;
}

/// Tab until `name` has the focus; whether it got there.
/// The name of the item with the keyboard; empty for none.
QString onboardingFocused(QQuickWindow& window) {
    // An item without an object name also gives an empty text, so an empty result does not prove
    // that nothing has the keyboard.
    return window.activeFocusItem() != nullptr ? window.activeFocusItem()->objectName() : QString();
}

/// Moves the keyboard to the item named `name` as a person does: Tab from stop to stop and, in the Apps list,
/// whose rows are one stop, Down or Up to the app's row and Tab to its switch.
bool onboardingTabTo(QQuickWindow& window, const QString& name) {
    // "appSwitch_" is 10 characters long, so "appSwitch_location" leaves "location" and the way
    // leads over "appRow_location". Any other name is its own target.
    const QString row = name.startsWith("appSwitch_") ? "appRow_" + name.mid(10) : name;
    const bool inList = row.startsWith("appRow_");
    // Looks before it presses, so a control that already has the keyboard costs no key. The limit
    // of 60 ends the search for a control that Tab does not reach, and the caller gets false.
    for (int press = 0; press < 60; ++press) {
        const QString at = onboardingFocused(window);
        if (at == name) {
            return true;
        }
        // In the list but on another row: Tab would leave that row for its switch and then the
        // list, so the arrows have to find the right row first.
        if (inList && at.startsWith("appRow_") && at != row) {
            for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
                // Presses until the row is reached or a press no longer moves the keyboard, which
                // marks the end of the list. Down is tried first and Up then searches the other
                // way, so the start may be above or below the target. `before` starts empty, so at
                // least one key is pressed.
                for (QString before;
                     onboardingFocused(window) != row && onboardingFocused(window) != before;) {
                    before = onboardingFocused(window);
                    QTest::keyClick(&window, key);
                }
            }
            // Both ends were reached without meeting the row, so it is not in the list, perhaps
            // filtered out by a search. More Tabs could not help.
            if (onboardingFocused(window) != row) {
                return false;
            }
            // Back to the check at the top: if the row itself was wanted it ends there, and if its
            // switch was, the next Tab goes from the row to it.
            continue;
        }
        QTest::keyClick(&window, Qt::Key_Tab);
    }
    return false;
}

TEST_F(OnboardingViewsTest, TheDoneScreenIsReachedByTabInOrderWithARingAndSpacePressesItsControls) {
    defaults->setString(DefaultsAssistantRecord::key(Assistant::claudeDesktop), "set-up");
    open();
    flow->dismissSplash();
    flow->skipGrid();
    flow->continueAfterAssistants();
    screen("onboarding-done-keyboard");
    // One assistant that can be opened is set up, so the footer has the plain Finish and an Open
    // button. An entry with the suffix for a missing ring would break the equality.
    EXPECT_EQ(onboardingTabOrder(*window),
              (std::vector<std::string>{"questionCapsule", "finishPlain", "openButton"}));

    ASSERT_TRUE(onboardingTabTo(*window, "questionCapsule"));
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(onboardingItem(window->contentItem(), "capsuleSymbol")->property("name").toString(),
              "checkmark")
        << "Space copies the question";
    // A tool tip of Qt Quick Controls is a popup object and not an item of the visual tree, so
    // onboardingItem() would not find it. It is looked up among the window's child objects
    // instead.
    auto* tip = window->findChild<QObject*>("capsuleTip");
    ASSERT_NE(tip, nullptr);
    // Shown (as hovering shows it), it stands beside the capsule, off the sentences above and below.
    tip->setProperty("delay", 0);
    // The delay was set to 0 before this; with the delay the tip has for hovering, it would open
    // later. The position is read once `opened` is true, when the tip has its final place.
    tip->setProperty("visible", true);
    ASSERT_TRUE(desktoptests::processEventsUntil([tip] { return tip->property("opened").toBool(); }));
    QQuickItem* capsule = onboardingItem(window->contentItem(), "questionCapsule");
    // The tip's x and y count from the capsule's corner. An x of at least the capsule's width puts
    // it to the right, and its y range must lie within the capsule's height: a tip 20 high beside
    // a capsule 32 high may start anywhere from 0 to 12.
    EXPECT_GE(tip->property("x").toReal(), capsule->width());
    EXPECT_GE(tip->property("y").toReal(), 0);
    EXPECT_LE(tip->property("y").toReal() + tip->property("height").toReal(), capsule->height());
    // A timeout above 0 makes the tip close by itself; a value below 0 would leave it standing.
    EXPECT_GT(tip->property("timeout").toInt(), 0);

    ASSERT_TRUE(onboardingTabTo(*window, "finishPlain"));
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_FALSE(window->isVisible()) << "Space on Finish ends the first run";
}

// Return and Enter press the focused button of each screen as Space does, not the screen's own default.
TEST_F(OnboardingViewsTest, ReturnAndEnterPressTheFocusedButtonOfEachScreenAsSpaceDoes) {
    defaults->setString(DefaultsAssistantRecord::key(Assistant::claudeDesktop), "set-up");
    script->entry(ManagedApp::calendar) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    // Each row names a control, the key to press on it and how to get to its screen from the
    // welcome. `phase` and `shown` are what must hold after the key.
    struct Case {
        const char* control;
        Qt::Key key;
        std::function<void()> reach;
        // The phase after, and whether the window is still up.
        const char* phase;
        bool shown;
    };
    const auto grid = [this] {
        flow->dismissSplash();
        flow->tapped(ManagedApp::calendar);
    };
    const auto assistantsStep = [this] {
        flow->dismissSplash();
        flow->skipGrid();
    };
    // Skip, Back and Copy are all controls whose key could be caught by the screen's default
    // button instead. The row for Finish stands last, because it ends the first run and the rows
    // before it need that run still open.
    const Case cases[] = {
        {"gridSkip", Qt::Key_Return, grid, "assistants", true},
        {"grantBack", Qt::Key_Return, [this] { startPass({ManagedApp::calendar}); }, "grid", true},
        {"grantSkip", Qt::Key_Enter, [this] { startPass({ManagedApp::calendar}); }, "assistants", true},
        {"assistantsBack", Qt::Key_Return, assistantsStep, "grid", true},
        {"copyElse", Qt::Key_Enter, assistantsStep, "assistants", true},
        {"finishPlain", Qt::Key_Return,
         [&] {
             assistantsStep();
             flow->continueAfterAssistants();
         },
         "done", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + QTest::toString(c.key));
        // A fresh flow and window per row, so `reach` can count on starting at the welcome. What
        // the script and the effects recorded is not reset and adds up over the rows.
        open();
        c.reach();
        screen(QString("onboarding-return-") + c.control);
        ASSERT_TRUE(onboardingTabTo(*window, c.control));
        QTest::keyClick(window.get(), c.key);
        settle();
        EXPECT_EQ(flow->phaseName().toStdString(), c.phase);
        EXPECT_EQ(window->isVisible(), c.shown);
        // Had Return gone to the card's default instead of Back or Skip, a permission would have
        // been requested. The counter runs over all rows, so it must still be 0 at the end.
        EXPECT_EQ(script->requests, 0) << "nothing was asked";
        EXPECT_EQ(effects->openedURLs(), std::vector<std::string>{}) << "no assistant was opened";
    }
    // Checked after the loop because one row, "copyElse", presses the button that copies. Its
    // phase and window do not change, so the clipboard is the evidence that the key did something.
    EXPECT_TRUE(effects->clipboard().has_value()) << "Copy Configuration copied";
}

// Return on the assistants step's card that has the keyboard: one already set up leaves it to the step's
// default, Continue; one not set up yet is set up, as Space does.
TEST_F(OnboardingViewsTest, ReturnOnAnAssistantCardSetUpContinuesAndOnAnotherSetsItUp) {
    // Makes Cline an assistant that is found but not set up, while the line below records Claude
    // Desktop as set up. The step then has one card of each kind.
    installCommand("cline");
    defaults->setString(DefaultsAssistantRecord::key(Assistant::claudeDesktop), "set-up");
    struct Case {
        const char* card;
        // The phase after, and whether a setup started.
        const char* phase;
        std::size_t setups;
    };
    const Case cases[] = {
        {"assistantCard_claude-desktop", "done", 0},
        {"assistantCard_cline", "assistants", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        open();
        flow->dismissSplash();
        flow->skipGrid();
        settle();
        screen(QString("onboarding-return-on-") + c.card);
        ASSERT_TRUE(onboardingTabTo(*window, c.card));
        // Background work may already be waiting, so the test counts what the key adds. The count
        // has to be compared before settle(), which empties the list: for Cline it grows by one,
        // for Claude Desktop not at all.
        const std::size_t before = background.pending.size();
        QTest::keyClick(window.get(), Qt::Key_Return);
        EXPECT_EQ(background.pending.size() - before, c.setups);
        EXPECT_EQ(effects->openedURLs(), std::vector<std::string>{}) << "no download page was opened";
        settle();
        EXPECT_EQ(flow->phaseName().toStdString(), c.phase);
    }
}

// Every card starts with the keyboard, and its ring, on its grant button, wherever the keyboard was on the
// card before it: the first run's next card after a refused one skipped from the keyboard, and the Apps
// pane's next pass after one left with Back. Return then allows.
TEST_F(OnboardingViewsTest, EveryCardStartsOnItsGrantButtonAndReturnAllows) {
    // `reach` brings up the card that is checked, and `app` says whose card it is. The checks
    // after the loop's call to `reach` are the same for the first run and the Apps pane.
    struct Case {
        const char* name;
        // Shows the card of `app` after the keyboard pressed Skip or Back on a card before it.
        std::function<void()> reach;
        ManagedApp app;
    };
    const Case cases[] = {
        {"first run, after Skip on a refused card",
         [this] {
             // Contacts is refused from the start, so its card opens in the denied state and the
             // keyboard has to be moved to Skip. Shortcuts, never asked, comes second and must
             // start on its own grant button.
             script->entry(ManagedApp::contacts) = {PermissionStatus::denied, PermissionStatus::denied};
             script->entry(ManagedApp::shortcuts) = {PermissionStatus::notDetermined,
                                                     PermissionStatus::granted};
             open();
             startPass({ManagedApp::contacts, ManagedApp::shortcuts});
             screen("onboarding-refused-keyboard");
             ASSERT_TRUE(onboardingTabTo(*window, "grantSkip"));
             QTest::keyClick(window.get(), Qt::Key_Return);
             settle();
             // The number is the card's place in the pass, counted from 0, so grant(1) is the
             // second of the two apps.
             ASSERT_EQ(flow->phase(), OnboardingFlowModel::Phase::grant(1)) << "the Shortcuts card";
         },
         ManagedApp::shortcuts},
        {"Apps pane, after a pass left with Back",
         [this] {
             // This stays set for the rest of the test, since the defaults are shared by the rows.
             // The row that needs an unfinished first run therefore has to come before this one.
             defaults->setBool("onboarding.completed", true);
             script->entry(ManagedApp::location) = {PermissionStatus::notDetermined,
                                                    PermissionStatus::granted};
             script->entry(ManagedApp::notes) = {PermissionStatus::notDetermined, PermissionStatus::granted};
             openAppsPane();
             ASSERT_TRUE(onboardingTabTo(*window, "appSwitch_location"));
             QTest::keyClick(window.get(), Qt::Key_Space);
             screen("settings-apps-card-left-with-back");
             ASSERT_EQ(flow->phase(), OnboardingFlowModel::Phase::grant(0));
             ASSERT_TRUE(onboardingTabTo(*window, "grantBack"));
             QTest::keyClick(window.get(), Qt::Key_Return);
             settle();
             panetests::settle(*window);
             // Back has to end the pass and return to the list before another switch can be
             // pressed. The second pass holds one app again, so its card is number 0 once more.
             ASSERT_EQ(flow->phase().kind, OnboardingFlowModel::PhaseKind::Grid);
             ASSERT_TRUE(onboardingTabTo(*window, "appSwitch_notes"));
             QTest::keyClick(window.get(), Qt::Key_Space);
             settle();
             ASSERT_EQ(flow->phase(), OnboardingFlowModel::Phase::grant(0)) << "the Notes card";
         },
         ManagedApp::notes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set back before `reach`, not after it. The later comparison with 1 then also shows that
        // moving through the earlier card asked for nothing.
        script->requests = 0;
        c.reach();
        screen(QString("onboarding-card-starts-on-grant-") + QString::fromUtf8(c.app.rawValue()));
        QQuickItem* focused = window->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->objectName().toStdString(), "grantButton");
        EXPECT_TRUE(focused->property("visualFocus").toBool()) << "the ring shows where the keyboard is";
        QTest::keyClick(window.get(), Qt::Key_Return);
        settle();
        // Gives the granted card the time it stays up before the flow moves on, so that the pass
        // is over before the stored grant is read.
        timer.advance(std::chrono::milliseconds(600));
        settle();
        EXPECT_EQ(script->requests, 1) << "Return asked for the app on the card";
        EXPECT_TRUE(defaults->boolForKey(DefaultsGrantStore::key(c.app)));
        // Destroys the window while its flow still exists. The next row replaces the flow, and the
        // old window would be left pointing to a model that is gone.
        window.reset();
    }
}

// A switch in the panel for an app never asked opens the first run's window on that app's card: once the
// window has the keyboard, the card's grant button has it with its ring, and Return asks.
TEST_F(OnboardingViewsTest, ACardOpenedFromThePanelShowsTheRingOnItsGrantButton) {
    script->entry(ManagedApp::calendar) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    makeTracedFlow();
    // The switch is thrown before there is a window, so the flow already stands on the card when
    // the window is built. The card has to take the keyboard as the window's first screen, without
    // a change of screen to set it off.
    flow->switchOn(ManagedApp::calendar, {});
    settle();
    ASSERT_EQ(flow->phase(), OnboardingFlowModel::Phase::grant(0));
    showFlowWindow();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    screen("onboarding-card-from-panel");
    QQuickItem* focused = window->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName().toStdString(), "grantButton");
    EXPECT_TRUE(focused->property("visualFocus").toBool()) << "the ring shows where the keyboard is";
    // The test compares with the count just before the key, so it measures this one press and does
    // not depend on what happened on the way.
    const int asked = script->requests;
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(script->requests, asked + 1) << "Return asked for the app on the card";
}

// After the first run, the panel's switch of an app never asked opens the settings window's Apps pane on the
// app's card: the grant button has the keyboard with its ring there too, and Return asks.
TEST_F(OnboardingViewsTest, ACardOpenedFromThePanelInTheSettingsWindowShowsTheRingOnItsGrantButton) {
    defaults->setBool("onboarding.completed", true);
    script->entry(ManagedApp::calendar) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    makeReentryFlow();
    flow->switchOn(ManagedApp::calendar, {});
    settle();
    ASSERT_EQ(flow->phase(), OnboardingFlowModel::Phase::grant(0));
    std::optional<SettingsWindowController> controller;
    // Passing false keeps the flow that is already on Calendar's card. The default would replace
    // it with a new model, and the pane would open on the list.
    QQuickWindow& shown = openSettings(controller, StatusPanel::Pane::apps, false);
    shown.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    panetests::settle(shown);
    (void)desktoptests::capture(shown, "settings-card-from-panel");
    QQuickItem* focused = shown.activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName().toStdString(), "grantButton");
    EXPECT_TRUE(focused->property("visualFocus").toBool()) << "the ring shows where the keyboard is";
    const int asked = script->requests;
    QTest::keyClick(&shown, Qt::Key_Return);
    settle();
    EXPECT_EQ(script->requests, asked + 1) << "Return asked for the app on the card";
}

// The Messages file dialog takes the keyboard while it is up; closed without a file, the card is ready to ask
// again with the keyboard and its ring back on its button once its window has the keyboard again.
TEST_F(OnboardingViewsTest, ACardWhoseDialogClosedWithoutAFileHasTheRingBackOnItsButton) {
    // For Messages the scripted "denied" plays the part of a dialog closed without a file. The
    // card has to go back to idle and offer the request again, not show a refusal.
    script->entry(ManagedApp::messages) = {PermissionStatus::notDetermined, PermissionStatus::denied};
    open();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    startPass({ManagedApp::messages});
    screen("onboarding-messages-card");
    QTest::keyClick(window.get(), Qt::Key_Return);
    // Checked without settling, so that the answer is still on its way. The dialog below comes up
    // during this wait.
    ASSERT_EQ(flow->cardCase(), OnboardingFlowModel::CardCase::Awaiting);
    // A plain second window plays the file dialog. What matters is that it becomes the active
    // window and takes the keyboard from the onboarding window.
    QQuickWindow dialog;
    dialog.resize(200, 100);
    dialog.show();
    dialog.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The answer arrives while the other window is active, so the card changes state without
    // having the keyboard. The focus and its ring are examined after the dialog has closed and the
    // window is active again.
    settle();
    ASSERT_EQ(flow->cardCase(), OnboardingFlowModel::CardCase::Idle);
    dialog.close();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    screen("onboarding-messages-closed-without-a-file");
    QQuickItem* focused = window->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName().toStdString(), "grantButton");
    EXPECT_TRUE(focused->property("visualFocus").toBool());
    EXPECT_TRUE(shown("grantHint"));
}

TEST_F(OnboardingViewsTest, AnAssistantChosenFromTheOpenMenuGetsTheQuestionAndEndsTheFirstRun) {
    // Two assistants that can be opened are needed: with one the footer has a plain button and no
    // menu.
    for (const Assistant assistant : {Assistant::claudeDesktop, Assistant::cursor}) {
        desktoptests::markSetUpOverTheBridge(*defaults, home.path(), assistant);
    }
    open();
    flow->dismissSplash();
    flow->skipGrid();
    flow->continueAfterAssistants();
    screen("onboarding-done-menu");
    ASSERT_TRUE(onboardingTabTo(*window, "openMenu"));
    QTest::keyClick(window.get(), Qt::Key_Space);
    QQuickItem* cursor = nullptr;
    ASSERT_TRUE(desktoptests::processEventsUntil([&] {
        cursor = onboardingItem(window->contentItem(), "openItem_cursor");
        // The menu's items appear when it opens. An item can exist before it is laid out, and with
        // a height of 0 its middle would not be a place to click.
        return cursor != nullptr && cursor->isVisible() && cursor->height() > 0;
    }));
    // The middle of the item in scene coordinates, which for a window's content are the
    // coordinates the mouse click expects.
    const QPointF middle = cursor->mapToScene(QPointF(cursor->width() / 2, cursor->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    EXPECT_TRUE(desktoptests::processEventsUntil([this] { return !window->isVisible(); }))
        << "the choice ends the first run";
    // The question is built from the apps that are on, so the expected text is made from the
    // flow's own list instead of being written out here.
    EXPECT_EQ(effects->clipboard(), OnboardingWords::starterPrompt(flow->enabledApps()).toStdString());
    // Cursor, not on this system, opens its download page: the choice reached the item chosen.
    ASSERT_EQ(effects->openedURLs().size(), 1U);
    EXPECT_NE(effects->openedURLs().front().find("cursor"), std::string::npos)
        << effects->openedURLs().front();
}

// The grid starts with the keyboard on its first card, whether the window opens on it or the welcome leads to
// it: Space ticks that card and each Tab moves to the next one with its ring, so Space and Tab tick them all.
TEST_F(OnboardingViewsTest, TheAppGridStartsWithTheKeyboardOnItsFirstCard) {
    for (const bool openedOnGrid : {true, false}) {
        SCOPED_TRACE(openedOnGrid ? "the window opened on the grid" : "the grid after the welcome");
        // The two halves of open() are called separately so that the welcome can be dismissed
        // either before the window exists or after it is active. The grid takes the keyboard by a
        // different route in each case.
        makeTracedFlow();
        if (openedOnGrid) {
            flow->dismissSplash();
        }
        showFlowWindow();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        if (!openedOnGrid) {
            flow->dismissSplash();
        }
        screen(openedOnGrid ? "onboarding-grid-opened-keyboard" : "onboarding-grid-keyboard");
        ASSERT_NE(window->activeFocusItem(), nullptr);
        EXPECT_EQ(window->activeFocusItem()->objectName(), "appCard_calendar");
        EXPECT_TRUE(window->activeFocusItem()->property("visualFocus").toBool()) << "with its ring";
        QTest::keyClick(window.get(), Qt::Key_Space);
        EXPECT_TRUE(flow->selection().contains(ManagedApp(ManagedApp::calendar).value()));
        QTest::keyClick(window.get(), Qt::Key_Tab);
        ASSERT_NE(window->activeFocusItem(), nullptr);
        EXPECT_EQ(window->activeFocusItem()->objectName(), "appCard_reminders");
        EXPECT_TRUE(window->activeFocusItem()->property("visualFocus").toBool());
        QTest::keyClick(window.get(), Qt::Key_Space);
        // Starts at 2 because the first two cards were ticked above. With ten apps the loop runs
        // eight times, one Tab and one Space each, and a Tab that skipped a card would leave the
        // final count short.
        for (std::size_t card = 2; card < ManagedApp::allCases().size(); ++card) {
            QTest::keyClick(window.get(), Qt::Key_Tab);
            QTest::keyClick(window.get(), Qt::Key_Space);
        }
        EXPECT_EQ(flow->selection().size(), ManagedApp::allCases().size()) << "every app ticked";
        window.reset();
    }
}

TEST_F(OnboardingViewsTest, TabReachesTheFirstCardOfTheAssistantsGridWithoutSkippingIt) {
    // Puts one card into the group of assistants found. Without it the first card after the search
    // field would be one of the missing assistants.
    installCommand("cline");
    open();
    flow->dismissSplash();
    flow->skipGrid();
    screen("onboarding-assistants-keyboard");
    // In reading order: the search field above the cards, then the first card.
    QTest::keyClick(window.get(), Qt::Key_Tab);
    ASSERT_NE(window->activeFocusItem(), nullptr);
    EXPECT_EQ(window->activeFocusItem()->objectName(), "searchText");
    QTest::keyClick(window.get(), Qt::Key_Tab);
    ASSERT_NE(window->activeFocusItem(), nullptr);
    EXPECT_EQ(window->activeFocusItem()->objectName(), "assistantCard_cline");
    EXPECT_TRUE(window->activeFocusItem()->property("visualFocus").toBool());
}

// At every stop of Tab on each screen the focused control is in view, its ring whole and clear of its text.
TEST_F(OnboardingViewsTest, EveryScreenKeepsTheFocusedControlInViewWithItsRingWholeAndClear) {
    installCommand("cline");
    defaults->setString(DefaultsAssistantRecord::key(Assistant::claudeDesktop), "set-up");
    script->entry(ManagedApp::calendar) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    open();
    struct Case {
        const char* screen;
        std::function<void()> reach;
    };
    // These rows build on each other: one window walks through the first run, so their order
    // matters. The third goes back from Calendar's card to the grid before it skips, because the
    // step is reached from there.
    const Case cases[] = {
        {"grid", [this] { flow->dismissSplash(); }},
        {"grant", [this] { startPass({ManagedApp::calendar}); }},
        {"assistants",
         [this] {
             flow->back();
             settle();
             flow->skipGrid();
         }},
        {"done", [this] { flow->continueAfterAssistants(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        c.reach();
        screen(QString("onboarding-walk-") + c.screen);
        // The faults are compared with an empty list rather than counted, so a failure prints each
        // fault found.
        EXPECT_EQ(desktoptests::tabWalkFaults(*window), std::vector<std::string>{});
    }
}

TEST_F(OnboardingViewsTest, TabThroughTheMissingAssistantsScrollsEachCardAndCopyConfigurationIntoView) {
    open();
    flow->dismissSplash();
    flow->skipGrid();
    screen("onboarding-assistants-top");
    QQuickItem* scroll = onboardingItem(window->contentItem(), "missingGrid");
    // Climbs from the grid of cards to the nearest scrolling item around it. QQuickFlickable is
    // the C++ class behind Qt Quick's Flickable and the views built on it; the loop ends with null
    // if there is none.
    while (scroll != nullptr && !scroll->inherits("QQuickFlickable")) {
        scroll = scroll->parentItem();
    }
    ASSERT_NE(scroll, nullptr);
    // The test means something only while the content is taller than the view. If all cards
    // fitted, nothing would need to scroll and the checks below would prove nothing.
    ASSERT_GT(scroll->property("contentHeight").toReal(), scroll->height()) << "the cards run below the fold";
    // The last card of the list and the button below it. Both lie beyond the first screenful, so
    // reaching them must have moved the content away from 0.
    for (const QString last : {"assistantCard_jetbrains", "copyElse"}) {
        SCOPED_TRACE(last.toStdString());
        ASSERT_TRUE(onboardingTabTo(*window, last));
        EXPECT_EQ(desktoptests::focusFaults(*window), std::vector<std::string>{});
        EXPECT_GT(scroll->property("contentY").toReal(), 0);
    }
    screen("onboarding-assistants-copy-focused", false);
}

// In the onboarding window's width the copy's confirmation fits beside its button, and shows there whole.
TEST_F(OnboardingViewsTest, TheCopiedConfirmationStandsBesideTheButtonWhereBothFitOnOneLine) {
    open();
    flow->dismissSplash();
    flow->skipGrid();
    screen("onboarding-assistants-before-copy");
    QQuickItem* button = onboardingItem(window->contentItem(), "copyElse");
    QQuickItem* done = onboardingItem(window->contentItem(), "copyElseDone");
    ASSERT_TRUE(button && done);
    QQuickItem* scroll = button;
    while (scroll != nullptr && !scroll->inherits("QQuickFlickable")) {
        scroll = scroll->parentItem();
    }
    ASSERT_NE(scroll, nullptr);
    // Scrolls to the very end, where the button stands. Content 900 high in a view of 400 gives
    // 500; content shorter than the view would give a negative position, which max() turns into 0.
    scroll->setProperty("contentY",
                        std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
    // Sets the model's flag directly, so the confirmation shows without a click and without going
    // through the clipboard. It fades in, hence the wait for full opacity.
    assistants->setCopiedGeneric(true);
    ASSERT_TRUE(desktoptests::processEventsUntil([done] { return done->opacity() == 1; }));
    const QRectF buttonBox = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    const QRectF doneBox = done->mapRectToScene(QRectF(0, 0, done->width(), done->height()));
    EXPECT_GT(doneBox.left(), buttonBox.right());
    // Button and text may differ in height, so their middles are compared, with 2 points to spare.
    // Together with the line count of 1 this rules out a confirmation that has wrapped below the
    // button.
    EXPECT_NEAR(doneBox.center().y(), buttonBox.center().y(), 2.0);
    EXPECT_EQ(done->property("lineCount").toInt(), 1);
    // Visible and opaque is not enough inside a scrolling area, which may cut an item off. The
    // whole rectangle has to lie within the view.
    EXPECT_TRUE(scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height())).contains(doneBox));
    screen("onboarding-assistants-copied");
}

// A missing assistant's card is a button, not a disabled one: its texts read at 4.5:1 in both palettes.
TEST_F(OnboardingViewsTest, TheMissingAssistantsCardsReadAtFourAndAHalfToOneInLightAndDark) {
    // The palette belongs to the application and not to this window, so it is kept here and put
    // back at the end. Tests that run later in the same process would otherwise draw in the dark
    // colours.
    const QPalette saved = QGuiApplication::palette();
    // A white desktop with a dark grey text, as well as Qt's own light grey one.
    QPalette white = saved;
    white.setColor(QPalette::Window, QColor(Qt::white));
    white.setColor(QPalette::WindowText, QColor(0x26, 0x28, 0x2A));
    white.setColor(QPalette::Base, QColor(Qt::white));
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    dark.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
    open();
    flow->dismissSplash();
    flow->skipGrid();
    for (const auto& [name, palette] :
         {std::pair{"light", saved}, std::pair{"white", white}, std::pair{"dark", dark}}) {
        SCOPED_TRACE(name);
        QGuiApplication::setPalette(palette);
        screen(QString("onboarding-assistants-") + name);
        QQuickItem* grid = onboardingItem(window->contentItem(), "missingGrid");
        int cards = 0;
        for (QQuickItem* card : grid->childItems()) {
            // The grid's children are not all cards; a repeater, for one, is an item of its own.
            // The name sorts them out.
            if (!card->objectName().startsWith("assistantCard_")) {
                continue;
            }
            ++cards;
            QQuickItem* fill = onboardingItem(card, "cardFill");
            // Contrast is measured between the colours as they end up on the screen: the card's
            // fill is laid over the window first, and the text is then laid over that result. The
            // raw colour of a translucent text would give a wrong ratio.
            const QColor behind =
                desktoptests::shownOver(*fill, fill->property("color").value<QColor>(), window->color());
            for (const char* part : {"cardName", "cardLine"}) {
                QQuickItem* text = onboardingItem(card, part);
                const QColor shown =
                    desktoptests::shownOver(*text, text->property("color").value<QColor>(), behind);
                EXPECT_GE(desktoptests::contrast(shown, behind), 4.5)
                    << card->objectName().toStdString() << " " << part << " " << shown.name().toStdString()
                    << " on " << behind.name().toStdString();
            }
        }
        // Without a card the loop would pass with nothing checked, for example after a change to
        // the object names.
        EXPECT_GT(cards, 0);
    }
    QGuiApplication::setPalette(saved);
}

TEST_F(OnboardingViewsTest, TheDisabledContinueCarryingTheInstructionReadsAtFourAndAHalfToOne) {
    open();
    flow->dismissSplash();
    screen("onboarding-grid-nothing-chosen");
    auto* button = qobject_cast<QQuickItem*>(onboardingItem(window->contentItem(), "gridContinue"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    // `contentItem` and `background` are the two parts of a Qt Quick Controls button: the title
    // and the surface behind it. Their colours are read from the live items, so the disabled look
    // is measured as it is drawn.
    auto* title = button->property("contentItem").value<QQuickItem*>();
    auto* fill = button->property("background").value<QQuickItem*>();
    ASSERT_NE(title, nullptr);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(title->property("text").toString(), toQString(OnboardingCopy::continueDisabled));
    const QColor ground = window->color();
    // The disabled button may be translucent, so its fill is first combined with the window's
    // colour, and the title with that.
    const QColor behind = desktoptests::shownOver(*fill, fill->property("color").value<QColor>(), ground);
    const QColor shown = desktoptests::shownOver(*title, title->property("color").value<QColor>(), behind);
    EXPECT_GE(desktoptests::contrast(shown, behind), 4.5);

    // One tick turns the instruction into a working button. The colours change with it, so the
    // contrast is measured a second time for the enabled look.
    flow->tapped(ManagedApp::calendar);
    QCoreApplication::processEvents();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_GE(desktoptests::contrast(title->property("color").value<QColor>(),
                                     fill->property("color").value<QColor>()),
              4.5);
}

TEST_F(OnboardingViewsTest, EveryControlOfAPermissionCardIsReachedByTabWithARing) {
    script->entry(ManagedApp::calendar) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    script->entry(ManagedApp::contacts) = {PermissionStatus::notDetermined, PermissionStatus::denied};
    open();
    startPass({ManagedApp::calendar, ManagedApp::contacts});
    screen("onboarding-grant-keyboard");
    // The card starts on its grant button, so the first Tab comes round to Back and the grant
    // button closes the list.
    EXPECT_EQ(onboardingTabOrder(*window),
              (std::vector<std::string>{"grantBack", "grantSkip", "grantButton"}));

    // Granted, then reached again with Back: Continue keeps it on; Skip is not offered.
    flow->allowCurrent();
    settle();
    timer.advance(std::chrono::milliseconds(600));
    settle();
    // The flow has moved on to Contacts by now, and Back returns to Calendar's card, which is
    // already granted. Its controls differ from a card that still has to ask: Continue takes the
    // place of the grant button and Skip is gone.
    flow->back();
    screen("onboarding-grant-granted-again");
    EXPECT_FALSE(shown("grantSkip"));
    EXPECT_EQ(onboardingTabOrder(*window), (std::vector<std::string>{"grantBack", "grantedContinue"}));
    ASSERT_TRUE(onboardingTabTo(*window, "grantedContinue"));
    QTest::keyClick(window.get(), Qt::Key_Space);
    settle();
    // Back on the second card, counted from 0. The stored grant is checked along with it, because
    // going on from a granted card must not switch the app off.
    EXPECT_EQ(flow->grantIndex(), 1);
    EXPECT_TRUE(defaults->boolForKey(DefaultsGrantStore::key(ManagedApp::calendar)));
}

TEST_F(OnboardingViewsTest, TheSentenceOfASetupStandsRightUnderTheFoundCardsAboveTheMissingOnes) {
    installCommand("cline");
    open();
    flow->dismissSplash();
    flow->skipGrid();
    // Calls the model directly instead of pressing the card: this test is about where the
    // resulting sentence stands, not about the controls.
    assistants->setUp(Assistant::cline);
    settle();
    screen("onboarding-assistants-set-up");
    QQuickItem* notes = onboardingItem(window->contentItem(), "notes");
    QQuickItem* found = onboardingItem(window->contentItem(), "foundGrid");
    QQuickItem* missing = onboardingItem(window->contentItem(), "missingGrid");
    ASSERT_TRUE(notes && found && missing);
    ASSERT_FALSE(assistants->notes().isEmpty());
    EXPECT_LT(notes->y(), missing->y());
    // The gap between the lower edge of the found cards and the sentence: cards at y 100 and 80
    // high allow the sentence to start at 200 at the latest. The values are compared unmapped,
    // which holds as long as the three items share a parent.
    EXPECT_LE(notes->y() - (found->y() + found->height()), 20);
    // Within the first screenful, where the card that was set up is.
    const QPointF at = notes->mapToItem(window->contentItem(), QPointF(0, notes->height()));
    EXPECT_LT(at.y(), window->height());
}

// A setup's sentence names the file it wrote; wrapped at any width, its path breaks after a separator, as
// Settings breaks it, never after the "-" inside "anythingllm-desktop".
TEST_F(OnboardingViewsTest, TheSentenceOfASetupBreaksItsPathAfterSeparatorsOnly) {
    // Made before the window opens, inside the configuration folder the fixture gave the
    // assistants model, so that the setup has a folder with a hyphen in its name to write to.
    std::filesystem::create_directories(home.path() + "/.config/anythingllm-desktop");
    open();
    flow->dismissSplash();
    flow->skipGrid();
    assistants->setUp(Assistant::anythingLLM);
    settle();
    screen("onboarding-assistants-path-sentence");
    // Makes sure the sentence really contains the hyphenated folder followed by a separator. If it
    // did not, the check for line ends below could not fail.
    ASSERT_THAT(assistants->notes().join("").toStdString(), ::testing::HasSubstr("anythingllm-desktop/"));
    QQuickItem* notes = onboardingItem(window->contentItem(), "notes");
    ASSERT_NE(notes, nullptr);
    QQuickItem* sentence = nullptr;
    // Held in a std::function because it calls itself for the children. It looks for a text item
    // by its content, as the sentences carry no object name that the test could use.
    std::function<void(QQuickItem*)> look = [&](QQuickItem* item) {
        if (item->inherits("QQuickText") && item->property("text").toString().contains("anythingllm")) {
            sentence = item;
        }
        for (QQuickItem* child : item->childItems()) {
            look(child);
        }
    };
    look(notes);
    ASSERT_NE(sentence, nullptr);
    const QString shown = sentence->property("text").toString();
    // From 120 to 480 in steps of 4 makes 91 widths, so that at some of them the line would have
    // to end near the hyphen. One fixed width could miss it by chance.
    for (int width = 120; width <= 480; width += 4) {
        // Wraps the item's own text in its own font, so the breaks follow the string the screen
        // draws, including whatever the item has been given to steer them.
        QTextLayout wrapped(shown, sentence->property("font").value<QFont>());
        wrapped.beginLayout();
        for (QTextLine line = wrapped.createLine(); line.isValid(); line = wrapped.createLine()) {
            // Each line needs its width before the next is created, because the width decides how
            // much text it takes and where the next line starts.
            line.setLineWidth(width);
        }
        wrapped.endLayout();
        for (int at = 0; at + 1 < wrapped.lineCount(); ++at) {
            const QTextLine line = wrapped.lineAt(at);
            // The index of a line's last character: a line that starts at 10 and is 20 long ends
            // at 29.
            EXPECT_NE(shown.at(line.textStart() + line.textLength() - 1), QChar('-'))
                << width << ": " << shown.mid(line.textStart(), line.textLength()).toStdString();
        }
    }
}

// The cards and the foot below them keep clear of the scroll bar beside them, at every search.
TEST_F(OnboardingViewsTest, TheAssistantCardsAndTheFootKeepClearOfTheScrollBar) {
    open();
    flow->dismissSplash();
    flow->skipGrid();
    QQuickItem* scroll = onboardingItem(window->contentItem(), "assistantsScroll");
    ASSERT_NE(scroll, nullptr);
    QQuickItem* bar = nullptr;
    for (QQuickItem* child : scroll->childItems()) {
        // The scroll bar is found by its class and direction, since a scroll area can have one for
        // each direction among its children.
        if (child->inherits("QQuickScrollBar") && child->property("orientation").toInt() == Qt::Vertical) {
            bar = child;
        }
    }
    ASSERT_NE(bar, nullptr);
    // Three fillings of the list: all cards, the few that match, and none. The length of the
    // content differs between them, and with it what the bar has to do.
    for (const char* query : {"", "bolt", "nothing matches this"}) {
        SCOPED_TRACE(query);
        assistants->setProperty("query", QString(query));
        settle();
        screen(QString("onboarding-assistants-clear-of-bar-") + (*query ? QString(query).left(4) : "all"));
        // Read anew for each search, after the layout has settled, because a position kept from
        // the search before might no longer hold.
        const qreal barLeft = bar->mapToItem(window->contentItem(), QPointF(0, 0)).x();
        for (const char* part : {"missingGrid", "copyElseBody"}) {
            QQuickItem* item = onboardingItem(window->contentItem(), part);
            ASSERT_NE(item, nullptr) << part;
            const qreal right = item->mapToItem(window->contentItem(), QPointF(item->width(), 0)).x();
            // Asks for a gap of at least 4: with the bar's left edge at 540, a card may reach to
            // 536. Both edges are in the window's coordinates.
            EXPECT_LE(right + 4, barLeft) << part;
        }
    }
}

TEST_F(OnboardingViewsTest, AssistantNamesWrapOnTheirCardsInsteadOfBeingCut) {
    open();
    flow->dismissSplash();
    flow->skipGrid();
    screen("onboarding-assistants-names");
    int wrapped = 0;
    // Goes through all assistants, found or not, so each must have a card on this step. One
    // without a card stops the test at its name.
    for (const Assistant assistant : Assistant::allCases()) {
        SCOPED_TRACE(std::string(assistant.rawValue()));
        QQuickItem* card =
            onboardingItem(window->contentItem(), "assistantCard_" + QString::fromUtf8(assistant.rawValue()));
        ASSERT_NE(card, nullptr);
        QQuickItem* name = onboardingItem(card, "cardName");
        ASSERT_NE(name, nullptr);
        // `truncated` is true when a text has been cut to fit. The next checks make sure that the
        // full name was given to the item and that its lower edge stays inside the card.
        EXPECT_FALSE(name->property("truncated").toBool());
        EXPECT_EQ(name->property("text").toString(), QString::fromUtf8(assistant.displayName()));
        const QPointF bottom = name->mapToItem(card, QPointF(0, name->height()));
        EXPECT_LE(bottom.y(), card->height()) << "the card makes room for the name";
        // Counts the names that took more than one line. At least one must, or the checks above
        // would have been made on short names alone.
        wrapped += name->property("lineCount").toInt() > 1 ? 1 : 0;
    }
    EXPECT_GT(wrapped, 0) << "the long names (\"VS Code Insiders\") take two lines";
}

TEST_F(OnboardingViewsTest, ASetupInProgressShowsASpinnerOnItsCardAndTakesNoSecondPress) {
    open();
    flow->dismissSplash();
    flow->skipGrid();
    // The setup's work is left waiting in the background, which is the state under test. Events
    // are processed below without settle(), since settling would finish the setup and hide the
    // spinner.
    assistants->setUp(Assistant::claudeCode);
    QCoreApplication::processEvents();
    auto* card = onboardingItem(window->contentItem(), "assistantCard_claude-code");
    ASSERT_NE(card, nullptr);
    auto* spinner = onboardingItem(card, "setupSpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    // The press starts no second setup: nothing more waits for the background work than before it.
    const std::size_t waiting = background.pending.size();
    // Sends the card's signal directly, so a press counts even if the card would not accept a
    // mouse click at this moment. The refusal of a second setup therefore has to lie behind the
    // signal.
    QMetaObject::invokeMethod(card, "clicked");
    EXPECT_EQ(background.pending.size(), waiting);
    settle();
    // The rows are drawn afresh from the model.
    card = onboardingItem(window->contentItem(), "assistantCard_claude-code");
    // The pointer from before the setup must not be used again: the card it pointed to may have
    // been deleted when the rows were rebuilt.
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(onboardingItem(card, "setupSpinner")->isVisible());
}

TEST_F(OnboardingViewsTest, AfterAPassStartedInTheAppsPaneThePageIsOnTheAppSwitchedOn) {
    defaults->setBool("onboarding.completed", true);
    script->entry(ManagedApp::contacts) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    script->entry(ManagedApp::reminders) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    openAppsPane();
    // Contacts chosen in the list and switched on from its page; Reminders switched on from the list's switch
    // while another page shows.
    for (const auto& [chosen, switched] : std::vector<std::pair<const char*, ManagedApp>>{
             {"appRow_contacts", ManagedApp::contacts}, {"appRow_notes", ManagedApp::reminders}}) {
        SCOPED_TRACE(std::string(switched.rawValue()));
        desktoptests::click(*window, *onboardingItem(window->contentItem(), chosen));
        panetests::settle(*window);
        // Contacts and Reminders have not been asked for, so switching one on starts a pass of a
        // single card instead of just storing the grant.
        flow->setAppEnabled(QString::fromUtf8(switched.rawValue()), true);
        settle();
        ASSERT_EQ(flow->phase(), OnboardingFlowModel::Phase::grant(0));
        flow->allowCurrent();
        settle();
        timer.advance(std::chrono::milliseconds(600));
        settle();
        panetests::settle(*window);
        ASSERT_EQ(flow->phase().kind, OnboardingFlowModel::PhaseKind::Grid);
        // In the second round the page of Notes was showing when Reminders was switched on. The
        // pane has to come back on Reminders, the app of the pass, and not on the page it left.
        EXPECT_EQ(flow->pagedApp(), switched);
        QQuickItem* row =
            onboardingItem(window->contentItem(), "appRow_" + QString::fromUtf8(switched.rawValue()));
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->property("isSelected").toBool());
    }
}

// The Apps list is one Tab stop, as the sidebar is: Down and Up move from row to row and show each app's
// page, never landing on a switch, so Space after counting rows never switches an app; Tab goes on to the
// row's own switch, and from there out of the list.
TEST_F(OnboardingViewsTest, TheAppsListsArrowsMoveFromRowToRowAndTabGoesToTheRowsSwitch) {
    defaults->setBool("onboarding.completed", true);
    defaults->setBool("grant.calendar", true);
    openAppsPane();
    // The number of stops before the list is not fixed, so Tab is pressed until a row has the
    // keyboard, 30 times at most.
    for (int press = 0; press < 30 && !onboardingFocused(*window).startsWith("appRow_"); ++press) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
    }
    const QString first = onboardingFocused(*window);
    ASSERT_TRUE(first.startsWith("appRow_")) << "Tab reaches the list";
    // A snapshot of the stored switches in the order of allCases(). Comparing two of them shows
    // whether a key changed any app, not just the one in view.
    const auto grants = [this] {
        std::vector<bool> flags;
        for (const ManagedApp app : ManagedApp::allCases()) {
            flags.push_back(defaults->boolForKey("grant." + std::string(app.rawValue())));
        }
        return flags;
    };
    const std::vector<bool> before = grants();
    // Starts with the first row and grows by one name per Down. After three presses it holds four
    // rows, so the Up that follows must land on visited[2].
    QStringList visited{first};
    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(window.get(), Qt::Key_Down);
        panetests::settle(*window);
        const QString at = onboardingFocused(*window);
        ASSERT_TRUE(at.startsWith("appRow_")) << at.toStdString() << ": Down lands on a row, never a switch";
        ASSERT_FALSE(visited.contains(at)) << "Down moves on";
        visited << at;
        // "appRow_" is 7 characters long, so the rest of the name is the app's identifier:
        // "appRow_mail" gives "mail".
        EXPECT_EQ(flow->pagedAppID(), at.mid(7)) << "the row's page shows";
        EXPECT_TRUE(window->activeFocusItem()->property("visualFocus").toBool()) << "with its ring";
    }
    QTest::keyClick(window.get(), Qt::Key_Up);
    panetests::settle(*window);
    EXPECT_EQ(onboardingFocused(*window), visited[2]);
    QTest::keyClick(window.get(), Qt::Key_Space);
    settle();
    EXPECT_EQ(grants(), before) << "Space on a row switches nothing";
    EXPECT_EQ(flow->pagedAppID(), visited[2].mid(7));

    QTest::keyClick(window.get(), Qt::Key_Tab);
    EXPECT_EQ(onboardingFocused(*window), "appSwitch_" + visited[2].mid(7)) << "Tab goes to the row's switch";
    QTest::keyClick(window.get(), Qt::Key_Tab);
    const QString after = onboardingFocused(*window);
    EXPECT_FALSE(after.startsWith("appRow_") || after.startsWith("appSwitch_"))
        << after.toStdString() << ": the next Tab leaves the list";
    // Two steps back are needed: the first returns to the row's switch, the second to the row
    // itself. The list must remember which row that was and not start again at the top.
    QTest::keyClick(window.get(), Qt::Key_Backtab);
    QTest::keyClick(window.get(), Qt::Key_Backtab);
    EXPECT_EQ(onboardingFocused(*window), visited[2]) << "Shift+Tab comes back to the row";

    // Up at the top and Down at the bottom stay where they are.
    for (int press = 0; press < 12; ++press) {
        // Two presses lead from visited[2] to the first row. The other ten push against the top,
        // where the keyboard must neither wrap round to the last row nor leave the list.
        QTest::keyClick(window.get(), Qt::Key_Up);
    }
    EXPECT_EQ(onboardingFocused(*window), first);
    EXPECT_EQ(grants(), before);
    (void)desktoptests::capture(*window, "settings-apps-arrows");
}

TEST_F(OnboardingViewsTest, ReturnAndEnterOnAFocusedAppsPaneRowShowItsPageAsSpaceDoes) {
    defaults->setBool("onboarding.completed", true);
    openAppsPane();
    // One row per key, each with a different app, so that the page shown cannot be left over from
    // the round before. Space is included as the behaviour the other two keys have to match.
    for (const auto& [row, key, paged] : std::vector<std::tuple<QString, Qt::Key, ManagedApp>>{
             {"appRow_notes", Qt::Key_Return, ManagedApp::notes},
             {"appRow_mail", Qt::Key_Enter, ManagedApp::mail},
             {"appRow_maps", Qt::Key_Space, ManagedApp::maps}}) {
        SCOPED_TRACE(row.toStdString());
        ASSERT_TRUE(onboardingTabTo(*window, row));
        QTest::keyClick(window.get(), key);
        panetests::settle(*window);
        EXPECT_EQ(flow->pagedApp(), paged);
    }
}

/// Where each named item of the Apps pane stands in the window, as "name y height".
std::vector<std::string> appsPaneLayout(QQuickItem* root) {
    std::vector<std::string> placed;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // A hidden item ends the walk for its whole branch, so parts kept in the tree but not
        // shown do not count as layout.
        if (!item->isVisible()) {
            return;
        }
        if (!item->objectName().isEmpty()) {
            const QPointF at = item->mapToScene(QPointF(0, 0));
            // Positions and heights are cut to whole numbers, so 96.2 and 96.7 both read 96. The
            // entries come in the order of the tree, and a comparison of two lists therefore also
            // notices items that have changed places.
            placed.push_back(item->objectName().toStdString() + " " + std::to_string(int(at.y())) + " " +
                             std::to_string(int(item->height())));
        }
        for (QQuickItem* child : item->childItems()) {
            walk(child);
        }
    };
    walk(root);
    return placed;
}

// The arrows on the settings window's sidebar show the Apps pane and leave the keyboard on the sidebar;
// Tab then enters the pane, and a pass started there from the keyboard hands its card the keyboard.
TEST_F(OnboardingViewsTest, TheSidebarKeepsTheKeyboardWhenItsArrowsShowTheAppsPane) {
    defaults->setBool("onboarding.completed", true);
    script->entry(ManagedApp::reminders) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    std::optional<SettingsWindowController> controller;
    QQuickWindow& shown = openSettings(controller, StatusPanel::Pane::general);
    shown.requestActivate();
    (void)QTest::qWaitForWindowActive(&shown);
    QQuickItem* sidebar = desktoptests::item(shown, "paneList");
    sidebar->forceActiveFocus();
    QTest::keyClick(&shown, Qt::Key_Down);
    settle();
    ASSERT_EQ(controller->model().section(), StatusPanel::Pane::apps);
    // The pane is brought up by the section change and has an entrance of its own. The focus is
    // looked at when that has ended, as an entering screen could take the keyboard late.
    ASSERT_TRUE(desktoptests::processEventsUntil([&] {
        QQuickItem* row = onboardingItem(shown.contentItem(), "appRow_reminders");
        return row != nullptr && row->isVisible() &&
               onboardingItem(shown.contentItem(), "flowScreen")->opacity() == 1;
    }));
    // The pane normally puts the keyboard on its first control. Here it must not, or the next
    // arrow key would move in the pane instead of the sidebar.
    EXPECT_TRUE(sidebar->hasActiveFocus());
    (void)desktoptests::capture(shown, "settings-apps-from-sidebar");

    // Narrows the list to the row wanted, so that a few Tabs are enough to reach it. The row is
    // looked up after the search has settled, as the list may have been rebuilt.
    flow->setQuery("remin");
    panetests::settle(shown);
    QQuickItem* row = onboardingItem(shown.contentItem(), "appRow_reminders");
    QTest::keyClick(&shown, Qt::Key_Tab);
    EXPECT_TRUE(desktoptests::item(shown, "paneLoader")->isAncestorOf(shown.activeFocusItem()));
    // An item is not its own ancestor, so the loop goes on while the row itself has the keyboard
    // and stops at something inside it, which is its switch.
    for (int press = 0; press < 10 && !(row->isAncestorOf(shown.activeFocusItem())); ++press) {
        QTest::keyClick(&shown, Qt::Key_Tab);
    }
    ASSERT_TRUE(row->isAncestorOf(shown.activeFocusItem())) << "Tab reaches the row's switch";
    QTest::keyClick(&shown, Qt::Key_Space);
    settle();
    ASSERT_EQ(flow->phase(), OnboardingFlowModel::Phase::grant(0));
    ASSERT_TRUE(desktoptests::processEventsUntil(
        [&] { return onboardingItem(shown.contentItem(), "flowScreen")->opacity() == 1; }));
    QTest::keyClick(&shown, Qt::Key_Return);
    settle();
    // Shows that the card had the keyboard without any Tab in between: the Return went to its
    // grant button, was answered, and switched the app on.
    EXPECT_TRUE(defaults->boolForKey("grant.reminders")) << "Return on the card allows it";
    shown.close();
}

// A pass started from the keyboard in the Apps pane, from the row's switch or the page's, gives the keyboard
// back to that switch, with its ring, once the pass is over: the next Tab goes on from there.
TEST_F(OnboardingViewsTest, APassStartedFromASwitchGivesTheKeyboardBackToIt) {
    defaults->setBool("onboarding.completed", true);
    struct Case {
        // The switch that starts the pass, and what shows it once the pane is up.
        const char* control;
        std::function<void(QQuickWindow&)> reach;
    };
    const Case cases[] = {
        {"appSwitch_location", [](QQuickWindow&) {}},
        {"appSwitch",
         [](QQuickWindow& shown) {
             desktoptests::click(shown, *onboardingItem(shown.contentItem(), "appRow_location"));
             panetests::settle(shown);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // The round before has left Location on and its permission granted. Both are put back, as
        // a switch for an app already allowed would start no pass.
        defaults->setBool("grant.location", false);
        script->entry(ManagedApp::location) = {PermissionStatus::notDetermined, PermissionStatus::granted};
        std::optional<SettingsWindowController> controller;
        QQuickWindow& shown = openSettings(controller, StatusPanel::Pane::apps);
        shown.requestActivate();
        (void)QTest::qWaitForWindowActive(&shown);
        // Still, and taking keys: the grid the pass returns to by itself holds them a moment.
        const auto still = [&] {
            // Waits for the entrance to end and also for `keysHeld` on the screen's parent to go
            // false. Keys sent earlier would not reach the controls, and the Tabs that follow
            // would be lost.
            return desktoptests::processEventsUntil([&] {
                QQuickItem* flowScreen = onboardingItem(shown.contentItem(), "flowScreen");
                QQuickItem* row = onboardingItem(shown.contentItem(), "appRow_location");
                return flowScreen != nullptr && flowScreen->opacity() == 1 && flowScreen->x() == 0 &&
                       !flowScreen->parentItem()->property("keysHeld").toBool() && row != nullptr &&
                       row->isVisible();
            });
        };
        ASSERT_TRUE(still());
        c.reach(shown);
        QQuickItem* start = onboardingItem(shown.contentItem(), c.control);
        ASSERT_NE(start, nullptr);
        ASSERT_TRUE(onboardingTabTo(shown, c.control));
        ASSERT_EQ(shown.activeFocusItem(), start);
        // Where Tab goes on from the switch.
        QTest::keyClick(&shown, Qt::Key_Tab);
        ASSERT_NE(shown.activeFocusItem(), nullptr);
        // Keeps the name of the next stop and not the item, because the pane is rebuilt by the
        // pass and the item would not survive it.
        const QString next = shown.activeFocusItem()->objectName();
        QTest::keyClick(&shown, Qt::Key_Backtab);
        // Tab and Shift+Tab must cancel out, so that the pass is started from the switch itself
        // and not from the neighbour just looked up.
        ASSERT_EQ(shown.activeFocusItem(), start);
        QTest::keyClick(&shown, Qt::Key_Space);
        settle();
        ASSERT_EQ(flow->phase(), OnboardingFlowModel::Phase::grant(0));
        ASSERT_TRUE(desktoptests::processEventsUntil(
            [&] { return onboardingItem(shown.contentItem(), "flowScreen")->opacity() == 1; }));
        QTest::keyClick(&shown, Qt::Key_Return);
        settle();
        timer.advance(std::chrono::milliseconds(600));
        settle();
        ASSERT_EQ(flow->phase().kind, OnboardingFlowModel::PhaseKind::Grid);
        ASSERT_TRUE(still());
        EXPECT_TRUE(defaults->boolForKey("grant.location"));

        // The pane was built afresh: the same switch, drawn anew.
        QQuickItem* again = onboardingItem(shown.contentItem(), c.control);
        ASSERT_NE(again, nullptr);
        QQuickItem* focused = shown.activeFocusItem();
        // Compares with the item newly found under the same name. `start` belongs to the pane as
        // it was before the pass, so it is no longer a valid thing to compare with.
        EXPECT_EQ(focused, again) << (focused != nullptr ? focused->objectName().toStdString() : "nothing");
        EXPECT_TRUE(again->property("visualFocus").toBool()) << "with its ring";
        (void)desktoptests::capture(shown, "settings-apps-keyboard-back");
        QTest::keyClick(&shown, Qt::Key_Tab);
        ASSERT_NE(shown.activeFocusItem(), nullptr);
        EXPECT_EQ(shown.activeFocusItem()->objectName(), next) << "Tab goes on from the switch";
        shown.close();
    }
}

// The settings window's Apps pane an app's pass came back to is laid out as the same pane opened afresh:
// searched, the app on and its page shown.
TEST_F(OnboardingViewsTest, ThePaneComesBackFromAPermissionPassLaidOutAsWhenOpenedAfresh) {
    defaults->setBool("onboarding.completed", true);
    defaults->setBool("grant.calendar", true);
    // The row has to be visible as well as the screen at rest: while a card is showing, the screen
    // can be still but the list is not there.
    const auto still = [this](QQuickWindow& shown) {
        return desktoptests::processEventsUntil([&] {
            QQuickItem* flowScreen = onboardingItem(shown.contentItem(), "flowScreen");
            QQuickItem* row = onboardingItem(shown.contentItem(), "appRow_reminders");
            return flowScreen != nullptr && flowScreen->opacity() == 1 && flowScreen->x() == 0 &&
                   row != nullptr && row->isVisible();
        });
    };

    script->entry(ManagedApp::reminders) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    std::optional<SettingsWindowController> passed;
    QQuickWindow& first = openSettings(passed, StatusPanel::Pane::apps);
    ASSERT_TRUE(still(first));
    flow->setQuery("remin");
    panetests::settle(first);
    flow->setAppEnabled("reminders", true);
    settle();
    ASSERT_EQ(flow->phase(), OnboardingFlowModel::Phase::grant(0));
    panetests::settle(first);
    flow->allowCurrent();
    settle();
    timer.advance(std::chrono::milliseconds(600));
    settle();
    ASSERT_EQ(flow->phase().kind, OnboardingFlowModel::PhaseKind::Grid);
    ASSERT_TRUE(still(first));
    panetests::settle(first);
    ASSERT_EQ(flow->pagedApp(), ManagedApp::reminders);
    // Stored as plain texts, so the layout can be compared after this window, its controller and
    // its flow have gone.
    const std::vector<std::string> returned = appsPaneLayout(first.contentItem());
    (void)desktoptests::capture(first, "settings-apps-after-pass");
    first.close();
    // The controller holds a raw pointer to the flow, and opening the second window replaces that
    // flow. The controller therefore has to go first.
    passed.reset();

    // Says from the start what the pass has arrived at: the permission is granted. Together with
    // the stored grant this gives the second pane the same state without a pass.
    script->entry(ManagedApp::reminders) = {PermissionStatus::granted, PermissionStatus::granted};
    std::optional<SettingsWindowController> afresh;
    QQuickWindow& second = openSettings(afresh, StatusPanel::Pane::apps);
    ASSERT_TRUE(still(second));
    flow->setQuery("remin");
    panetests::settle(second);
    // After a pass the pane shows the app's page by itself; in a fresh pane the row has to be
    // chosen. From here on both should look alike.
    desktoptests::click(second, *onboardingItem(second.contentItem(), "appRow_reminders"));
    panetests::settle(second);
    ASSERT_EQ(flow->pagedApp(), ManagedApp::reminders);
    (void)desktoptests::capture(second, "settings-apps-afresh");
    EXPECT_EQ(returned, appsPaneLayout(second.contentItem()));
    second.close();
}

TEST_F(OnboardingViewsTest, TheAppsPaneListsSearchesAndPlaysAPassInPlaceOfTheList) {
    defaults->setBool("onboarding.completed", true);
    defaults->setBool("grant.notes", true);
    // Notes is switched on and was never asked for; Shortcuts is switched on and refused where nothing here
    // can grant it.
    script->entry(ManagedApp::notes) = {PermissionStatus::notDetermined, PermissionStatus::denied};
    defaults->setBool("grant.shortcuts", true);
    script->entry(ManagedApp::shortcuts) = {PermissionStatus::denied, PermissionStatus::denied};
    script->entry(ManagedApp::calendar) = {PermissionStatus::notDetermined, PermissionStatus::granted};
    openAppsPane();

    // The pane read the permissions as it appeared: Notes waits for the user, Shortcuts stays off.
    ASSERT_TRUE(shown("appRow_notes"));
    // Each row has its own item named "attention", so the row is found first and the search goes
    // on inside it. From the window's root the first row's mark would be returned for all three.
    EXPECT_TRUE(
        onboardingItem(onboardingItem(window->contentItem(), "appRow_notes"), "attention")->isVisible());
    EXPECT_FALSE(
        onboardingItem(onboardingItem(window->contentItem(), "appRow_calendar"), "attention")->isVisible());
    EXPECT_FALSE(
        onboardingItem(onboardingItem(window->contentItem(), "appRow_shortcuts"), "attention")->isVisible());
    EXPECT_TRUE(shown("appPage"));
    auto shot = screen("apps-pane");
    EXPECT_TRUE(shot.texts.contains(toQString(OnboardingCopy::reentrySubtitle)));
    // Two grants were stored, yet one app counts as on: Shortcuts is refused and stays off.
    EXPECT_TRUE(shot.texts.contains(QString::fromStdString(StatusPanel::appsSummary(1, 10))));
    EXPECT_EQ(flow->pagedApp(), ManagedApp::calendar) << "the first app before any choice";

    flow->setQuery("nothing is called this");
    panetests::settle(*window);
    // With no match the list, the page and the summary of the chosen app all have to give way, and
    // each half of the pane says for itself that nothing was found.
    EXPECT_FALSE(shown("appRow_calendar"));
    EXPECT_TRUE(shown("appsNoMatches"));
    EXPECT_FALSE(shown("appPage"));
    // The page's half says so and clears the search on request, rather than standing blank.
    EXPECT_TRUE(shown("appsNoMatchPage"));
    shot = screen("apps-pane-no-match");
    EXPECT_TRUE(shot.texts.contains(toQString(OnboardingCopy::appsPageNoMatches("nothing is called this"))));
    desktoptests::click(
        *window, *onboardingItem(onboardingItem(window->contentItem(), "appsNoMatchPage"), "clearSearch"));
    panetests::settle(*window);
    // The click has to clear the model's query and not just the text in the field, since the list
    // is filtered by the model.
    EXPECT_EQ(flow->query(), "");
    EXPECT_FALSE(shown("appsNoMatchPage"));
    EXPECT_TRUE(shown("appPage"));

    // Switching Calendar on begins its pass inside the pane, without the first run's step header.
    flow->setAppEnabled("calendar", true);
    settle();
    // Back on the first and only card of a pass has the list behind it, which is tested further
    // down. Until then the card takes the place of the list in the same window.
    EXPECT_EQ(flow->phase(), OnboardingFlowModel::Phase::grant(0));
    shot = screen("apps-pane-pass");
    // Without the first run's step header the pass's bar is still centred in the pane.
    QQuickItem* bar = onboardingItem(window->contentItem(), "passBar");
    ASSERT_NE(bar, nullptr);
    // Compares the middle of the bar with the middle of the window, allowing 1 point for rounding:
    // in a window 820 wide the bar's centre must lie between 409 and 411.
    EXPECT_NEAR(bar->mapToItem(window->contentItem(), QPointF(bar->width() / 2, 0)).x(),
                window->contentItem()->width() / 2, 1.0);
    EXPECT_TRUE(shown("idleState"));
    EXPECT_FALSE(shot.texts.contains("STEP 1 OF 2"));
    EXPECT_TRUE(shot.texts.contains(toQString(OnboardingCopy::grantProgress(1, 1))));

    // Back returns to the list.
    flow->back();
    settle();
    panetests::settle(*window);
    EXPECT_TRUE(shown("appRow_calendar"));

    // A pass played to its end comes back to the list without a warning (no binding loop on the phase).
    const desktoptests::WarningCapture capture;
    // The capture above starts here on purpose, after the pane was built and a first pass was
    // left, so that the warnings counted are those of a pass played through to its end.
    flow->setAppEnabled("calendar", true);
    settle();
    panetests::settle(*window);
    flow->allowCurrent();
    settle();
    timer.advance(std::chrono::milliseconds(600));
    settle();
    panetests::settle(*window);
    EXPECT_EQ(flow->phaseName(), "grid");
    EXPECT_TRUE(shown("appRow_calendar"));
    EXPECT_EQ(capture.warnings(), QStringList());
}

/// The settings window's Apps pane is the flow view over the re-entry model it is given.
TEST_F(OnboardingViewsTest, TheSettingsWindowShowsTheAppsPaneOverTheReentryModel) {
    defaults->setBool("onboarding.completed", true);
    defaults->setBool("grant.mail", true);
    std::optional<SettingsWindowController> controller;
    QQuickWindow& shown = openSettings(controller, StatusPanel::Pane::apps);
    QQuickItem* row = nullptr;
    ASSERT_TRUE(desktoptests::processEventsUntil([&] {
        row = onboardingItem(shown.contentItem(), "appRow_mail");
        QQuickItem* screen = onboardingItem(shown.contentItem(), "flowScreen");
        // The row is looked up again in each round of the wait, because the pane is filled after
        // the window opens and an early result would be null.
        return row != nullptr && row->isVisible() && screen->opacity() == 1;
    }));
    const auto shot = desktoptests::capture(shown, "settings-apps-pane");
    EXPECT_TRUE(shot.texts.contains(toQString(OnboardingCopy::reentrySubtitle)));
    // One stored grant, Mail's, gives one app on of ten. The line depends on the flow handed to
    // the window, so it also shows that the pane reads that model.
    EXPECT_TRUE(shot.texts.contains(QString::fromStdString(StatusPanel::appsSummary(1, 10))));
    shown.close();
}

/// Rectangles in the burst, none with reduced motion; the layer never takes a click.
TEST(OnboardingConfetti, IsDrawnAsRectanglesUnlessMotionIsReduced) {
    desktoptests::application();
    platform::ManualReduceMotion reduce;
    // Puts a stand-alone motion setting in place for the whole application. It is a local object,
    // so it has to be taken out again before the test ends; otherwise later views would read a
    // dead one.
    DesktopSettings::use(&reduce);
    for (const bool reduced : {false, true}) {
        // Set before the view is created, so that each round builds its confetti under the setting
        // it tests.
        reduce.set(reduced);
        std::unique_ptr<QObject> made(
            DesktopEngine::create(desktoptests::engine().engine(), "ConfettiView.qml", {{"width", 560}}));
        auto* view = qobject_cast<QQuickItem*>(made.get());
        ASSERT_NE(view, nullptr);
        // Moves the burst to 0.3 seconds by hand instead of waiting for an animation, so the
        // pieces are counted at a fixed moment.
        view->setProperty("seconds", 0.3);
        QCoreApplication::processEvents();
        int pieces = 0;
        for (QQuickItem* child : view->childItems()) {
            // Counts the children whose class is Qt Quick's Rectangle. Helpers such as a repeater
            // are children too and would otherwise make an empty burst look full.
            pieces += QString(child->metaObject()->className()).startsWith("QQuickRectangle") ? 1 : 0;
        }
        // Checks both directions at once: there must be pieces with motion allowed and none with
        // it reduced.
        EXPECT_EQ(pieces > 0, !reduced) << reduced;
    }
    DesktopSettings::use(nullptr);
}

} // namespace
} // namespace quorvel
