/*
 * Drives an onboarding flow model through whole passes and checks the phase, cards, switches,
 * choices and texts it ends with. The harness builds the model over in-memory settings, scripted
 * permission answers, a manual background queue, a manual main queue and a manual timer, so
 * nothing asynchronous happens until a test runs it. An answer travels from background work
 * through the main queue into the model, and a granted card then waits out a pause on the timer,
 * which is why tests settle the queues before they let time pass. Most transitions are rows of a
 * table run by one parameterized test. The tests after it cover the splash timeline, change
 * signals, list rows, the Messages file and how one app's state reads in the different views.
 */
#include "DesktopFakes.h"
#include "DesktopTestSupport.h"

#include "Platform/Desktop/ManualTimer.h"
#include "Platform/Desktop/UrlOpener.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelApp/Messages/MessagesDatabaseBookmark.h"
#include "QuorvelApp/Permissions/MessagesDatabasePermissionRequester.h"
#include "QuorvelApp/Permissions/PermissionRequester.h"
#include "QuorvelCore/Onboarding/OnboardingCopy.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/StatusPanel/StatusPanel.h"
#include "QuorvelDesktop/Onboarding/OnboardingFlowModel.h"
#include "Support/TemporaryFolder.h"

#include <QMetaEnum>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using desktoptests::PermissionScript;
using desktoptests::ScriptedRequester;

// Keeps each web address that reaches openWeb instead of opening it, so a test can show that
// nothing was opened by finding the list empty.
class FlowRecordingOpener final : public platform::UrlOpener {
public:
    FlowRecordingOpener()
        : UrlOpener(Logger("test")) {}
    std::vector<std::string> opened;

protected:
    bool openWeb(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
};

/// The Apps pane's row of `app`.
QVariantMap flowPaneRow(const OnboardingFlowModel& model, ManagedApp app) {
    // Rows are matched by the app's raw value. With no match the empty map below is returned, and
    // its "isOn" reads as false like that of an app switched off, so tests also check the "line"
    // text, which an empty map cannot satisfy.
    for (const QVariant& row : model.paneRows()) {
        if (row.toMap().value("app").toString() == QString::fromUtf8(app.rawValue().data())) {
            return row.toMap();
        }
    }
    return {};
}

/// A flow model over scripted requesters; permission work, the main queue and the 0.6 s pause run only when
/// the test says.
struct FlowHarness {
    /// `requester` stands in for the scripted requesters where it gives one.
    explicit FlowHarness(bool reentry, const std::vector<ManagedApp>& flagsOn = {},
                         OnboardingFlowModel::MakeRequester requester = {}) {
        // The completed flag and the switches are in the settings before the model is built,
        // because it takes its start from them: with the flag true it begins on the grid with
        // these apps chosen, with it false on the splash with nothing chosen.
        defaults->setBool("onboarding.completed", reentry);
        for (const ManagedApp app : flagsOn) {
            defaults->setBool(DefaultsGrantStore::key(app), true);
        }
        model = std::make_unique<OnboardingFlowModel>(OnboardingFlowModel::Parts{
            std::make_shared<DefaultsGrantStore>(defaults), defaults, assistants,
            [script = script_, requester](ManagedApp app) -> std::shared_ptr<PermissionRequester> {
                // A requester given by the test wins for the apps it answers for. A null result,
                // such as MessagesHome gives for every app but Messages, falls through to the
                // scripted one.
                if (auto given = requester ? requester(app) : nullptr) {
                    return given;
                }
                return std::make_shared<ScriptedRequester>(script, app);
            },
            queue, background, timer, &opener});
        // Both window-front calls are written to one list, so their order and number can be
        // checked as well as the last of them. The callbacks hold `this`, so a harness has to stay
        // where it was built.
        model->setFront([this] { fronts.push_back("refront"); }, [this] { fronts.push_back("yield"); });
    }

    /// Runs permission work and its answers until none is left (the timer stays where it is).
    void settle() {
        // Background work posts its answers to the main queue, and handling an answer can start
        // more background work, so one turn of each is not enough. The loop ends once both are
        // empty at the same time.
        while (!background.pending.empty() || queue.pendingCount() != 0) {
            background.runAll();
            queue.runAll();
        }
    }
    /// Lets `ms` pass on the interface timer, settling before and after.
    void wait(int ms) {
        // The first settling delivers answers that start a pause, so that the pause is already
        // running when time moves. After allowCurrent(), wait(600) first brings the granted answer
        // and then runs its full 600 ms; without this line the time would pass before the pause
        // began and the card would stay. The last settling runs what the timer set off.
        settle();
        timer.advance(std::chrono::milliseconds(ms));
        settle();
    }
    void script(ManagedApp app, PermissionStatus status, PermissionStatus request) {
        // The first value is what a check of the app reads, the second what asking for it answers.
        // An app left without a script reads as granted, which several rows use to get a card that
        // passes by itself.
        script_->entry(app) = {status, request};
    }
    /// The apps are not decided yet; asking them answers `request`.
    void askFirst(std::initializer_list<ManagedApp> apps, PermissionStatus request) {
        for (const ManagedApp app : apps) {
            script(app, PermissionStatus::notDetermined, request);
        }
    }
    void tap(std::initializer_list<ManagedApp> apps) {
        for (const ManagedApp app : apps) {
            model->tapped(app);
        }
    }
    /// From the splash: the apps ticked, Continue, and the first checks answered.
    void startPass(std::initializer_list<ManagedApp> apps) {
        // Meant for a first run. tapped() toggles, so an app already ticked would be unticked
        // here. Dismissing the splash a second time does no harm: one row below has already done
        // so before it calls this.
        model->dismissSplash();
        tap(apps);
        model->continueFromGrid();
        settle();
    }

    std::string phase() const {
        // There is no default case, so a compiler that warns about unhandled enumerators can point
        // out a new phase. The card index counts from zero, so "grant 0" is the first card, and
        // the word before the space has to equal the model's phaseName, which the table test
        // compares.
        switch (model->phase().kind) {
        case OnboardingFlowModel::PhaseKind::Splash:
            return "splash";
        case OnboardingFlowModel::PhaseKind::Grid:
            return "grid";
        case OnboardingFlowModel::PhaseKind::Grant:
            return "grant " + std::to_string(model->phase().index);
        case OnboardingFlowModel::PhaseKind::Assistants:
            return "assistants";
        case OnboardingFlowModel::PhaseKind::Done:
            break;
        }
        return "done";
    }
    /// The planned apps' cards, in plan order: "calendar=granted contacts=denied".
    std::string cards() const {
        // Indexed by the number of the card's kind, so the names must stay in the numeric order of
        // CardCase. An app of the plan without a card state prints as "none".
        static const char* const names[] = {"idle", "awaiting", "granted", "denied"};
        std::string text;
        for (const ManagedApp app : model->plan()) {
            const auto card = model->cardState(app);
            text += (text.empty() ? "" : " ") + std::string(app.rawValue()) + "=" +
                    (card ? names[int(card->kind)] : "none");
        }
        return text;
    }
    std::vector<ManagedApp> flags() const {
        std::vector<ManagedApp> on;
        for (const ManagedApp app : ManagedApp::allCases()) {
            // Compares with a stored true, so a key that is absent and a key stored as false both
            // count as off.
            if (defaults->objectForKey(DefaultsGrantStore::key(app)) == platform::UserDefaults::Value(true)) {
                on.push_back(app);
            }
        }
        return on;
    }
    std::vector<ManagedApp> selection() const {
        std::vector<ManagedApp> chosen;
        // Walks allCases() rather than the model's set, which gives the result a fixed order
        // whatever the order of the taps. Expected lists, here and for flags(), must therefore
        // name the apps in allCases() order.
        for (const ManagedApp app : ManagedApp::allCases()) {
            if (model->selection().contains(app.value())) {
                chosen.push_back(app);
            }
        }
        return chosen;
    }

    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<desktoptests::FakeAssistantsSource> assistants =
        std::make_shared<desktoptests::FakeAssistantsSource>();
    // Shared with the requesters the model makes, so a test can change an answer in the middle of
    // a pass, as when a refused app is allowed later. It also counts the requests put.
    std::shared_ptr<PermissionScript> script_ = std::make_shared<PermissionScript>();
    platform::ManualMainQueue queue;
    desktoptests::ManualBackgroundWork background;
    platform::ManualTimer timer;
    FlowRecordingOpener opener;
    std::vector<std::string> fronts;
    // Declared last so that it is destroyed first: it works on the queue, the background work, the
    // timer and the opener above, which have to outlive it.
    std::unique_ptr<OnboardingFlowModel> model;
};

/// Where a row of the table leaves the flow.
struct FlowEnd {
    std::string phase;
    std::string cards;
    std::vector<ManagedApp> flags;
    std::vector<ManagedApp> selection;
    std::vector<ManagedApp> skipped;
    /// The last window-front call; empty: not looked at.
    std::string front = {};
    // Compared in every row, unlike the front: empty here means that no hint may be shown, since a
    // missing hint is read as an empty string.
    std::string hint = {};
};

/// An end in which exactly the apps chosen are switched on and none was skipped.
FlowEnd flowChosenAndOn(std::vector<ManagedApp> apps, std::string phase, std::string cards,
                        std::string front = {}, std::string hint = {}) {
    return {std::move(phase), std::move(cards), apps, apps, {}, std::move(front), std::move(hint)};
}

// One case of the table: the settings the model starts from, what is done to it and where that
// must lead. The name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores. `act` may end on a model call, because the test settles after it.
struct FlowRow {
    const char* name;
    bool reentry;
    std::vector<ManagedApp> flagsOn;
    std::function<void(FlowHarness&)> act;
    FlowEnd end;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of FlowRow.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const FlowRow& c, std::ostream* out) {
    *out << c.name;
}

class OnboardingFlowTransitions : public ::testing::TestWithParam<FlowRow> {};

TEST_P(OnboardingFlowTransitions, EndInTheStateTheTableGives) {
    const FlowRow& row = GetParam();
    FlowHarness h(row.reentry, row.flagsOn);
    row.act(h);
    // Delivers the answers still under way but moves no time, so a pause that `act` began and did
    // not wait out is still running when the state is compared.
    h.settle();

    const FlowEnd& end = row.end;
    EXPECT_EQ(h.phase(), end.phase);
    EXPECT_EQ(h.cards(), end.cards);
    EXPECT_EQ(h.flags(), end.flags);
    EXPECT_EQ(h.selection(), end.selection);
    EXPECT_EQ(h.model->skipped(), end.skipped);
    if (!end.front.empty()) {
        // Stops the row here when no front call was made, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(h.fronts.empty());
        EXPECT_EQ(h.fronts.back(), end.front);
    }
    EXPECT_EQ(h.model->grantHint().value_or(""), end.hint);

    // The views read the same state through the typed properties.
    using CardCase = OnboardingFlowModel::CardCase;
    EXPECT_EQ(h.model->property("phase").value<OnboardingFlowModel::PhaseKind>(), h.model->phase().kind);
    // Takes the word before the first space: "grant 1" gives "grant". A phase without a space,
    // such as "grid", gives npos and so the whole string.
    EXPECT_EQ(h.model->property("phaseName").toString().toStdString(),
              end.phase.substr(0, end.phase.find(' ')));
    const std::optional<ManagedApp> app = h.model->currentApp();
    const auto card = app ? h.model->cardState(*app) : std::nullopt;
    // Away from a card the typed property cannot be absent, so it falls back to Idle, and the
    // app's name is empty in both the property and the map.
    EXPECT_EQ(h.model->property("cardState").value<CardCase>(), card ? card->kind : CardCase::Idle);
    const QString cardApp = app ? QString::fromUtf8(app->rawValue()) : QString();
    EXPECT_EQ(h.model->property("cardApp").toString(), cardApp);
    EXPECT_EQ(h.model->property("card").toMap().value("app").toString(), cardApp);
}

// This and the constants below are initialized in the order they are written, so they must stay
// ahead of the table that copies them.
const auto flowNothing = [](FlowHarness&) {};
const PermissionStatus flowGranted = PermissionStatus::granted;
const PermissionStatus flowDenied = PermissionStatus::denied;
const PermissionStatus flowUndecided = PermissionStatus::notDetermined;
const ManagedApp flowCalendar = ManagedApp::calendar;
const ManagedApp flowContacts = ManagedApp::contacts;

/// Nothing chosen, nothing on, on the grid.
const FlowEnd flowEmptyGrid{"grid", "", {}, {}, {}};
/// Back on the grid with nothing chosen, the window among the others.
const FlowEnd flowEmptyGridYielded{"grid", "", {}, {}, {}, "yield"};
/// Calendar and contacts chosen and on, calendar granted, contacts' card asked.
const FlowEnd flowContactsAfterCalendar =
    flowChosenAndOn({flowCalendar, flowContacts}, "grant 1", "calendar=granted contacts=idle", "refront");

// Each row runs on a harness of its own. Rows that leave the front empty do not check the window,
// while an empty list of flags, choices or skipped apps is checked to be empty.
const std::vector<FlowRow> flowTable{
    FlowRow{"firstRunStartsOnTheSplash",
            false,
            {flowCalendar},
            flowNothing,
            {"splash", "", {flowCalendar}, {}, {}}},
    FlowRow{"reentryStartsOnTheGridWithTheFlags",
            true,
            {flowCalendar, ManagedApp::maps},
            flowNothing,
            flowChosenAndOn({flowCalendar, ManagedApp::maps}, "grid", "")},
    FlowRow{"splashDismissalGoesToTheGrid",
            false,
            {},
            [](FlowHarness& h) { h.model->dismissSplash(); },
            flowEmptyGridYielded},
    FlowRow{"tappingTwiceInTheFirstRunWritesNothing",
            false,
            {},
            [](FlowHarness& h) {
                // Calendar is tapped twice and so ends unticked, leaving notes as the one choice.
                // No flag is stored, because a first run keeps its ticks in the selection until
                // Continue; the rows that go through startPass show the flags on afterwards.
                h.model->dismissSplash();
                h.tap({flowCalendar, ManagedApp::notes, flowCalendar});
            },
            {"grid", "", {}, {ManagedApp::notes}, {}}},
    FlowRow{"tappingAnAppThatIsOnInReentrySwitchesItOff",
            true,
            {flowCalendar},
            [](FlowHarness& h) { h.tap({flowCalendar}); },
            flowEmptyGrid},
    FlowRow{"tappingAnAllowedAppInReentrySwitchesItOnWithoutAPass",
            true,
            {},
            [](FlowHarness& h) { h.tap({flowCalendar}); },
            flowChosenAndOn({flowCalendar}, "grid", "")},
    FlowRow{"switchingOnAPromptlessAppNeverStartsAPass",
            true,
            {},
            [](FlowHarness& h) {
                // Weather is scripted as denied both ways and still goes on without a card, which
                // shows that the status of an app without a prompt does not decide whether a pass
                // starts.
                h.script(ManagedApp::weather, flowDenied, flowDenied);
                h.model->switchOn(ManagedApp::weather, {});
            },
            flowChosenAndOn({ManagedApp::weather}, "grid", "")},
    FlowRow{"switchingOnAnAppNotYetAllowedStartsAOneAppPass",
            true,
            {},
            [](FlowHarness& h) {
                // An undecided status is what makes the switch begin a pass. The check is answered
                // by the settling after `act`, and the card is idle because nobody has pressed
                // Allow yet.
                h.askFirst({flowCalendar}, flowGranted);
                h.model->switchOn(flowCalendar, {});
            },
            flowChosenAndOn({flowCalendar}, "grant 0", "calendar=idle", "refront")},
    FlowRow{"continueWithNothingChosenStaysOnTheGrid",
            false,
            {},
            [](FlowHarness& h) {
                h.model->dismissSplash();
                h.model->continueFromGrid();
            },
            flowEmptyGrid},
    FlowRow{"onlyPromptlessAppsGoStraightToTheAssistants",
            false,
            {},
            [](FlowHarness& h) {
                // Neither app needs a question, so the plan is empty, no card is listed and
                // Continue leads straight to the assistants with both apps on.
                h.startPass({ManagedApp::maps, ManagedApp::weather});
            },
            flowChosenAndOn({ManagedApp::maps, ManagedApp::weather}, "assistants", "", "yield")},
    FlowRow{"onlyPromptlessAppsInReentryStayOnTheGrid",
            true,
            {},
            [](FlowHarness& h) {
                // The settling lets the switch finish before Continue is pressed. In reentry there
                // is no assistants step to go to, so the grid stays.
                h.tap({ManagedApp::maps});
                h.settle();
                h.model->continueFromGrid();
            },
            flowChosenAndOn({ManagedApp::maps}, "grid", "")},
    FlowRow{"skippingTheGridClearsTheChoice",
            false,
            {},
            [](FlowHarness& h) {
                h.model->dismissSplash();
                h.tap({flowCalendar});
                h.model->skipGrid();
            },
            {"assistants", "", {}, {}, {}, "yield"}},
    FlowRow{"skippingTheGridDoesNothingInReentry",
            true,
            {},
            [](FlowHarness& h) { h.model->skipGrid(); },
            flowEmptyGrid},
    FlowRow{"theFirstCardOfAPassIsAskedInAskingOrder",
            false,
            {},
            [](FlowHarness& h) {
                // The taps come as messages, maps, calendar, yet the plan puts calendar before
                // messages, and maps has no card because it needs no question. The expected flags
                // follow allCases() order, in which messages comes before maps.
                h.askFirst({flowCalendar}, flowGranted);
                h.script(ManagedApp::messages, flowDenied, flowDenied);
                h.startPass({ManagedApp::messages, ManagedApp::maps, flowCalendar});
            },
            flowChosenAndOn({flowCalendar, ManagedApp::messages, ManagedApp::maps}, "grant 0",
                            "calendar=idle messages=idle", "refront")},
    FlowRow{"anAllowedAppIsMarkedGrantedAndTheNextCardFollowsAfterTh"
            "ePause",
            false,
            {},
            [](FlowHarness& h) {
                // Calendar has no script and reads as granted, so its card is marked by the check
                // alone and the pause starts inside startPass. At 599 ms the card still stands;
                // one more millisecond completes the 600 and brings contacts, which waits to be
                // asked.
                h.askFirst({flowContacts}, flowGranted);
                h.startPass({flowCalendar, flowContacts});
                h.wait(599);
                EXPECT_EQ(h.phase(), "grant 0");
                h.wait(1);
            },
            flowContactsAfterCalendar},
    FlowRow{"aGrantedAnswerMovesOnAfterThePause",
            false,
            {},
            [](FlowHarness& h) {
                h.askFirst({flowCalendar, flowContacts}, flowGranted);
                h.startPass({flowCalendar, flowContacts});
                h.model->allowCurrent();
                h.wait(600);
            },
            flowContactsAfterCalendar},
    FlowRow{"anUnknownAnswerCountsAsGranted",
            false,
            {},
            [](FlowHarness& h) {
                // An answer of unknown moves the pass on exactly as a granted one does: the card
                // turns granted and, after the pause, the last card gives way to the assistants.
                h.askFirst({ManagedApp::mail}, PermissionStatus::unknown);
                h.startPass({ManagedApp::mail});
                h.model->allowCurrent();
                h.wait(600);
            },
            flowChosenAndOn({ManagedApp::mail}, "assistants", "mail=granted", "yield")},
    FlowRow{"anUndecidedAnswerLeavesTheCardIdle",
            false,
            {},
            [](FlowHarness& h) {
                // Asking ended without a decision, so the card returns to idle rather than showing
                // a refusal, the app stays on and the pass does not advance.
                h.askFirst({ManagedApp::location}, flowUndecided);
                h.startPass({ManagedApp::location});
                h.model->allowCurrent();
            },
            flowChosenAndOn({ManagedApp::location}, "grant 0", "location=idle", "refront")},
    FlowRow{"aRefusalShowsTheGuidance",
            false,
            {},
            [](FlowHarness& h) {
                h.askFirst({ManagedApp::notes}, flowDenied);
                h.startPass({ManagedApp::notes});
                h.model->allowCurrent();
            },
            flowChosenAndOn({ManagedApp::notes}, "grant 0", "notes=denied", "refront")},
    FlowRow{"messagesWithoutAFileChosenStaysIdleWithTheHint",
            false,
            {},
            [](FlowHarness& h) {
                // Messages is reached through a file, so a denied answer with no file stored means
                // that none was chosen. The card stays idle with a hint in place of the refusal
                // guidance.
                h.script(ManagedApp::messages, flowDenied, flowDenied);
                h.startPass({ManagedApp::messages});
                h.model->allowCurrent();
            },
            flowChosenAndOn({ManagedApp::messages}, "grant 0", "messages=idle", "refront",
                            std::string(OnboardingCopy::messagesPanelClosed))},
    FlowRow{"messagesRefusedWithAFileStoredShowsTheGuidance",
            false,
            {},
            [](FlowHarness& h) {
                // The script is the same as in the row before. The data stored under the
                // bookmark's key is the one difference, and it turns the same denied answer into a
                // refused card without a hint.
                h.defaults->setData(MessagesDatabaseBookmark::defaultsKey, {1, 2, 3});
                h.script(ManagedApp::messages, flowDenied, flowDenied);
                h.startPass({ManagedApp::messages});
                h.model->allowCurrent();
            },
            flowChosenAndOn({ManagedApp::messages}, "grant 0", "messages=denied", "refront")},
    FlowRow{"skippingSwitchesTheAppOffAndRemembersItOnce",
            false,
            {},
            [](FlowHarness& h) {
                h.askFirst({flowCalendar, flowContacts}, flowGranted);
                h.startPass({flowCalendar, flowContacts});
                // Calendar is skipped, reached again with Back and skipped once more. It must be
                // listed once among the skipped apps, and its switch and tick stay off.
                h.model->skipCurrent();
                h.model->back();
                h.model->skipCurrent();
            },
            {"grant 1",
             "calendar=idle contacts=idle",
             {flowContacts},
             {flowContacts},
             {flowCalendar},
             "refront"}},
    FlowRow{"skippingTheLastCardOfTheFirstRunGoesToTheAssistants",
            false,
            {},
            [](FlowHarness& h) {
                h.askFirst({flowCalendar}, flowGranted);
                h.startPass({flowCalendar});
                h.model->skipCurrent();
            },
            {"assistants", "calendar=idle", {}, {}, {flowCalendar}, "yield"}},
    // The app was switched on to begin the pass; backing out before its question leaves it off.
    FlowRow{"backOnTheFirstCardOfAReentryPassReturnsToTheGridWithTheAppOff",
            true,
            {},
            [](FlowHarness& h) {
                h.askFirst({flowCalendar}, flowGranted);
                h.model->switchOn(flowCalendar, {});
                h.settle();
                // Nothing was asked, so Back takes back the switch that began the pass. The plan
                // outlives the pass, which is why the card is still listed as idle on the grid.
                h.model->back();
            },
            {"grid", "calendar=idle", {}, {}, {}, "yield"}},
    FlowRow{"theLastCardOfAReentryPassReturnsToTheGrid",
            true,
            {},
            [](FlowHarness& h) {
                h.askFirst({flowCalendar}, flowGranted);
                h.model->switchOn(flowCalendar, {});
                h.settle();
                // After its last card a reentry pass goes back to the grid, where a first run
                // would go on to the assistants.
                h.model->allowCurrent();
                h.wait(600);
            },
            flowChosenAndOn({flowCalendar}, "grid", "calendar=granted", "yield")},
    FlowRow{"aRefusedCardAllowedInSystemSettingsMovesOnOnReturn",
            false,
            {},
            [](FlowHarness& h) {
                h.askFirst({flowCalendar}, flowDenied);
                h.startPass({flowCalendar});
                h.model->allowCurrent();
                // The refusal has to arrive under the old script. Without this settling the open
                // question would be answered by the new entry and the row would not test a refused
                // card at all.
                h.settle();
                h.script(flowCalendar, flowGranted, flowGranted);
                // Coming back to the app reads the refused card's status again. It now reads
                // granted, so the card is marked and the usual 600 ms pause follows before the
                // pass moves on.
                h.model->appBecameActive();
                h.wait(600);
            },
            flowChosenAndOn({flowCalendar}, "assistants", "calendar=granted", "yield")},
    FlowRow{"theAssistantsStepContinuesToDone",
            false,
            {},
            [](FlowHarness& h) {
                h.model->dismissSplash();
                h.model->skipGrid();
                h.model->continueAfterAssistants();
            },
            {"done", "", {}, {}, {}, "yield"}},
    // A Skip within the pause after a granted card skips only that
    // card, not the next one.
    FlowRow{"aSkipWithinThePauseDoesNotSkipTheNextCard",
            false,
            {},
            [](FlowHarness& h) {
                h.askFirst({flowCalendar, flowContacts, ManagedApp::location}, flowGranted);
                h.startPass({flowCalendar, flowContacts, ManagedApp::location});
                h.model->allowCurrent();
                // The answer is settled first, so the pause runs from here and Skip falls 300 ms
                // into it. The next wait reaches the 600 ms at which the pause would end, and the
                // last one leaves room for any second move. The row expects a single step, to
                // contacts, with calendar still on and nobody skipped.
                h.wait(300);
                h.model->skipCurrent();
                h.wait(300);
                h.wait(600);
            },
            flowChosenAndOn({flowCalendar, flowContacts, ManagedApp::location}, "grant 1",
                            "calendar=granted contacts=idle location=idle", "refront")},
    // Skip on a granted card reached again with Back only moves on: the app stays on and is not named as
    // skipped.
    FlowRow{"skippingAGrantedCardReachedWithBackKeepsItOn",
            false,
            {},
            [](FlowHarness& h) {
                h.askFirst({flowCalendar}, flowGranted);
                // An undecided contacts gives the pass a second card that stays put, so there is a
                // place to go back from and to return to.
                h.askFirst({flowContacts}, flowUndecided);
                h.startPass({flowCalendar, flowContacts});
                h.model->allowCurrent();
                h.wait(600);
                EXPECT_EQ(h.phase(), "grant 1");
                h.model->back();
                h.model->skipCurrent();
            },
            flowContactsAfterCalendar},
    // Closing the window during a pass: the card shown but not asked and the cards not reached are switched
    // off; an answered card and an app the system allows already keep theirs.
    FlowRow{"leavingThePassSwitchesOffTheAppsNeverAsked",
            false,
            {},
            [](FlowHarness& h) {
                h.askFirst({flowCalendar, ManagedApp::reminders, flowContacts}, flowGranted);
                h.script(ManagedApp::location, flowGranted, flowGranted);
                h.model->dismissSplash();
                // Location's status has to be known before the pass begins, so that leaving can
                // tell it is allowed already although its card was not reached.
                h.model->refreshStatuses();
                h.settle();
                h.startPass({flowCalendar, flowContacts, ManagedApp::location, ManagedApp::reminders});
                h.model->allowCurrent();
                h.wait(600);
                EXPECT_EQ(h.phase(), "grant 1");
                // Calendar was answered and location is allowed, so both stay on. Reminders, whose
                // card is showing, and contacts, further down the plan, were not asked and are
                // switched off and unticked.
                h.model->leavePass();
            },
            flowChosenAndOn({flowCalendar, ManagedApp::location}, "grant 1",
                            "calendar=granted reminders=idle contacts=idle location=idle")},
    FlowRow{"leavingOutsideAPassChangesNothing",
            false,
            {},
            [](FlowHarness& h) {
                h.startPass({ManagedApp::weather});
                h.model->leavePass();
            },
            flowChosenAndOn({ManagedApp::weather}, "assistants", "", "yield")},
    // An answer arriving after Back leaves the window among the
    // others.
    FlowRow{"aLateAnswerAfterBackLeavesNoFloatingWindow",
            false,
            {},
            [](FlowHarness& h) {
                h.askFirst({flowCalendar}, flowGranted);
                h.startPass({flowCalendar});
                h.model->allowCurrent();
                // Back comes before the answer is delivered. The answer still marks the card as
                // granted and the app stays on, but neither it nor the elapsed pause may move the
                // phase off the grid or bring the window forward, so the last front call remains
                // "yield".
                h.model->back();
                h.wait(600);
            },
            flowChosenAndOn({flowCalendar}, "grid", "calendar=granted", "yield")},
    // An app skipped, reached again with Back and allowed is
    // switched on again.
    FlowRow{"allowingASkippedAppAfterBackSwitchesItOnAgain",
            false,
            {},
            [](FlowHarness& h) {
                h.askFirst({flowCalendar}, flowGranted);
                h.askFirst({flowContacts}, flowUndecided);
                h.startPass({flowCalendar, flowContacts});
                // Skip switches calendar off and lists it as skipped. The later granted answer has
                // to undo both, since the expected end has it on and nobody skipped.
                h.model->skipCurrent();
                h.settle();
                h.model->back();
                h.model->allowCurrent();
                h.wait(600);
            },
            flowContactsAfterCalendar},
    // A granted answer for a card left with Skip while it was asked
    // switches the app on after all.
    FlowRow{"aGrantedAnswerForACardSkippedMeanwhileSwitchesItOn",
            false,
            {},
            [](FlowHarness& h) {
                h.askFirst({flowCalendar}, flowGranted);
                h.askFirst({flowContacts}, flowUndecided);
                h.startPass({flowCalendar, flowContacts});
                h.model->allowCurrent();
                // Nothing has settled since the question, so calendar is skipped while its request
                // is open. The granted answer arrives when contacts is already showing; it turns
                // calendar on again and takes it off the skipped list without moving the phase.
                h.model->skipCurrent();
                h.settle();
            },
            flowChosenAndOn({flowCalendar, flowContacts}, "grant 1", "calendar=granted contacts=idle")},
    // Reopening the first run's grid keeps the ticks.
    FlowRow{"refreshingStatusesKeepsTheFirstRunsTicks",
            false,
            {},
            [](FlowHarness& h) {
                h.model->dismissSplash();
                h.tap({flowCalendar, ManagedApp::notes});
                // In a first run the ticks are not stored as flags, so a refresh that rebuilt the
                // selection from the flags would lose them.
                h.model->refreshStatuses();
            },
            {"grid", "", {}, {flowCalendar, ManagedApp::notes}, {}}},
    // Back on the assistants step: the last card of the pass, or the
    // grid without one.
    FlowRow{"backFromTheAssistantsGoesToTheLastCard",
            false,
            {},
            [](FlowHarness& h) {
                h.startPass({flowCalendar, flowContacts});
                // Both apps read as granted, so each card passes by itself after a pause of its
                // own. Two waits are used so that the check of the second card is settled before
                // its 600 ms are counted.
                h.wait(600);
                h.wait(600);
                EXPECT_EQ(h.phase(), "assistants");
                h.model->back();
            },
            flowChosenAndOn({flowCalendar, flowContacts}, "grant 1", "calendar=granted contacts=granted",
                            "refront")},
    FlowRow{"backFromTheAssistantsAfterAnEmptyPassGoesToTheGrid",
            false,
            {},
            [](FlowHarness& h) {
                h.startPass({ManagedApp::weather});
                // With an empty plan there is no last card to return to, so Back goes to the grid
                // and the choice stays on.
                h.model->back();
            },
            flowChosenAndOn({ManagedApp::weather}, "grid", "", "yield")},
    FlowRow{"backFromTheAssistantsAfterSkippingTheGridGoesToTheGrid",
            false,
            {},
            [](FlowHarness& h) {
                h.model->dismissSplash();
                h.model->skipGrid();
                h.model->back();
            },
            flowEmptyGridYielded}};

// The row's name takes the place of the index GoogleTest would use, so a failure names its row and
// a single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Table, OnboardingFlowTransitions, ::testing::ValuesIn(flowTable),
                         [](const auto& info) { return std::string(info.param.name); });

struct SplashCase {
    const char* name;
    // Chooses between the two timelines. With reduced motion the line shows from the start and the
    // screen leaves after 900 ms; otherwise the line comes at 650 ms and the screen leaves at
    // 2150.
    bool reduceMotion;
    /// The stage after 0 ms, then the moments the line shows and the screen leaves.
    int firstStage;
    int lineAt;
    int leavesAt;
};

void PrintTo(const SplashCase& c, std::ostream* out) {
    *out << c.name;
}

class OnboardingSplashTimeline : public ::testing::TestWithParam<SplashCase> {};

TEST_P(OnboardingSplashTimeline, TheNameAndTheLineAppearThenTheGridFollowsOnce) {
    const SplashCase& row = GetParam();
    FlowHarness h(false);
    h.model->startSplash(row.reduceMotion);
    EXPECT_EQ(h.model->splashStage(), row.firstStage);
    h.timer.advance(std::chrono::milliseconds(row.lineAt));
    EXPECT_EQ(h.model->splashStage(), 2);
    // Stops one millisecond short of the end, so that the last step shows the exact moment: for
    // the full timeline 650 + 1499 = 2149 is still the splash and 2150 is the grid. Reduced motion
    // gives 0 + 899 and then 900.
    h.timer.advance(std::chrono::milliseconds(row.leavesAt - row.lineAt - 1));
    EXPECT_EQ(h.phase(), "splash");
    h.timer.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(h.phase(), "grid");
    // Compares the whole list, so leaving the splash must apply the window front exactly once.
    EXPECT_EQ(h.fronts, std::vector<std::string>{"yield"});
}

INSTANTIATE_TEST_SUITE_P(Motion, OnboardingSplashTimeline,
                         ::testing::Values(SplashCase{"full", false, 1, 650, 2150},
                                           SplashCase{"reduced", true, 2, 0, 900}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OnboardingFlowModel, AReturnDuringTheWelcomeLeavesAtOnceAndTheTimerChangesNothingAfter) {
    FlowHarness h(false);
    h.model->startSplash(false);
    h.model->dismissSplash();
    h.model->tapped(ManagedApp::notes);
    // Goes past the 2150 ms at which the splash would have left by itself, so a timer still
    // running from it would show up as a second "yield" or a changed choice.
    h.timer.advance(std::chrono::milliseconds(3000));
    EXPECT_EQ(h.phase(), "grid");
    EXPECT_EQ(h.fronts, std::vector<std::string>{"yield"}) << "the window front is applied once";
    EXPECT_EQ(h.selection(), std::vector<ManagedApp>{ManagedApp::notes});
}

TEST(OnboardingFlowModel, SwitchingOnTellsItsResultLaterAndOnlyWhileTheModelLives) {
    FlowHarness h(true);
    h.script(ManagedApp::calendar, flowUndecided, flowGranted);
    std::vector<AppsSwitching::SwitchOn> results;
    h.model->switchOn(ManagedApp::calendar,
                      [&results](AppsSwitching::SwitchOn result) { results.push_back(result); });
    h.model->switchOn(ManagedApp::weather,
                      [&results](AppsSwitching::SwitchOn result) { results.push_back(result); });
    // Even weather, which needs no question, must not report from inside switchOn(). Both results
    // come with the settling, in the order of the calls.
    EXPECT_TRUE(results.empty());
    h.settle();
    EXPECT_EQ(results, (std::vector{AppsSwitching::SwitchOn::grantPassBegan, AppsSwitching::SwitchOn::done}));

    h.model->switchOn(ManagedApp::notes,
                      [&results](AppsSwitching::SwitchOn result) { results.push_back(result); });
    // The background part is done and its answer waits in the main queue when the model is
    // destroyed. Running the queue afterwards must neither touch the model nor call the callback,
    // so the count stays at two.
    h.background.runAll();
    h.model.reset();
    h.queue.runAll();
    EXPECT_EQ(results.size(), 2U);
}

TEST(OnboardingFlowModel, TheAssistantsAreRefreshedWhenTheFlowEntersTheirStepAndOnActivation) {
    FlowHarness h(false);
    h.startPass({ManagedApp::weather});
    // One refresh so far, although the pass also went through the splash and the grid: it comes
    // from entering the assistants step. Becoming active while on that step adds the second.
    EXPECT_EQ(h.assistants->refreshes, 1);
    h.model->appBecameActive();
    EXPECT_EQ(h.assistants->refreshes, 2);
}

TEST(OnboardingFlowModel, StatusesAreReadOnActivationOnlyInTheReentryGrid) {
    for (const bool reentry : {false, true}) {
        FlowHarness h(reentry, {ManagedApp::notes});
        // Puts both harnesses on the grid, so the completed flag is the one thing that differs:
        // activation reads the statuses in reentry and leaves them absent in a first run.
        h.model->dismissSplash();
        h.script(ManagedApp::notes, flowDenied, flowDenied);
        h.model->appBecameActive();
        h.settle();
        EXPECT_EQ(h.model->gridStatus(ManagedApp::notes).has_value(), reentry) << reentry;
    }
}

TEST(OnboardingFlowModel, BadgesShowOffOnAndRefusedApps) {
    FlowHarness h(true, {ManagedApp::notes, ManagedApp::calendar});
    // Not read yet: on.
    EXPECT_EQ(h.model->badge(ManagedApp::notes), OnboardingFlowModel::Badge::On);
    // Changes the answer after the model was built, so the badge follows it only at the next
    // refresh. Calendar has no script and reads as granted, and mail was not switched on.
    h.script(ManagedApp::notes, PermissionStatus::notDetermined, flowDenied);
    h.model->refreshStatuses();
    h.settle();
    EXPECT_EQ(h.model->badge(ManagedApp::notes), OnboardingFlowModel::Badge::Attention);
    EXPECT_EQ(h.model->badge(ManagedApp::calendar), OnboardingFlowModel::Badge::On);
    EXPECT_EQ(h.model->badge(ManagedApp::mail), OnboardingFlowModel::Badge::Off);
    // An app that is on and undecided belongs to this set too; notes was not refused by anyone
    // here.
    EXPECT_EQ(h.model->refused(), std::unordered_set<ManagedApp>{ManagedApp::notes});
}

TEST(OnboardingFlowModel, PhaseCardAndBadgeRoundTripAsEnumsThroughTheirNames) {
    using Flow = OnboardingFlowModel;
    // Checks one value through the enum's meta object and through QVariant. ASSERT_NE leaves this
    // lambda alone, so the values after a failing one are still checked. The lists below are
    // written by hand, and a new enumerator has to be added to them to be covered.
    const auto roundTrips = [](auto value) {
        using Enum = decltype(value);
        const QMetaEnum meta = QMetaEnum::fromType<Enum>();
        const char* key = meta.valueToKey(int(value));
        ASSERT_NE(key, nullptr) << meta.name() << " " << int(value);
        EXPECT_EQ(Enum(meta.keyToValue(key)), value) << key;
        const QVariant variant = QVariant::fromValue(value);
        EXPECT_EQ(variant.value<Enum>(), value) << key;
        EXPECT_EQ(variant.toString(), QString::fromLatin1(key));
    };
    for (const Flow::PhaseKind phase :
         {Flow::PhaseKind::Splash, Flow::PhaseKind::Grid, Flow::PhaseKind::Grant, Flow::PhaseKind::Assistants,
          Flow::PhaseKind::Done}) {
        roundTrips(phase);
    }
    for (const Flow::CardCase card :
         {Flow::CardCase::Idle, Flow::CardCase::Awaiting, Flow::CardCase::Granted, Flow::CardCase::Denied}) {
        roundTrips(card);
    }
    for (const Flow::Badge badge : {Flow::Badge::On, Flow::Badge::Off, Flow::Badge::Attention}) {
        roundTrips(badge);
    }
}

TEST(OnboardingFlowModel, TappingAnAppChangesItsGridRowAloneAndTellsOnlyWhatItChanged) {
    FlowHarness h(false);
    h.model->dismissSplash();
    RowListModel& grid = *h.model->gridAppModel();
    ASSERT_EQ(grid.count(), int(ManagedApp::allCases().size()));
    int mail = 0;
    // Looks the row up instead of fixing its number, so the order of the apps may change. The loop
    // has no bound and relies on mail being among the rows.
    while (grid.get(mail).value("id") != "mail") {
        ++mail;
    }
    // The spies and the recorder start after the splash is dismissed, so that the signals of that
    // step are not counted.
    QSignalSpy canContinue(h.model.get(), &OnboardingFlowModel::canContinueChanged);
    QSignalSpy continueTitle(h.model.get(), &OnboardingFlowModel::continueTitleChanged);
    QSignalSpy phase(h.model.get(), &OnboardingFlowModel::phaseChanged);
    QSignalSpy query(h.model.get(), &OnboardingFlowModel::queryChanged);
    QSignalSpy card(h.model.get(), &OnboardingFlowModel::cardChanged);
    const desktoptests::ListChanges changes(grid);

    h.tap({ManagedApp::mail});
    const std::string row = std::to_string(mail) + "-" + std::to_string(mail);
    // One change covering one row, first and last being the same, with the two roles that differ.
    // A reset or a change of a wider range would rebuild rows the tap did not touch.
    EXPECT_EQ(changes.told(), std::vector<std::string>{"change " + row + " selected modelData"});
    EXPECT_EQ(grid.get(mail).value("selected"), true);
    EXPECT_EQ(canContinue.count(), 1);
    EXPECT_EQ(continueTitle.count(), 1);
    EXPECT_EQ(phase.count(), 0);
    EXPECT_EQ(query.count(), 0);
    EXPECT_EQ(card.count(), 0);

    h.tap({ManagedApp::calendar});
    EXPECT_EQ(canContinue.count(), 1) << "still able to continue: told once";
    // The title names how many apps are chosen, so it changes with the second tap, while being
    // able to continue does not.
    EXPECT_EQ(continueTitle.count(), 2);
}

TEST(OnboardingFlowModel, TheSearchNarrowsThePaneRowsWithoutRebuildingThoseThatStay) {
    FlowHarness h(true, {ManagedApp::mail});
    RowListModel& rows = *h.model->paneRowModel();
    ASSERT_EQ(rows.count(), int(ManagedApp::allCases().size()));
    QSignalSpy query(h.model.get(), &OnboardingFlowModel::queryChanged);
    QSignalSpy phase(h.model.get(), &OnboardingFlowModel::phaseChanged);
    const desktoptests::ListChanges changes(rows);
    h.model->setQuery("mail");
    const QVariantList kept = h.model->paneRows();
    ASSERT_FALSE(kept.empty());
    // Makes sure the search really dropped some rows; if it matched every app, the check for
    // removals below would have nothing to see.
    ASSERT_LT(kept.size(), int(ManagedApp::allCases().size()));
    ASSERT_EQ(rows.count(), kept.size());
    for (int i = 0; i < rows.count(); ++i) {
        EXPECT_EQ(rows.get(i), kept[i].toMap());
    }
    const auto mail = std::find_if(rows.rows().begin(), rows.rows().end(),
                                   [](const QVariantMap& row) { return row.value("app") == "mail"; });
    ASSERT_NE(mail, rows.rows().end());
    EXPECT_EQ(mail->value("badge"), int(OnboardingFlowModel::Badge::On));
    ASSERT_FALSE(changes.told().empty());
    // Rows that stay must be left as they are, so removals are the one kind of change allowed: no
    // insertion, no data change and no reset.
    for (const std::string& told : changes.told()) {
        EXPECT_TRUE(told.starts_with("remove ")) << told;
    }
    EXPECT_EQ(query.count(), 1);
    EXPECT_EQ(phase.count(), 0);
}

TEST(OnboardingFlowModel, ThePagedAppFollowsTheSearch) {
    FlowHarness h(true, {ManagedApp::mail});
    // The opened app is shown while the search keeps it. "cal" leaves weather out, so the page
    // moves to calendar, and a search with no match leaves no page at all rather than the last
    // one.
    h.model->setOpenedApplication(ManagedApp::weather);
    EXPECT_EQ(h.model->pagedApp(), ManagedApp::weather);
    h.model->setQuery("cal");
    EXPECT_EQ(h.model->pagedApp(), ManagedApp::calendar);
    ASSERT_TRUE(h.model->pagedAppDetail().has_value());
    h.model->setQuery("nothing is called this");
    EXPECT_EQ(h.model->pagedApp(), std::nullopt);
    EXPECT_EQ(h.model->pagedAppDetail(), std::nullopt);
}

TEST(OnboardingFlowModel, StepLabelsAndTheContinueTitleFollowThePhaseAndTheChoice) {
    FlowHarness first(false);
    EXPECT_EQ(first.model->stepLabelString(), std::nullopt);
    first.model->dismissSplash();
    EXPECT_EQ(first.model->stepLabelString(), "Step 1 of 2");
    EXPECT_EQ(first.model->continueTitleString(), OnboardingCopy::continueDisabled);
    first.tap({ManagedApp::calendar, ManagedApp::mail});
    // The title is built from the number of apps chosen, here two.
    EXPECT_EQ(first.model->continueTitleString(), OnboardingCopy::continueTitle(2));

    FlowHarness reentry(true);
    // Reentry has no numbered steps, even on the same grid that is "Step 1 of 2" in a first run.
    EXPECT_EQ(reentry.model->stepLabelString(), std::nullopt);
    EXPECT_EQ(reentry.model->stepProgress(), std::nullopt);
}

TEST(OnboardingFlowModel, ARefusedCardWordsAndDoesOnlyWhatThisSystemAllows) {
    using Action = OnboardingFlowModel::CardAction;
    struct Case {
        const char* name;
        ManagedApp app;
        // Whether data is stored under the Messages bookmark's key before the question. Without it
        // a denied Messages card would go back to idle and not reach the Denied state this test
        // needs.
        bool fileStored;
        Action action;
        /// The card's texts by key; a key left out is absent.
        std::map<QString, std::string> texts;
        /// Where the card's main action leads.
        std::string afterConfirm;
    };
    const Case cases[] = {
        // Its page is in System Settings, which this system has not: no Mac words, no button; Return moves
        // on.
        {"calendar",
         ManagedApp::calendar,
         false,
         Action::Skip,
         {{"unreachable", "Quorvel cannot reach Calendar on this system, so it stays off."}},
         "calendar=idle assistants"},
        {"contacts",
         ManagedApp::contacts,
         false,
         Action::Skip,
         {{"unreachable", "Quorvel cannot reach Contacts on this system, so it stays off."}},
         "contacts=idle assistants"},
        // The Messages file has no settings page anywhere: its way back is to choose the file again.
        {"messages",
         ManagedApp::messages,
         true,
         Action::Allow,
         {{"headline", std::string(OnboardingCopy::deniedHeadline)},
          {"guidance", "Allow Messages in System Settings."},
          {"button", "Choose chat.db\u2026"}},
         "messages=awaiting grant 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowHarness h(false);
        if (c.fileStored) {
            h.defaults->setData(MessagesDatabaseBookmark::defaultsKey, {1, 2, 3});
        }
        h.script(c.app, flowUndecided, flowDenied);
        h.startPass({c.app});
        h.model->allowCurrent();
        h.settle();
        ASSERT_EQ(h.model->cardCase(), OnboardingFlowModel::CardCase::Denied);
        EXPECT_EQ(h.model->cardAction(), c.action);
        EXPECT_EQ(h.model->property("cardAction").value<Action>(), c.action);
        const QVariantMap card = h.model->cardMap();
        for (const QString key : {"headline", "guidance", "button", "unreachable"}) {
            const auto wanted = c.texts.find(key);
            // A key missing from the card and a key missing from the expected texts both read as
            // empty, so a text that should not be there fails as surely as a wrong one.
            EXPECT_EQ(card.value(key).toString().toStdString(), wanted != c.texts.end() ? wanted->second : "")
                << key.toStdString();
        }
        // For calendar and contacts the main action is Skip: the card goes back to idle and the
        // pass, having no other card, ends at the assistants. For Messages it is Allow, which puts
        // the question again and leaves the card where it is.
        h.model->confirmCard();
        // Nothing answers the request yet, so an asked card stays awaiting.
        h.background.pending.clear();
        EXPECT_EQ(h.cards() + " " + h.phase(), c.afterConfirm);
        EXPECT_TRUE(h.opener.opened.empty());
    }
}

TEST(OnboardingFlowModel, TheMainActionOfEachCardFollowsItsState) {
    using Action = OnboardingFlowModel::CardAction;
    FlowHarness h(false);
    EXPECT_EQ(h.model->cardAction(), Action::None) << "no card";
    h.askFirst({ManagedApp::calendar, ManagedApp::contacts}, flowGranted);
    h.startPass({ManagedApp::calendar, ManagedApp::contacts});
    EXPECT_EQ(h.model->cardAction(), Action::Allow);
    h.model->confirmCard();
    EXPECT_EQ(h.model->cardAction(), Action::None) << "the system's question is open";
    // Pressed while the question is open, where the action is None. It must do nothing, which the
    // count of one request confirms after the settling.
    h.model->confirmCard();
    h.settle();
    EXPECT_EQ(h.script_->requests, 1) << "no second question while one is open";
    EXPECT_EQ(h.model->cardAction(), Action::Continue);
    // Continue moves on at once: the timer has not been advanced, so the 600 ms pause is cut short
    // rather than waited for.
    h.model->confirmCard();
    EXPECT_EQ(h.phase(), "grant 1");
}

/// Chooses one file in the Messages dialog, with no alert before it.
class ChoosingMessagesHandOver final : public MessagesDatabaseHandOver {
public:
    explicit ChoosingMessagesHandOver(std::filesystem::path chosen)
        : chosen_(std::move(chosen)) {}
    // Agrees to whatever the alert says, so the requester goes on to ask for the file.
    bool confirm(const MessagesHandOverAlert&) override { return true; }
    std::optional<std::filesystem::path> chooseFile(const MessagesHandOverDialog&) override {
        return chosen_;
    }

private:
    std::filesystem::path chosen_;
};

/// A Messages requester over a home folder of the test's own.
struct MessagesHome {
    testing::TemporaryFolder home;
    std::shared_ptr<MessagesDatabaseBookmark> bookmark;
    // Null until a test sets it, and read when the model asks for a Messages requester, so set it
    // before the harness is built. A test that does not press Allow can leave it null.
    std::shared_ptr<MessagesDatabaseHandOver> handOver;

    // The bookmark is kept in the settings given here. The tests below pass settings of their own,
    // not those of the harness, so a file handed over does not appear in the harness's settings.
    explicit MessagesHome(const std::shared_ptr<platform::UserDefaults>& defaults)
        : bookmark(std::make_shared<MessagesDatabaseBookmark>(defaults)) {}
    OnboardingFlowModel::MakeRequester requester() {
        // Holds `this`, so a MessagesHome must outlive the harness that uses it; the tests declare
        // it first for that reason. Null for the other apps leaves them to the scripted
        // requesters.
        return [this](ManagedApp app) -> std::shared_ptr<PermissionRequester> {
            if (app != ManagedApp::messages) {
                return nullptr;
            }
            return std::make_shared<MessagesDatabasePermissionRequester>(bookmark, handOver, home.path(),
                                                                         false);
        };
    }
    void placeDatabase() const {
        const std::filesystem::path folder = std::filesystem::path(home.path()) / "Library/Messages";
        std::filesystem::create_directories(folder);
        // The content is no real database. What counts in these tests is that a file of this name
        // lies in the expected folder below the home.
        std::ofstream(folder / "chat.db") << "db";
    }
};

TEST(OnboardingFlowModel, TheMessagesCardPromisesASelectedFileOnlyWhenOneIsThere) {
    const std::string selected(OnboardingCopy::grantBenefit(ManagedApp::messages));
    const std::string toFind(OnboardingCopy::messagesBenefitToFind);
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace);
        auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
        MessagesHome messages(defaults);
        if (inPlace) {
            // Done before the model is built, so the text for the card is worked out with the file
            // already there.
            messages.placeDatabase();
        }
        FlowHarness h(false, {}, messages.requester());
        h.startPass({ManagedApp::messages});
        ASSERT_EQ(h.model->currentApp(), ManagedApp::messages);
        // With chat.db in its usual place the card speaks of a file already selected; without it
        // the text tells the person to find the file, so no promise is made that the dialog cannot
        // keep.
        EXPECT_EQ(h.model->cardMap().value("benefit").toString().toStdString(), inPlace ? selected : toFind);
        // The app's page says the same.
        h.model->setOpenedApplication(ManagedApp::messages);
        EXPECT_EQ(h.model->pagedAppDetail()->blurb, inPlace ? selected : toFind);
    }
}

TEST(OnboardingFlowModel, AFileOfAnotherNameChosenForMessagesIsNamedAsRefused) {
    auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    MessagesHome messages(defaults);
    const std::filesystem::path chosen = std::filesystem::path(messages.home.path()) / "notchat.db";
    // The file exists, so it is its name that gets it refused and not its absence.
    std::ofstream(chosen) << "db";
    messages.handOver = std::make_shared<ChoosingMessagesHandOver>(chosen);
    FlowHarness h(false, {}, messages.requester());
    h.startPass({ManagedApp::messages});
    h.model->allowCurrent();
    h.settle();
    ASSERT_TRUE(h.model->grantHint().has_value());
    EXPECT_EQ(*h.model->grantHint(), OnboardingCopy::messagesWrongFile("notchat.db"));
    // Spells the sentence out as well, so a change to the shared copy shows up here even though
    // the comparison above would follow it.
    EXPECT_EQ(*h.model->grantHint(),
              "\u201Cnotchat.db\u201D is not chat.db \u2014 Quorvel takes only a file named chat.db. Choose "
              "chat.db to try again.");
}

// Once chat.db was handed over and granted, the app's page says where the history comes from and no longer
// tells how to hand the file over.
TEST(OnboardingFlowModel, TheMessagesPageDropsTheHandOverStepsOnceTheFileIsGranted) {
    auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    MessagesHome messages(defaults);
    messages.placeDatabase();
    messages.handOver = std::make_shared<ChoosingMessagesHandOver>(
        std::filesystem::path(messages.home.path()) / "Library/Messages/chat.db");
    // Settings › Apps: Messages switched on opens its card; the file handed over, the pass ends.
    FlowHarness h(true, {}, messages.requester());
    h.model->switchOn(ManagedApp::messages, {});
    h.settle();
    ASSERT_EQ(h.model->currentApp(), ManagedApp::messages);
    h.model->setOpenedApplication(ManagedApp::messages);
    // Before the file is handed over the page still shows the text that goes with the card, which
    // is what makes the change after the grant visible.
    EXPECT_EQ(h.model->pagedAppDetail()->blurb, OnboardingCopy::grantBenefit(ManagedApp::messages));
    h.model->allowCurrent();
    h.settle();
    // Lets the pause after the grant pass, so the pass is over and the page is read as the Apps
    // pane shows it.
    h.wait(600);
    ASSERT_EQ(h.model->gridStatus(ManagedApp::messages), PermissionStatus::granted);
    const auto page = h.model->pagedAppDetail();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->blurb, OnboardingCopy::messagesBenefitHandedOver);
    EXPECT_EQ(page->permissions.at(0).badge, AppDetail::GrantBadge::granted);
    // The text is compared above already; this line guards the meaning, so that the shared copy
    // cannot take up the hand-over steps again unnoticed.
    EXPECT_EQ(page->blurb.find("press Open"), std::string::npos);
}

TEST(OnboardingFlowModel, AMessagesFileNeverHandedOverIsShownAsNotAskedYet) {
    // Settings › Apps: Messages switched on opens its one card; Back returns to the pane.
    for (const bool fileStored : {false, true}) {
        SCOPED_TRACE(fileStored);
        FlowHarness h(true);
        if (fileStored) {
            h.defaults->setData(MessagesDatabaseBookmark::defaultsKey, {1, 2, 3});
        }
        // The requester answers denied in both turns. Whether a file was stored is the one
        // difference, and it decides between a refusal and a question not yet put.
        h.script(ManagedApp::messages, flowDenied, flowDenied);
        h.model->switchOn(ManagedApp::messages, {});
        h.settle();
        ASSERT_EQ(h.phase(), "grant 0");
        h.model->back();
        h.settle();
        ASSERT_EQ(h.phase(), "grid");
        // No app was opened explicitly: the page is expected to show the one just switched on,
        // which the check of its app below makes sure of.
        const auto page = h.model->pagedAppDetail();
        ASSERT_TRUE(page.has_value());
        ASSERT_EQ(page->app, ManagedApp::messages);
        ASSERT_EQ(page->permissions.size(), 1u);
        if (fileStored) {
            EXPECT_EQ(h.model->gridStatus(ManagedApp::messages), PermissionStatus::denied);
            EXPECT_EQ(page->permissions[0].badge, AppDetail::GrantBadge::denied);
        } else {
            EXPECT_EQ(h.model->gridStatus(ManagedApp::messages), PermissionStatus::notDetermined);
            EXPECT_EQ(page->permissions[0].badge, AppDetail::GrantBadge::required);
            EXPECT_EQ(page->permissions[0].note,
                      "Quorvel has not asked for it yet. Switching Messages on asks.");
        }
        // Back before its question was put leaves it off, as Skip does: the switch, the row, the page and
        // the panel's switches say so.
        EXPECT_FALSE(h.model->isOn(ManagedApp::messages));
        EXPECT_FALSE(page->isOn);
        EXPECT_EQ(h.model->badge(ManagedApp::messages), OnboardingFlowModel::Badge::Off);
        // The app is off after Back, so even a denied status does not list it here.
        EXPECT_TRUE(h.model->refused().empty());
        const QVariantMap row = flowPaneRow(*h.model, ManagedApp::messages);
        EXPECT_FALSE(row.value("isOn").toBool());
        EXPECT_EQ(row.value("line").toString(), "3 tools \u00b7 off");
    }
}

// Every view reads an app's one state: on and answering, off, or switched on but not answering yet.
TEST(OnboardingFlowModel, AnAppSwitchedOnThatCannotAnswerIsNeverCountedAsAvailable) {
    struct Case {
        const char* name;
        ManagedApp app;
        PermissionStatus status;
        OnboardingFlowModel::Badge badge;
        // Whether the app is expected to read as on in the row and on the page. Its stored flag is
        // on in every case, so false means that the model overrides the flag.
        bool switchOn;
        const char* line;
        // Whether the app is expected among those kept off because this system cannot grant them.
        bool keptOff;
    };
    using Badge = OnboardingFlowModel::Badge;
    const Case cases[] = {
        {"Granted", ManagedApp::calendar, flowGranted, Badge::On, true, "4 tools available", false},
        // The system offers no way to grant it: it stays off, as its page says.
        {"UnreachableHere", ManagedApp::shortcuts, flowDenied, Badge::Off, false, "2 tools \u00b7 off", true},
        // Never asked: on, waiting for the permission the page says how to ask for.
        {"NeverAsked", ManagedApp::reminders, PermissionStatus::notDetermined, Badge::Attention, true,
         "3 tools \u00b7 waiting for permission", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowHarness h(true, {c.app});
        // Status and request get the same value; this test does not ask for anything and reads
        // just the status.
        h.script(c.app, c.status, c.status);
        h.model->refreshStatuses();
        h.settle();
        h.model->setOpenedApplication(c.app);
        EXPECT_EQ(h.model->badge(c.app), c.badge);
        const QVariantMap row = flowPaneRow(*h.model, c.app);
        EXPECT_EQ(row.value("isOn").toBool(), c.switchOn);
        EXPECT_EQ(row.value("line").toString(), QString::fromUtf8(c.line));
        ASSERT_TRUE(h.model->pagedAppDetail());
        EXPECT_EQ(h.model->pagedAppDetail()->isOn, c.switchOn);
        EXPECT_EQ(h.model->keptOff().contains(c.app), c.keptOff);
        // An app kept off is not among these: it shows the Off badge, while this set goes with
        // Attention.
        EXPECT_EQ(h.model->refused().contains(c.app), c.badge == Badge::Attention);
        // Follows the switch, so an app waiting for permission is counted here although its line
        // does not call its tools available. The unreachable one is left out even with its flag
        // stored as on.
        EXPECT_EQ(h.model->appsOnCount(), c.switchOn ? 1 : 0);
    }
}

// An app switched on in the Apps pane counts as on only once its own pass granted it: not while its card
// waits, not once the card says it stays off.
TEST(OnboardingFlowModel, TheCountLeavesOutTheAppOfAPassUntilItIsGranted) {
    struct Case {
        const char* name;
        PermissionStatus answer;
        // Counts calendar too, which is on from the start: 1 + 1 = 2 once contacts is granted, and
        // 1 when it is refused.
        std::int64_t afterAnswer;
    };
    const Case cases[] = {
        {"Granted", flowGranted, 2},
        {"Refused", flowDenied, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowHarness h(true, {ManagedApp::calendar});
        h.script(ManagedApp::calendar, flowGranted, flowGranted);
        h.script(ManagedApp::contacts, flowUndecided, c.answer);
        h.model->refreshStatuses();
        h.settle();
        ASSERT_EQ(h.model->appsOnCount(), 1);
        // Contacts is undecided, so switching it on opens a pass with its card. Its switch is on
        // from then, yet the count has to stay at one.
        h.model->setAppEnabled("contacts", true);
        h.settle();
        ASSERT_EQ(h.model->phase(), OnboardingFlowModel::Phase::grant(0));
        EXPECT_EQ(h.model->appsOnCount(), 1) << "the card waits";
        EXPECT_EQ(h.model->appsSummary().toStdString(), StatusPanel::appsSummary(1, 10));
        h.model->allowCurrent();
        // The timer is left alone, so the count has to follow the answer itself and not the end of
        // the pause after it.
        h.settle();
        EXPECT_EQ(h.model->appsOnCount(), c.afterAnswer);
    }
}

TEST(OnboardingFlowModel, SystemSettingsIsRefusedOnLinuxAfterTheWindowStopsFloating) {
    FlowHarness h(false);
    h.script(ManagedApp::calendar, flowUndecided, flowDenied);
    h.startPass({ManagedApp::calendar});
    h.model->allowCurrent();
    h.settle();
    // Forgets the front calls of the pass, so the comparison below sees what openSettings() did
    // and nothing else.
    h.fronts.clear();
    h.model->openSettings(ManagedApp::calendar);
    // The window stops floating even though no page is opened on this system, and the opener's
    // list stays empty.
    EXPECT_EQ(h.fronts, std::vector<std::string>{"yield"});
    EXPECT_TRUE(h.opener.opened.empty());
    // Maps has no settings page: nothing at all.
    h.fronts.clear();
    h.model->openSettings(ManagedApp::maps);
    EXPECT_TRUE(h.fronts.empty());
}

} // namespace
} // namespace quorvel
