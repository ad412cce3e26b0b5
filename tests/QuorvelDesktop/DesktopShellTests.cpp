/*
 * Drives a whole DesktopShell through launch, onboarding, settings, the status panel, answer
 * counting, telemetry, updates and quit, and checks what the desktop would have shown. The fixture
 * gathers ports from its own members, so a test sets defaults, environment or optional ports
 * first, then calls makeShell and launch. Work the shell posts waits in a manual main queue,
 * background list or timer, so a test decides when each step happens and can check the state
 * between steps. The server stack behind the shell is real and listens on a socket in a temporary
 * folder. Client, Road and open speak MCP to it over in-memory transports, so tool calls can be
 * counted as socket or HTTP sessions.
 */
#include "DesktopFakes.h"

#include "MCP/Transport/InMemoryTransport.h"
#include "Platform/Desktop/ManualTimer.h"
#include "Platform/Desktop/RecordingAlerts.h"
#include "Platform/Desktop/RecordingAppActivation.h"
#include "Platform/Desktop/RecordingPanelHost.h"
#include "Platform/Desktop/RecordingStatusItem.h"
#include "Platform/Desktop/RecordingWindow.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/System/LockFile.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/AnswerTurns.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelApp/Server/QuorvelMCPServer.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelApp/Socket/SocketServer.h"
#include "QuorvelApp/Stack/ServerStack.h"
#include "QuorvelApp/Telemetry/DefaultsTelemetryLedger.h"
#include "QuorvelApp/Telemetry/TelemetrySetup.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Connections/ConnectionsPaneModel.h"
#include "QuorvelDesktop/Onboarding/OnboardingFlowModel.h"
#include "QuorvelDesktop/Settings/GeneralPaneModel.h"
#include "QuorvelDesktop/Settings/SettingsWindowController.h"
#include "QuorvelDesktop/Shell/DesktopShell.h"
#include "QuorvelDesktop/StatusPanel/AnswerCounting.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelController.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelModel.h"
#include "QuorvelDesktop/Updates/UpdateController.h"

#include "Support/Eventually.h"
#include "Support/TemporaryFolder.h"
#include "Support/UpdateFeedDoubles.h"

#include <QSignalSpy>
#include <gmock/gmock.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Policy = platform::AppActivation::Policy;
using json = nlohmann::json;

/// Defaults in memory that record each flush with the answer count stored then.
class FlushRecordingDefaults final : public platform::UserDefaults {
public:
    // Reads and writes go straight through to the stored defaults; lock_ guards only the list of
    // recorded counts.
    std::optional<Value> objectForKey(std::string_view key) const override {
        return stored_.objectForKey(key);
    }
    void set(std::string_view key, Value value) override { stored_.set(key, std::move(value)); }
    void removeObjectForKey(std::string_view key) override { stored_.removeObjectForKey(key); }
    // Takes the answer count as it stands at this moment, so a test can tell a count saved before
    // the flush from one saved after it: the first is in the recorded value, the second is not.
    void flush() override {
        std::lock_guard guard(lock_);
        countsAtFlush_.push_back(stored_.integerForKey("value.answered"));
    }
    std::vector<std::int64_t> countsAtFlush() const {
        std::lock_guard guard(lock_);
        return countsAtFlush_;
    }

private:
    platform::InMemoryUserDefaults stored_;
    // Mutable so that the const countsAtFlush can lock it too.
    mutable std::mutex lock_;
    std::vector<std::int64_t> countsAtFlush_;
};

/// A shell over doubles: the desktop is recorded, the main queue and the timer run when the test says, the
/// server stack is real (fixture adapters, a socket in a private folder).
class DesktopShellTest : public ::testing::Test {
protected:
    // The map is filled in the constructor's body, when socketPath already has its value. A test
    // that needs another setting changes the map before makeShell, which hands it to the shell.
    DesktopShellTest() {
        environment = {{"QUORVEL_ADAPTERS", "fake"},
                       {"QUORVEL_FIXTURES", std::string(QUORVEL_TEST_SOURCE_DIR) + "/fixtures/demo"},
                       {"QUORVEL_FAKE_NOW", "2026-03-11T09:30:00Z"},
                       {"QUORVEL_SOCKET", socketPath}};
    }
    ~DesktopShellTest() override {
        // Shells go first, while the queue, timer and recorders they refer to still exist. The
        // queue then runs what they left behind, so callbacks that outlive their shell are
        // exercised here as well.
        shells.clear();
        queue.runAll();
    }

    // Builds a shell from the fixture's current members and keeps it in shells, so the reference
    // holds until shells is cleared. Set telemetry, updates, httpDoor, defaultsAtStart and the
    // environment before calling this; the optional ports are read here, once. The callbacks
    // capture the fixture, so no shell may outlive it.
    DesktopShell& makeShell(platform::StatusItem::Kind kind = platform::StatusItem::Kind::tray) {
        DesktopShell::Ports ports{
            log.logger(),
            queue,
            timer,
            defaults,
            alerts,
            activation,
            environment,
            folder.file("home"),
            assistants,
            [this, kind]() -> std::unique_ptr<platform::StatusItem> {
                auto item = std::make_unique<platform::RecordingStatusItem>(
                    kind, platform::ScreenRect{1200, 0, 24, 24});
                // The shell owns the item; this is only a borrowed pointer. It follows the last
                // item made and dangles once that shell is destroyed.
                item_ = item.get();
                return item;
            },
            [this](StatusPanelModel&) -> std::shared_ptr<platform::PanelHost> { return panelHost; },
            [this](DesktopShell::WindowKind which) -> std::unique_ptr<platform::DesktopWindow> {
                // Windows are counted by kind as they are made, which lets a test tell a window
                // shown again from a second one. The title also depends on the kind and is what
                // the activation recorder reports, as in "Set Up Quorvel".
                const bool settings = which == DesktopShell::WindowKind::settings;
                auto window =
                    std::make_unique<platform::RecordingWindow>(settings ? "Quorvel" : "Set Up Quorvel");
                (settings ? settingsMade : onboardingMade) += 1;
                return window;
            },
            [this](int status) { terminations.push_back(status); },
            telemetry ? *telemetry
                      : DesktopShell::Telemetry{[this](TelemetryEvent event) {
                                                    // Locked because the shell asks and reports on the
                                                    // thread that calls answered, and some tests call
                                                    // that from several threads at once.
                                                    std::lock_guard guard(lock);
                                                    return sent.contains(std::string(event.rawValue()));
                                                },
                                                [this](TelemetryEvent event) {
                                                    // Reporting only appends to the list; it does not
                                                    // add the event to sent. The shell therefore keeps
                                                    // seeing the event as unsent until a test inserts
                                                    // it.
                                                    std::lock_guard guard(lock);
                                                    reports.emplace_back(event.rawValue());
                                                }},
            4,
        };
        // A plain pointer to the fixture's own member: permission reads and other slow work
        // collect there until a test calls runAll.
        ports.background = &background;
        ports.defaultsAtStart = defaultsAtStart;
        if (updates) {
            ports.updates = *updates;
        }
        // Each request for a door gets the same object and the options are ignored, so the test
        // can keep its own pointer and look at what the shell told it.
        if (httpDoor) {
            ports.makeHTTPDoor = [this](HTTPDoorServer::Options) { return httpDoor; };
        }
        shells.push_back(std::make_unique<DesktopShell>(std::move(ports)));
        return *shells.back();
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads may
    // still report.
    std::vector<std::string> reported() {
        std::lock_guard guard(lock);
        return reports;
    }
    // The cast holds because the window factory in makeShell makes nothing but RecordingWindow. A
    // null window stays null, so tests can use this to check that no window is there.
    platform::RecordingWindow* onboarding(DesktopShell& shell) {
        return static_cast<platform::RecordingWindow*>(shell.onboardingWindow());
    }
    platform::RecordingWindow* settings(DesktopShell& shell) {
        return static_cast<platform::RecordingWindow*>(shell.settingsWindow());
    }
    // Stands for a first run finished earlier. Call it before launch, which reads the flag to
    // decide whether the onboarding window opens.
    void completeOnboarding() { defaults->setBool("onboarding.completed", true); }
    /// The answers counted so far, as the shell's quit saves them.
    std::int64_t answersSavedAtQuit(DesktopShell& shell) {
        // This ends the shell's run, so it belongs at the end of a test. The count has to be read
        // from the defaults because it is kept in memory between saves.
        shell.willTerminate();
        return defaults->integerForKey("value.answered");
    }

    testing::TemporaryFolder folder;
    // Declared after folder because its initializer uses it; members are initialized in the order
    // they are declared.
    const std::string socketPath = folder.file("q.sock");
    testing::LogCapture log;
    platform::ManualMainQueue queue;
    platform::ManualTimer timer;
    /// Permission reads and setups wait here until a test runs them.
    desktoptests::ManualBackgroundWork background;
    // Shared by all shells of one test, so a second shell starts from what the first one stored.
    std::shared_ptr<FlushRecordingDefaults> defaults = std::make_shared<FlushRecordingDefaults>();
    platform::RecordingAlerts alerts;
    platform::RecordingAppActivation activation;
    AppEnvironment::Environment environment;
    std::shared_ptr<desktoptests::FakeAssistantsSource> assistants =
        std::make_shared<desktoptests::FakeAssistantsSource>();
    std::shared_ptr<platform::RecordingPanelHost> panelHost =
        std::make_shared<platform::RecordingPanelHost>();
    platform::RecordingStatusItem* item_ = nullptr;
    int settingsMade = 0;
    int onboardingMade = 0;
    std::vector<int> terminations;
    // Guards sent and reports, which the telemetry callbacks may reach from answering threads.
    std::mutex lock;
    // Names of events the ports claim were already sent. Tests fill it by hand.
    std::set<std::string> sent;
    std::vector<std::string> reports;
    /// The telemetry ports; recording ones when not set.
    std::optional<DesktopShell::Telemetry> telemetry;
    /// The updater's ports; none (updates off) when not set.
    std::optional<DesktopShell::Updates> updates;
    std::vector<std::unique_ptr<DesktopShell>> shells;
    /// The HTTP door; the real one when null.
    std::shared_ptr<HTTPDoorControl> httpDoor;
    /// What the start found of the defaults' file.
    DesktopShell::DefaultsAtStart defaultsAtStart{"/home/a/.config/com.orvantide.quorvel/defaults.json",
                                                  std::nullopt, "", std::nullopt};
};

// The queue is not run between launch and the first checks, so the socket, the window and the
// activation policy must be in place when launch returns.
TEST_F(DesktopShellTest, AFirstLaunchServesThenOpensOnboardingWhoseCloseCompletesItAndReportsTheInstall) {
    DesktopShell& shell = makeShell();
    shell.launch();
    EXPECT_THAT(log.text(), HasSubstr("status item kind=tray"));
    ASSERT_NE(shell.stack(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(socketPath));
    ASSERT_NE(onboarding(shell), nullptr);
    EXPECT_TRUE(onboarding(shell)->isVisible());
    EXPECT_EQ(activation.policy(), Policy::regular);
    EXPECT_EQ(activation.activated(), std::vector<std::string>{"Set Up Quorvel"});
    EXPECT_TRUE(reported().empty()) << "no install before onboarding is complete";
    EXPECT_TRUE(item_->isShown());
    EXPECT_EQ(item_->toolTip(), "Quorvel");

    // Completion happens inside close: the flag, the policy and the install report are checked
    // before the queue has run.
    onboarding(shell)->close();
    EXPECT_TRUE(defaults->boolForKey("onboarding.completed"));
    EXPECT_EQ(activation.policy(), Policy::accessory);
    EXPECT_EQ(reported(), std::vector<std::string>{"install"});
    // Only the release waits for the queue. The window is the one whose close is running, so the
    // shell lets go of it in a later step.
    queue.runAll();
    EXPECT_EQ(shell.onboardingWindow(), nullptr) << "released once its close returned";
}

TEST_F(DesktopShellTest, QuittingWithTheOnboardingWindowOpenCompletesOnboardingToo) {
    DesktopShell& shell = makeShell();
    shell.launch();
    ASSERT_TRUE(onboarding(shell)->isVisible());
    // No queue run follows, so willTerminate has to complete onboarding and report the install
    // itself; at this point nothing may be left to a later turn of the main loop.
    shell.willTerminate();
    EXPECT_TRUE(defaults->boolForKey("onboarding.completed"));
    EXPECT_EQ(reported(), std::vector<std::string>{"install"});
}

// A signal is not the person closing the window: the first run shows again at the next start.
TEST_F(DesktopShellTest, EndingOnASignalWithTheOnboardingWindowOpenLeavesOnboardingIncomplete) {
    DesktopShell& shell = makeShell();
    shell.launch();
    ASSERT_TRUE(onboarding(shell)->isVisible());
    shell.willTerminate(DesktopShell::Ending::signal);
    // Destroying the shell and draining the queue are part of the check: neither the window's
    // teardown nor leftover work may complete onboarding. The socket file is still removed, as at
    // any other quit.
    shells.clear();
    queue.runAll();
    EXPECT_FALSE(defaults->boolForKey("onboarding.completed"));
    EXPECT_TRUE(reported().empty());
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

// The completed flag is not set here, so a launch with readable defaults would open onboarding. An
// unreadable file cannot tell a first run from a later one, so the shell shows an alert in place
// of the setup.
TEST_F(DesktopShellTest, ADefaultsFileThatDoesNotParseLeavesTheFirstRunAloneAndIsNamed) {
    // Two texts for one problem: the parser's own message, meant for the log, and the plain words
    // the alert shows. They differ on purpose here, so that the checks below can tell which one
    // reached the alert.
    defaultsAtStart.problem = "parse error at line 2, column 0: syntax error while parsing value - invalid "
                              "literal; last read: '\"grant.calendar\": tr<U+000A>'; expected 'true'";
    defaultsAtStart.problemInWords = "it is not valid JSON, and the first mistake is on line 1, column 22";
    DesktopShell& shell = makeShell();
    shell.launch();
    EXPECT_EQ(shell.onboardingWindow(), nullptr);
    EXPECT_EQ(onboardingMade, 0);
    queue.runAll();
    ASSERT_EQ(alerts.shown().size(), 1u);
    const platform::Alerts::Alert& alert = alerts.shown()[0];
    EXPECT_EQ(alert.message, "Quorvel could not read its settings");
    EXPECT_THAT(
        alert.informativeText,
        HasSubstr(defaultsAtStart.path +
                  " cannot be used: it is not valid JSON, and the first mistake is on line 1, column 22."));
    EXPECT_THAT(alert.informativeText, Not(HasSubstr("<U+"))) << "the parser's message stays in the log";
    EXPECT_THAT(alert.informativeText, Not(HasSubstr("syntax error")));
    EXPECT_THAT(alert.informativeText, HasSubstr("the setup does not open"));
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});

    // Settings and the apps model work as after a first run, and quitting completes nothing.
    ASSERT_NE(shell.reentryFlowModel(), nullptr);
    EXPECT_TRUE(shell.reentryFlowModel()->isReentry());
    shell.showSettings(std::nullopt);
    EXPECT_EQ(onboardingMade, 0);
    EXPECT_NE(shell.settingsWindow(), nullptr);
    shell.willTerminate();
    // Asks for the stored value and not for a bool, since boolForKey gives false both for a
    // missing key and for a stored false. Here the key must not have been written at all.
    EXPECT_EQ(defaults->objectForKey("onboarding.completed"), std::nullopt);
    EXPECT_TRUE(reported().empty()) << "no install counted for a first run the file does not record";
}

TEST_F(DesktopShellTest, ChangesAnEarlierQuitKeptBesideTheFileAreNamedAtTheStart) {
    // Three parts: the path of the file beside the defaults, the names of the kept keys, and the
    // kept content as text. The alert must carry all three, so that the person can restore the
    // values by hand.
    defaultsAtStart.kept = platform::UnsavedDefaults::Kept{defaultsAtStart.path + ".unsaved",
                                                           {"grant.mail", "grant.notes"},
                                                           R"({"grant.mail":null,"grant.notes":true})"};
    completeOnboarding();
    DesktopShell& shell = makeShell();
    shell.launch();
    queue.runAll();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Quorvel kept changes it could not save");
    EXPECT_THAT(alerts.shown()[0].informativeText,
                HasSubstr(defaultsAtStart.path + ".unsaved (grant.mail, grant.notes): "
                                                 R"({"grant.mail":null,"grant.notes":true})"));
    EXPECT_THAT(alerts.shown()[0].informativeText,
                HasSubstr("Carry the ones you want into " + defaultsAtStart.path));
    EXPECT_EQ(shell.onboardingWindow(), nullptr);
}

TEST_F(DesktopShellTest, ALaterLaunchOpensNoOnboardingAndAsksForTheInstallAgain) {
    completeOnboarding();
    DesktopShell& shell = makeShell();
    shell.launch();
    EXPECT_EQ(shell.onboardingWindow(), nullptr);
    EXPECT_EQ(onboardingMade, 0);
    // The fixture's defaultsAtStart has neither a problem nor kept changes, so nothing that was
    // queued at launch may turn into an alert.
    queue.runAll();
    EXPECT_TRUE(alerts.shown().empty());
    // The reporter behind the port sends it only once; the shell asks at every launch.
    EXPECT_EQ(reported(), std::vector<std::string>{"install"});
}

// One way of asking for the settings window. The name becomes the test's suffix, and the request
// is made on the panel's model.
struct SettingsRequest {
    std::string name;
    std::function<void(StatusPanelModel&)> request;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages,
// where it would otherwise print the raw bytes of the struct.
void PrintTo(const SettingsRequest& c, std::ostream* out) {
    *out << c.name;
}

class DesktopShellSettingsBeforeOnboarding : public DesktopShellTest,
                                             public ::testing::WithParamInterface<SettingsRequest> {};

TEST_P(DesktopShellSettingsBeforeOnboarding, EveryRequestForSettingsOpensOnboardingInstead) {
    DesktopShell& shell = makeShell();
    shell.launch();
    // Closing the window completes onboarding, so the flag is taken away again afterwards.
    // Together with the queue run that releases the window, this leaves a running shell with no
    // onboarding window and an unfinished first run, the one state in which a request has to open
    // the window anew.
    onboarding(shell)->close();
    defaults->removeObjectForKey("onboarding.completed");
    queue.runAll();
    ASSERT_EQ(shell.onboardingWindow(), nullptr);

    GetParam().request(*shell.panelModel());
    EXPECT_EQ(settingsMade, 0);
    ASSERT_NE(onboarding(shell), nullptr);
    EXPECT_TRUE(onboarding(shell)->isVisible());
}

// The last argument turns each case's name into the test's name, so names must be unique and made
// of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Requests, DesktopShellSettingsBeforeOnboarding,
    ::testing::Values(SettingsRequest{"FooterSettings", [](auto& m) { m.performItem("settings"); }},
                      SettingsRequest{"AppPage", [](auto& m) { m.openApp("calendar"); }},
                      SettingsRequest{"AssistantPage", [](auto& m) { m.openAssistant("cursor"); }},
                      SettingsRequest{"AppSwitch", [](auto& m) { m.switchApp("mail", true); }}),
    [](const auto& info) { return info.param.name; });

/// The demo fixtures script Calendar as not yet asked and Reminders as allowed.
TEST_F(DesktopShellTest, ThePanelsSwitchOpensTheAppsPaneOnlyForAnAppThatMustBeAsked) {
    completeOnboarding();
    DesktopShell& shell = makeShell();
    shell.launch();
    shell.togglePanel();
    ASSERT_TRUE(panelHost->isShown());

    // Reminders is already allowed, so reading its permission is enough: the background run makes
    // the read, and the queue run takes the answer back and stores the flag.
    shell.panelModel()->switchApp("reminders", true);
    background.runAll();
    queue.runAll();
    EXPECT_TRUE(defaults->boolForKey("grant.reminders"));
    EXPECT_TRUE(panelHost->isShown());
    EXPECT_EQ(settingsMade, 0);

    shell.panelModel()->switchApp("calendar", true);
    // Background work posts to the main queue and main-queue work starts more background work, so
    // both are run in turn until neither has anything left. A single pass over each could stop
    // halfway through the permission pass.
    while (!background.pending.empty() || queue.pendingCount() != 0) {
        background.runAll();
        queue.runAll();
    }
    EXPECT_TRUE(defaults->boolForKey("grant.calendar"));
    EXPECT_FALSE(panelHost->isShown());
    EXPECT_EQ(settingsMade, 1);
    ASSERT_TRUE(settings(shell)->isVisible());
    // The pass plays in the Apps pane, over the one re-entry model.
    EXPECT_EQ(shell.reentryFlowModel()->phase(), OnboardingFlowModel::Phase::grant(0));
    // The plan holds the switched app alone; Reminders, already on, is not asked about again.
    EXPECT_EQ(shell.reentryFlowModel()->plan(), std::vector<ManagedApp>{ManagedApp::calendar});
    EXPECT_EQ(shell.reentryAppsModel(), shell.reentryFlowModel());
}

TEST_F(DesktopShellTest, ShowingSettingsTwiceMakesOneWindowAndClosingItReturnsToTheStatusItemOnly) {
    completeOnboarding();
    DesktopShell& shell = makeShell();
    shell.launch();
    shell.showSettings(StatusPanel::Pane::general);
    // The second request arrives while the window is open. The show count rises to 2 while the
    // made count stays at 1, so the same window was brought forward.
    shell.panelModel()->openSettingsPane("connections");
    EXPECT_EQ(settingsMade, 1);
    EXPECT_EQ(settings(shell)->showCount(), 2);
    EXPECT_EQ(activation.policy(), Policy::regular);
    settings(shell)->close();
    EXPECT_EQ(activation.policy(), Policy::accessory);
    // Unlike the onboarding window, the settings window is kept after it closes and is shown
    // again, so the made count still does not rise.
    shell.showSettings(std::nullopt);
    EXPECT_EQ(settingsMade, 1);
}

// The General pane's privacy note names the usage counts of a build that sends them.
TEST_F(DesktopShellTest, ThePrivacyNoteNamesTheUsageCountsOfABuildThatSendsThem) {
    completeOnboarding();
    // The third value marks a build that sends usage counts; the other tests leave it out. The two
    // callbacks are stubs: each event counts as already sent and a report goes nowhere.
    telemetry = DesktopShell::Telemetry{[](TelemetryEvent) { return true; }, [](TelemetryEvent) {}, true};
    DesktopShell& shell = makeShell();
    shell.launch();
    shell.showSettings(StatusPanel::Pane::general);
    ASSERT_NE(shell.settings(), nullptr);
    EXPECT_TRUE(shell.settings()->general().pledgeNote().contains("two anonymous usage counts"))
        << shell.settings()->general().pledgeNote().toStdString();
}

TEST_F(DesktopShellTest, SettingsOpensOnTheRequestedPaneWithTheCountsAndReopensOnTheLastOne) {
    completeOnboarding();
    // Three stored grants, and they are the 3 in the "3/10" expected below. No assistant is set
    // up, hence the "0" beside it.
    for (const char* app : {"grant.calendar", "grant.notes", "grant.weather"}) {
        defaults->setBool(app, true);
    }
    DesktopShell& shell = makeShell();
    shell.launch();
    shell.panelModel()->openApp("calendar");
    ASSERT_NE(shell.settings(), nullptr);
    // This reference is used across a close and two reopenings, which relies on the shell keeping
    // one settings controller for its whole life.
    SettingsModel& model = shell.settings()->model();
    EXPECT_EQ(model.section(), StatusPanel::Pane::apps);
    EXPECT_EQ(model.count(StatusPanel::Pane::apps), "3/10");
    EXPECT_EQ(model.count(StatusPanel::Pane::assistants), "0");
    EXPECT_EQ(model.versionLine().toStdString(), "Version " + QuorvelMCPServer::version());
    settings(shell)->close();
    // The tray menu's Settings brings it back as it was left.
    item_->actions().openSettings();
    EXPECT_TRUE(settings(shell)->isVisible());
    EXPECT_EQ(model.section(), StatusPanel::Pane::apps);
    // The ways in differ in what they do to the pane: the tray menu keeps the last one, while the
    // panel's own Settings item moves to General even though the window is already open.
    shell.panelModel()->performItem("settings");
    EXPECT_EQ(model.section(), StatusPanel::Pane::general) << "the panel's Settings opens General";
    shell.panelModel()->openAssistant("cursor");
    EXPECT_EQ(model.section(), StatusPanel::Pane::assistants);
    EXPECT_EQ(settingsMade, 1);
    // The Apps pane's permission pass lets the window go back among the others through the window.
    shell.reentryFlowModel()->yieldFront();
    EXPECT_THAT(activation.floated(), ::testing::ElementsAre("Quorvel: normal"));
}

TEST_F(DesktopShellTest, APanelRowOpensTheClickedItemsPageWhetherTheWindowIsClosedOrOpen) {
    completeOnboarding();
    DesktopShell& shell = makeShell();
    shell.launch();
    // The pages left selected in the window before the panel is used.
    shell.showSettings(StatusPanel::Pane::apps);
    OnboardingFlowModel& apps = *shell.reentryFlowModel();
    AssistantsStepModel& assistants = *shell.assistantsModel();
    // Contacts and Claude Desktop are chosen because no click below asks for them. If a click
    // merely opened the pane, the old page would still be showing and the checks would fail.
    apps.setOpenedApplication(ManagedApp::contacts);
    assistants.setOpenedAssistant(Assistant::claudeDesktop);
    settings(shell)->close();

    shell.panelModel()->openApp("weather");
    EXPECT_EQ(apps.pagedApp(), ManagedApp::weather) << "window closed";
    shell.panelModel()->openApp("maps");
    EXPECT_EQ(apps.pagedApp(), ManagedApp::maps) << "window open";
    // A search left in the pane that hides the clicked app gives way.
    apps.setQuery("mail");
    shell.panelModel()->openApp("calendar");
    EXPECT_EQ(apps.pagedApp(), ManagedApp::calendar);
    EXPECT_EQ(shell.settings()->model().section(), StatusPanel::Pane::apps);

    settings(shell)->close();
    shell.panelModel()->openAssistant("cursor");
    EXPECT_EQ(assistants.pagedAssistant(), Assistant::cursor) << "window closed";
    // A search for "claude" does not match Cline, so its row would stay hidden if the click did
    // not clear the way.
    assistants.setQuery("claude");
    shell.panelModel()->openAssistant("cline");
    EXPECT_EQ(assistants.pagedAssistant(), Assistant::cline) << "window open, behind a search";
    EXPECT_EQ(shell.settings()->model().section(), StatusPanel::Pane::assistants);
}

TEST_F(DesktopShellTest, EachPaneChosenInTheSettingsWindowIsLogged) {
    completeOnboarding();
    DesktopShell& shell = makeShell();
    shell.launch();
    item_->actions().openSettings();
    ASSERT_NE(shell.settings(), nullptr);
    SettingsModel& model = shell.settings()->model();
    // Each pane is chosen once, by name, after the window has opened. The exact counts of one rule
    // out both a missing log line and one written twice for a single choice.
    model.setSectionName("connections");
    model.setSectionName("apps");
    EXPECT_EQ(log.count("settings section pane=connections"), 1u) << log.text();
    EXPECT_EQ(log.count("settings section pane=apps"), 1u) << log.text();
}

TEST_F(DesktopShellTest, ADefaultBuildsUpdaterIsOffAndThePaneSaysThisCopyCannotCheck) {
    completeOnboarding();
    DesktopShell& shell = makeShell();
    shell.launch();
    EXPECT_THAT(log.text(), HasSubstr("updates are off"));
    // With the updater off, the launch must leave no timer behind either; a pending one would mean
    // a check still planned for later.
    EXPECT_EQ(timer.pendingCount(), 0u) << "nothing scheduled";
    shell.showSettings(std::nullopt);
    EXPECT_FALSE(shell.settings()->general().canCheck());
    EXPECT_EQ(shell.settings()->general().unavailableReasonText(),
              "This copy of Quorvel cannot check for updates.");
    // The pane says it; a check asked all the same opens nothing over the window.
    shell.settings()->general().checkForUpdates();
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(DesktopShellTest, AConfiguredUpdaterStartsAtLaunchShowsAFindInTheTooltipAndFollowsTheSwitch) {
    completeOnboarding();
    testing::FeedSigningKey key;
    auto fetcher = std::make_shared<testing::ScriptedFeedFetcher>();
    // The version number is far above that of any real build, so the feed is taken as an update.
    // The feed is signed with the key whose public half goes to the updater below.
    const std::string feed = testing::appcastWithRelease("999.0.0");
    fetcher->serve(feed, key.sign(feed));
    // The last argument runs the updater's work in place, so the check is over without another
    // thread, and its result needs only the queue run after launch to reach the status item.
    updates = DesktopShell::Updates{UpdateConfiguration::ready(), key.publicKey(), fetcher, nullptr,
                                    [](std::function<void()> work) { work(); }};
    DesktopShell& shell = makeShell();
    shell.launch();
    queue.runAll();
    // The count is kept for the end of the test: a day after the switch goes off it must still be
    // 2, which shows that no further check was made.
    EXPECT_EQ(fetcher->requests().size(), 2u) << "checked at start";
    EXPECT_EQ(item_->toolTip(), "Quorvel \u2014 update available");

    // The celebration gives the tooltip back as it found it.
    shell.celebrateFirstAnswer();
    timer.advance(std::chrono::milliseconds(2500));
    EXPECT_EQ(item_->toolTip(), "Quorvel \u2014 update available");

    shell.showSettings(StatusPanel::Pane::general);
    EXPECT_TRUE(shell.settings()->general().canCheck());
    shell.settings()->general().setAutomaticUpdates(false);
    EXPECT_FALSE(shell.updates().automaticChecks()) << "the switch reached the updater at once";
    timer.advance(std::chrono::hours(24));
    queue.runAll();
    EXPECT_EQ(fetcher->requests().size(), 2u);
}

TEST_F(DesktopShellTest, ASecondCopyLogsAlreadyRunningAndQuitsWithoutAnAlert) {
    DesktopShell& first = makeShell();
    first.launch();
    // Both shells use the same environment and therefore the same socket path. The second finds
    // the first one serving there, so it ends with status 0 and makes neither a stack nor a
    // window.
    DesktopShell& second = makeShell();
    second.launch();
    EXPECT_THAT(log.text(), HasSubstr("already running path=" + socketPath));
    EXPECT_EQ(terminations, std::vector<int>{0});
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(second.stack(), nullptr);
    EXPECT_EQ(second.onboardingWindow(), nullptr);
    // The first still serves.
    EXPECT_TRUE(std::filesystem::exists(socketPath));
}

/// Another copy holds the lock and does not serve yet: the launch returns at once, the claim waits in the
/// background, and the run is served once that copy lets go.
TEST_F(DesktopShellTest, ALaunchThatFindsACopyStillStartingWaitsForItOffTheGuiThread) {
    // The test itself holds the lock that belongs to this socket path, and nothing listens on the
    // socket. To the shell this looks like another copy that is still starting.
    platform::LockFile::Taking holder = platform::LockFile::take(platform::LockFile::pathFor(socketPath));
    ASSERT_EQ(holder.outcome, platform::LockFile::Taking::Outcome::taken);
    DesktopShell& shell = makeShell();
    shell.launch();
    EXPECT_EQ(shell.stack(), nullptr);
    EXPECT_EQ(shell.onboardingWindow(), nullptr);
    EXPECT_TRUE(terminations.empty());
    ASSERT_FALSE(background.pending.empty()) << "the wait is the background's";

    // The lock is let go before the background work runs, because runAll runs the waiting claim on
    // this very thread, which could not release the lock in the meantime.
    platform::LockFile::emptyAndUnlock(holder.held);
    // The sum makes both queues run on each turn; with a logical or, the main queue would be
    // skipped whenever the background had work. The loop ends on a turn in which neither had any.
    while (background.runAll() + queue.runAll() > 0) {
    }
    ASSERT_NE(shell.stack(), nullptr);
    EXPECT_TRUE(shell.stack()->socketServer().isListening());
    EXPECT_TRUE(std::filesystem::exists(socketPath));
    ASSERT_NE(onboarding(shell), nullptr) << "the rest of the launch follows the start";
    EXPECT_TRUE(terminations.empty());
    EXPECT_TRUE(alerts.shown().empty());
}

// One environment variable set to a value the start must refuse, with the text the alert must then
// show. For QUORVEL_SOCKET the value and the text are empty, because both depend on the temporary
// folder and are worked out in the test.
struct FailureCase {
    std::string name;
    std::string variable;
    std::string value;
    std::string description;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class DesktopShellStartupFailure : public DesktopShellTest,
                                   public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DesktopShellStartupFailure, TheAlertShowsTheErrorAndItsQuitButtonExitsWithOne) {
    const FailureCase& failure = GetParam();
    // The name alone has 120 characters, more than the 107 bytes a Unix socket path may have, so
    // the path is too long wherever the temporary folder is. The alert gives the full length,
    // folder included, so the expected text uses longPath.size().
    const std::string longPath = folder.file(std::string(120, 's'));
    environment[failure.variable] = failure.variable == "QUORVEL_SOCKET" ? longPath : failure.value;
    DesktopShell& shell = makeShell();
    shell.launch();
    const std::string description =
        failure.variable == "QUORVEL_SOCKET"
            ? "The socket path is too long: a Unix socket path may have at most 107 bytes, and this one "
              "has " +
                  std::to_string(longPath.size()) +
                  ". Set QUORVEL_SOCKET to a shorter absolute path. The path: " + longPath
            : failure.description;
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Quorvel could not start its connection socket");
    EXPECT_EQ(alerts.shown()[0].informativeText,
              "Your AI assistant will not be able to reach Quorvel.\n\n" + description);
    EXPECT_EQ(alerts.shown()[0].buttons, std::vector<std::string>{"Quit"});
    // Status 1 marks a failed start. A second copy that finds the first one running ends with 0,
    // as does Quit in the menu.
    EXPECT_EQ(terminations, std::vector<int>{1});
    EXPECT_THAT(log.text(), HasSubstr("socket server failed to start"));
    EXPECT_EQ(shell.stack(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DesktopShellStartupFailure,
    ::testing::Values(FailureCase{"SocketPathTooLong", "QUORVEL_SOCKET", "", ""},
                      FailureCase{"UnknownAdapters", "QUORVEL_ADAPTERS", "mock",
                                  "unknown QUORVEL_ADAPTERS value: mock (expected \"real\" or \"fake\")"},
                      FailureCase{"BadClock", "QUORVEL_FAKE_NOW", "soon",
                                  "QUORVEL_FAKE_NOW is not an ISO 8601 instant: soon"}),
    [](const auto& info) { return info.param.name; });

TEST_F(DesktopShellTest, QuittingRemovesTheSocketFileAndQuittingWithoutASocketServerRemovesNothing) {
    {
        // The braces limit only the name: the shell itself stays in shells until the test ends,
        // already terminated and with its socket file gone.
        DesktopShell& shell = makeShell();
        shell.launch();
        ASSERT_TRUE(std::filesystem::exists(socketPath));
        shell.willTerminate();
        EXPECT_FALSE(std::filesystem::exists(socketPath));
    }
    // A file that is not a socket stands at the path: the server never starts, and the file stays.
    folder.write("q.sock", "someone else's");
    DesktopShell& failed = makeShell();
    failed.launch();
    ASSERT_EQ(failed.stack(), nullptr);
    // This shell did not create what stands at the path, so its quit must leave the file alone;
    // removing it would delete something that belongs to somebody else.
    failed.willTerminate();
    EXPECT_TRUE(std::filesystem::exists(socketPath));
}

TEST_F(DesktopShellTest, QuittingTellsACallWaitingForTheAnswersTurnThatQuorvelStopsWhileItsSocketIsOpen) {
    DesktopShell& shell = makeShell();
    shell.launch();
    ASSERT_NE(shell.stack(), nullptr);
    AnswerTurns& turns = shell.stack()->answerCosts().turns();
    // A client's connection, open before the quit.
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds. The address was zeroed when it was made,
    // so the path ends in a zero byte even at full length.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // connect succeeds as soon as the connection is in the listening queue, before the server has
    // accepted it. Waiting for the count makes sure that the server knows the connection when the
    // quit begins.
    ASSERT_TRUE(testing::eventually([&] { return shell.stack()->socketServer().connectionCount() == 1; }));
    // One call makes its answer with the turn; another waits in line behind it.
    ASSERT_NE(turns.tryTake(1, AnswerTurns::Road::socket), 0u);
    std::optional<AnswerTurns::End> told;
    // Measured inside the callback, because a look at the connection after willTerminate has
    // returned could not show whether the waiting call was told before or after the socket closed.
    bool connectionOpenWhenTold = false;
    // Holder 2 lines up behind holder 1, which has the turn and does not give it back, so the only
    // thing that can end this wait is the quit. The lambda writes to locals of the test, which
    // outlive the call to willTerminate.
    turns.wait(turns.ticket(),
               {.holder = 2, .road = AnswerTurns::Road::socket, .party = 2, .arrival = turns.arrived()},
               [&](AnswerTurns::End end) {
                   told = end;
                   char byte = 0;
                   // Nothing to read yet, and no end of input: the connection is still open.
                   connectionOpenWhenTold =
                       ::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN;
               });
    ASSERT_EQ(turns.waiting(), 1u);
    shell.willTerminate();
    ::close(client);
    // Read without any further wait, so the callback must have run by the time willTerminate
    // returned.
    ASSERT_TRUE(told);
    EXPECT_EQ(*told, AnswerTurns::End::stopped);
    EXPECT_TRUE(connectionOpenWhenTold) << "told after its road closed, it could not be answered";
}

TEST_F(DesktopShellTest, QuittingFlushesTheDefaultsLastWhetherOrNotTheServerStarted) {
    for (const bool serving : {true, false}) {
        SCOPED_TRACE(serving ? "serving" : "no socket server");
        // The first pass removed its socket file at quit, so the path is free for this ordinary
        // file, which keeps the second server from starting.
        if (!serving) {
            folder.write("q.sock", "someone else's");
        }
        DesktopShell& shell = makeShell();
        shell.launch();
        ASSERT_EQ(shell.stack() != nullptr, serving);
        if (serving) {
            shell.answered(1);
        }
        // Counted just before the quit, so that flushes made during launch or by an answer do not
        // matter. The quit itself must add exactly one.
        const std::size_t before = defaults->countsAtFlush().size();
        shell.willTerminate();
        const std::vector<std::int64_t> flushes = defaults->countsAtFlush();
        ASSERT_EQ(flushes.size(), before + 1);
        if (serving) {
            EXPECT_EQ(flushes.back(), 1) << "the answer count is saved before the flush";
        }
    }
}

TEST_F(DesktopShellTest, TwoAnswersAtOnceOnAFreshMachineCountTwoAndCelebrateOnce) {
    DesktopShell& shell = makeShell();
    shell.launch();
    // Empties the queue of the launch's own work, so that the number returned by runAll further
    // down counts only what the two answers posted.
    queue.runAll();
    // Neither thread goes on until both have arrived, which makes the two calls to answered
    // overlap as closely as possible. Both could then take themselves for the first answer, and
    // only one may celebrate.
    std::latch start(2);
    std::vector<std::thread> sessions;
    for (std::int64_t id : {1, 2}) {
        sessions.emplace_back([&, id] {
            start.arrive_and_wait();
            shell.answered(id);
        });
    }
    for (auto& thread : sessions) {
        thread.join();
    }
    EXPECT_EQ(queue.runAll(), 2u) << "one celebration and one save asked for";
    EXPECT_EQ(item_->image(), platform::StatusItem::Image::celebration);
    EXPECT_EQ(item_->toolTip(), "Quorvel delivered its first answer");
    EXPECT_EQ(answersSavedAtQuit(shell), 2);
}

TEST_F(DesktopShellTest, AnswersAreCountedInMemoryAndSavedAtMostOncePerPauseOffTheAnsweringThread) {
    completeOnboarding();
    // With five answers already stored, none of the new ones is the first, so no celebration adds
    // its timer to those counted below.
    defaults->setInteger("value.answered", 5);
    DesktopShell& shell = makeShell();
    shell.launch();
    // The launch's own work first.
    while (queue.runAll() + background.runAll() > 0) {
    }
    // Four threads with 25 answers each make 100, and with the 5 stored at the start the count in
    // memory must reach 105. Any lost update between the threads would show as a smaller number.
    std::latch start(4);
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        workers.emplace_back([&] {
            start.arrive_and_wait();
            for (int answer = 0; answer < 25; ++answer) {
                shell.answered(1);
            }
        });
    }
    for (auto& thread : workers) {
        thread.join();
    }
    EXPECT_EQ(defaults->integerForKey("value.answered"), 5) << "no answering thread wrote the file";
    EXPECT_EQ(shell.answerCount(), 105) << "counted at once";

    // The save is asked for on the main queue, and only this run starts the timer for the pause.
    // Time advanced before it would not count towards the pause.
    queue.runAll();
    // Stops one millisecond short of the pause, then adds that millisecond, which pins the length
    // exactly. When the pause ends, the timer only hands the save to the background; the stored
    // count stays at 5 until background.runAll.
    timer.advance(DefaultsAnswerCounter::savePause - std::chrono::milliseconds(1));
    EXPECT_TRUE(background.pending.empty()) << "not before the pause";
    timer.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(background.pending.size(), 1u) << "one save for all of them, off the main thread";
    EXPECT_EQ(defaults->integerForKey("value.answered"), 5);
    background.runAll();
    EXPECT_EQ(defaults->integerForKey("value.answered"), 105);

    shell.answered(1);
    shell.answered(1);
    queue.runAll();
    // Two answers within one pause set off a single timer, so one save takes the count from 105 to
    // 107.
    EXPECT_EQ(timer.advance(DefaultsAnswerCounter::savePause), 1u);
    background.runAll();
    EXPECT_EQ(defaults->integerForKey("value.answered"), 107);

    // The answers since the last save are saved at a clean quit.
    shell.answered(1);
    shell.willTerminate();
    EXPECT_EQ(defaults->integerForKey("value.answered"), 108);
}

TEST_F(DesktopShellTest, AnOpenPanelsHeaderFollowsTheFirstAnswer) {
    DesktopShell& shell = makeShell();
    shell.launch();
    queue.runAll();
    // Opens the panel's model directly, with no panel host involved. The header is then read twice
    // with no second willOpen in between, so the change must come from the answer itself.
    shell.panelModel()->willOpen();
    EXPECT_FALSE(shell.panelModel()->panel().header.status.isServing());
    shell.answered(1);
    queue.runAll();
    EXPECT_EQ(shell.panelModel()->panel().header.status,
              StatusPanel::Header::Status::serving(StatusPanel::servedToolCount()))
        << "without closing and reopening the panel";
}

TEST_F(DesktopShellTest, AnAnswerAfterEarlierOnesCountsOnWithoutCelebrating) {
    defaults->setInteger("value.answered", 5);
    DesktopShell& shell = makeShell();
    shell.launch();
    queue.runAll();
    shell.answered(1);
    // A first answer posts two pieces of work, the celebration and the save; with five answers
    // stored earlier, only the save is left.
    EXPECT_EQ(queue.runAll(), 1u) << "a save asked for, no celebration";
    EXPECT_EQ(item_->image(), platform::StatusItem::Image::mark);
    EXPECT_EQ(answersSavedAtQuit(shell), 6);
}

TEST_F(DesktopShellTest, TheActivationIsTriedAfterEveryAnswerUntilItIsRecordedSent) {
    completeOnboarding();
    DesktopShell& shell = makeShell();
    shell.launch();
    shell.answered(1);
    shell.answered(1);
    EXPECT_EQ(reported(), (std::vector<std::string>{"install", "activation", "activation"}));
    {
        // Takes the same lock as the telemetry callbacks, which read this set. From here on the
        // port says the activation was sent, so the third answer adds nothing: the list stays at
        // one install and two activations.
        std::lock_guard guard(lock);
        sent.insert("activation");
    }
    shell.answered(1);
    EXPECT_EQ(reported().size(), 3u);
}

/// Agrees to usage counting, as a build with an analytics host and token does.
class Agreeing final : public TelemetryConsent {
public:
    bool isEnabled() const override { return true; }
};

TEST_F(DesktopShellTest, WithTheFakeRunsReporterEachEventIsRecordedOnceAndThenNoLongerTried) {
    completeOnboarding();
    // The reporter and the ledger below work on the same defaults. What the reporter records as
    // sent is what hasSent then finds, and this stops the shell from trying the activation again.
    const auto reporter =
        TelemetrySetup::makeReporter(defaults, log.logger(), true, std::make_shared<Agreeing>());
    const auto ledger = std::make_shared<DefaultsTelemetryLedger>(defaults);
    telemetry = DesktopShell::Telemetry{[ledger](TelemetryEvent event) { return ledger->hasSent(event); },
                                        [reporter](TelemetryEvent event) { reporter->reportOnce(event); }};
    DesktopShell& shell = makeShell();
    shell.launch();
    EXPECT_EQ(log.count("telemetry recorded event=install"), 1u) << log.text();
    shell.answered(1);
    shell.answered(1);
    // An answer from another session does not count as a new activation: the event is recorded
    // once for the whole installation.
    shell.answered(2);
    EXPECT_EQ(log.count("telemetry recorded event=activation"), 1u) << log.text();
    // Activation comes first although install was reported first, so this list does not show the
    // order of sending.
    EXPECT_EQ(defaults->stringListForKey("telemetry.sent"),
              (std::vector<std::string>{"activation", "install"}));
}

TEST_F(DesktopShellTest, ABuildWithoutAnAnalyticsHostSendsNothing) {
    completeOnboarding();
    // The same reporter as in the test before, but with no consent handed in. That alone must keep
    // it from recording anything.
    const auto reporter = TelemetrySetup::makeReporter(defaults, log.logger(), true);
    const auto ledger = std::make_shared<DefaultsTelemetryLedger>(defaults);
    telemetry = DesktopShell::Telemetry{[ledger](TelemetryEvent event) { return ledger->hasSent(event); },
                                        [reporter](TelemetryEvent event) { reporter->reportOnce(event); }};
    DesktopShell& shell = makeShell();
    shell.launch();
    shell.answered(1);
    EXPECT_EQ(log.count("telemetry recorded"), 0u) << log.text();
    // The key must be absent; an empty list would already mean that the ledger had been written
    // to.
    EXPECT_FALSE(defaults->objectForKey("telemetry.sent").has_value());
}

TEST_F(DesktopShellTest, TheCelebrationEndsAfterTwoAndAHalfSecondsWithTheMarkAndTheNameBack) {
    // The other kind of status item also shows a line of status text, so its title and live mark
    // are checked along with the image.
    DesktopShell& shell = makeShell(platform::StatusItem::Kind::window);
    shell.launch();
    EXPECT_THAT(log.text(), HasSubstr("status item kind=window"));
    EXPECT_EQ(item_->statusTitle(), "Waiting for a first answer");
    EXPECT_FALSE(item_->statusLive());

    shell.answered(1);
    queue.runAll();
    EXPECT_EQ(item_->image(), platform::StatusItem::Image::celebration);
    EXPECT_EQ(item_->statusTitle(), "27 tools");
    EXPECT_TRUE(item_->statusLive());
    // 2499 ms keeps the celebration and one more ends it, which fixes the limit at exactly 2500
    // ms.
    timer.advance(std::chrono::milliseconds(2499));
    EXPECT_EQ(item_->image(), platform::StatusItem::Image::celebration);
    timer.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(item_->image(), platform::StatusItem::Image::mark);
    EXPECT_EQ(item_->toolTip(), "Quorvel");
}

TEST_F(DesktopShellTest, WhenTheStatusItemIsGoneBeforeTheRestoreNothingIsTouched) {
    DesktopShell& shell = makeShell();
    shell.launch();
    shell.celebrateFirstAnswer();
    ASSERT_EQ(timer.pendingCount(), 1u);
    // Destroys the shell and the status item it owns while the restore is still pending. From here
    // item_ dangles and must not be read. The timer still fires once, and its callback has to
    // notice that the item is gone.
    shells.clear();
    EXPECT_EQ(timer.advance(std::chrono::milliseconds(2500)), 1u);
}

TEST_F(DesktopShellTest, TheStatusItemsClickToggleThePanelUnderItAndItsMenuReachesSettingsAndQuit) {
    completeOnboarding();
    DesktopShell& shell = makeShell();
    shell.launch();
    item_->actions().activated();
    EXPECT_TRUE(panelHost->isShown());
    // The anchor is the rectangle given to the item in makeShell, so the panel opens at the item's
    // place on the screen.
    EXPECT_EQ(panelHost->anchors().back(), (platform::ScreenRect{1200, 0, 24, 24}));
    item_->actions().activated();
    EXPECT_FALSE(panelHost->isShown());

    item_->actions().openSettings();
    ASSERT_NE(settings(shell), nullptr);
    EXPECT_TRUE(settings(shell)->isVisible());
    // The menu only asks for termination, which the fixture records. Nothing calls willTerminate
    // here, so the shell goes on running until the fixture is torn down.
    item_->actions().quit();
    EXPECT_EQ(terminations, std::vector<int>{0});
}

/// Reminders is scripted as allowed in the demo fixtures: no pass, the panel stays.
TEST_F(DesktopShellTest, AfterOnboardingAPanelSwitchWritesItsFlagAndNoPermissionPassLeavesThePanel) {
    completeOnboarding();
    DesktopShell& shell = makeShell();
    shell.launch();
    queue.runAll();
    item_->actions().activated();
    ASSERT_TRUE(panelHost->isShown());
    StatusPanelModel& panel = *shell.panelModel();
    const std::string reminders = DefaultsGrantStore::key(ManagedApp::reminders);

    panel.switchApp("reminders", true);
    EXPECT_TRUE(panel.enabled().contains(ManagedApp::reminders)) << "the switch shows on at once";
    // The permission is read off the main thread; the flag follows its answer.
    background.runAll();
    // Running the background work is not enough by itself: the answer comes back through the main
    // queue, and the flag is checked only after that.
    EXPECT_GE(queue.runAll(), 1u) << "the switch finishes later, on the main queue";
    EXPECT_TRUE(defaults->boolForKey(reminders));
    EXPECT_TRUE(panel.enabled().contains(ManagedApp::reminders));
    EXPECT_TRUE(panelHost->isShown()) << "no permission pass: the panel stays open";
    EXPECT_EQ(settingsMade, 0);

    // Switching off needs no permission, so the flag is checked without running the background or
    // the queue. The key must remain, holding false, and not be removed.
    panel.switchApp("reminders", false);
    ASSERT_TRUE(defaults->objectForKey(reminders).has_value());
    EXPECT_FALSE(defaults->boolForKey(reminders));
    EXPECT_FALSE(panel.enabled().contains(ManagedApp::reminders));
    EXPECT_TRUE(panelHost->isShown());
}

/// An MCP client over an in-memory pair: one line out, answers collected by id.
class Client final : public mcp::TransportSink {
public:
    // Runs for each message the server sends. With exceptions turned off, text that is not JSON
    // parses to a discarded value, which is not an object and is dropped. Messages without an id,
    // such as notifications, are dropped too. Ids are read as integers, which is what Road hands
    // out.
    void receive(std::string text, std::uint64_t = 0) override {
        std::lock_guard guard(lock_);
        const json message = json::parse(text, nullptr, false);
        if (message.is_object() && message.contains("id")) {
            answers_[message["id"].get<int>()] = message;
        }
    }
    // Decoded batches are ignored; the answers these tests wait for arrive as text through
    // receive.
    void receiveDecoded(std::vector<mcp::DecodedMessage>, std::uint64_t = 0) override {}
    void closed() override {}

    // Waits until receive has stored the answer and copies it out under the lock. If none comes in
    // time the result is a null JSON value, so a caller must look into it before relying on its
    // fields.
    json answer(int id) {
        json found;
        testing::eventually([&] {
            std::lock_guard guard(lock_);
            const auto it = answers_.find(id);
            if (it == answers_.end()) {
                return false;
            }
            found = it->second;
            return true;
        });
        return found;
    }

private:
    std::mutex lock_;
    std::map<int, json> answers_;
};

// One client's end of a session together with the sink that collects its answers. Ids start at 1
// on each road, so two roads may use the same ids without mixing up their answers.
struct Road {
    std::shared_ptr<mcp::InMemoryTransport> end;
    std::shared_ptr<Client> client = std::make_shared<Client>();
    int nextID = 1;

    // Sends one request and blocks until the answer with the same id has come, so calls on one
    // road run strictly one after another.
    json call(const std::string& method, json params) {
        const int id = nextID++;
        end->sendText(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
        return client->answer(id);
    }
};

// Opens a session on the shell's own host and goes through the MCP handshake, which has to come
// before any tool call. The transport is in memory for both roads; via alone decides whether the
// shell sees a socket or an HTTP session. The shell must be serving, since stack() is used
// unchecked. The handshake takes id 1, so the first tool call gets id 2.
Road open(DesktopShell& shell, Session::Via via) {
    auto [client, server] = mcp::InMemoryTransport::makePair();
    Road road{client};
    // The sink is connected before the first request goes out, so that the answer to initialize
    // has somewhere to arrive.
    client->connect(road.client);
    shell.stack()->host().open(server, via);
    road.call("initialize", {{"protocolVersion", "2025-06-18"},
                             {"capabilities", json::object()},
                             {"clientInfo", {{"name", "claude-code"}, {"version", "1.0"}}}});
    // A notification has no id and gets no answer, so it is sent directly; call would wait for a
    // reply that does not come.
    client->sendText(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    return road;
}

TEST_F(DesktopShellTest, TheUsersSwitchesDecideAndOnlySuccessfulCallsCountOnEitherRoad) {
    completeOnboarding();
    // Only Calendar is switched on. The grants file below also lists mail, so the refusal of
    // mail_unread shows that the shell goes by the stored switches and not by the file.
    defaults->setBool(DefaultsGrantStore::key(ManagedApp::calendar), true);
    // A grants file serves only the headless mode.
    environment["QUORVEL_GRANTS_FILE"] = folder.write("grants.json", R"(["calendar", "mail"])");
    DesktopShell& shell = makeShell();
    shell.launch();

    Road socket = open(shell, Session::Via::socket());
    const json refused = socket.call("tools/call", {{"name", "mail_unread"}, {"arguments", json::object()}});
    EXPECT_TRUE(refused["/result/isError"_json_pointer].get<bool>()) << refused.dump();
    EXPECT_EQ(shell.answerCount(), 0);
    // Lets the registry finish its pending work and then runs the main queue, so a celebration
    // wrongly set off by the refused call would be visible by now.
    shell.stack()->registry().flush();
    queue.runAll();
    EXPECT_EQ(item_->image(), platform::StatusItem::Image::mark) << "no celebration";

    const json answered =
        socket.call("tools/call", {{"name", "calendar_today"}, {"arguments", json::object()}});
    EXPECT_FALSE(answered["/result/isError"_json_pointer].get<bool>()) << answered.dump();
    // The client may have its answer before the shell has counted it, so the count is polled for
    // and not read once.
    ASSERT_TRUE(testing::eventually([&] { return shell.answerCount() == 1; }));
    queue.runAll();
    EXPECT_EQ(item_->image(), platform::StatusItem::Image::celebration);

    Road http = open(shell, Session::Via::http("conn-1", ConnectionName::other("Local client")));
    http.call("tools/call", {{"name", "calendar_today"}, {"arguments", json::object()}});
    ASSERT_TRUE(testing::eventually([&] { return shell.answerCount() == 2; }));
    // The panel follows the registry.
    ASSERT_TRUE(testing::eventually([&] {
        // The main queue runs only when told to, so it has to be run inside the polling loop;
        // otherwise the registry's changes would not reach the panel's model.
        queue.runAll();
        return shell.panelModel()->sessions().size() == 2;
    }));
    EXPECT_TRUE(shell.panelModel()->hasHTTPSession());
}

TEST_F(DesktopShellTest, AFirstAnswerOverHTTPWithNoSocketSessionBeforeItCountsAndCelebrates) {
    completeOnboarding();
    defaults->setBool(DefaultsGrantStore::key(ManagedApp::calendar), true);
    DesktopShell& shell = makeShell();
    shell.launch();
    // The first session of this shell comes over HTTP, so counting and celebrating may not depend
    // on anything that a socket session would have set up earlier.
    Road http = open(shell, Session::Via::http("conn-1", ConnectionName::other("Local client")));
    const json answered =
        http.call("tools/call", {{"name", "calendar_today"}, {"arguments", json::object()}});
    EXPECT_FALSE(answered["/result/isError"_json_pointer].get<bool>()) << answered.dump();
    ASSERT_TRUE(testing::eventually([&] { return shell.answerCount() == 1; }));
    queue.runAll();
    EXPECT_EQ(item_->image(), platform::StatusItem::Image::celebration);
    EXPECT_EQ(item_->toolTip(), "Quorvel delivered its first answer");
}

/// A door that remembers whether it was last told to open, and its stops.
class ShellFakeDoor final : public HTTPDoorControl {
public:
    // Empty until the shell first speaks to the door. A comparison with false therefore fails for
    // a door that was not told anything, and passes only for one told to stay closed.
    std::optional<bool> open;
    int stops = 0;
    void connectionsChanged(const std::vector<HTTPConnection>&, bool opened) override { open = opened; }
    void authChanged() override {}
    void stop() override { ++stops; }
};

TEST_F(DesktopShellTest, TheHTTPEndpointFollowsTheStoredConnectionsAndTheSwitchAndStopsAtQuit) {
    completeOnboarding();
    auto door = std::make_shared<ShellFakeDoor>();
    httpDoor = door;
    DesktopShell& shell = makeShell();
    shell.launch();
    queue.runAll();
    ASSERT_NE(shell.httpEndpoint(), nullptr);
    HTTPEndpoint* endpoint = shell.httpEndpoint()->endpoint();
    ASSERT_NE(endpoint, nullptr);
    // No connection is stored yet, so the launch tells the door to stay closed.
    EXPECT_EQ(door->open, false);

    // An assistant set up over HTTP: the door opens, and the assistants model knows it.
    endpoint->keys().record(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken,
                            AccessKey::mint());
    queue.runAll();
    EXPECT_EQ(door->open, true);
    EXPECT_TRUE(shell.assistantsModel()->isOverHTTP(Assistant::cursor));

    // The Connections pane's switch reaches the door once settings were shown.
    shell.showSettings(StatusPanel::Pane::connections);
    // Closes the door although Cursor's key is still stored: the switch overrides the connections.
    // No queue run is needed, so the change goes straight through.
    shell.connectionsModel().setLocalAddressEnabled(false);
    EXPECT_EQ(door->open, false);

    shell.willTerminate();
    EXPECT_EQ(door->stops, 1);
}

TEST_F(DesktopShellTest, AnOpenPanelFollowsThePermissionsReadAfterItOpened) {
    completeOnboarding();
    defaults->setBool(DefaultsGrantStore::key(ManagedApp::shortcuts), true);
    DesktopShell& shell = makeShell();
    shell.launch();
    queue.runAll();
    item_->actions().activated();
    ASSERT_TRUE(panelHost->isShown());
    StatusPanelModel& panel = *shell.panelModel();
    // Builds the panel's map afresh on each call, so it shows the current state. A missing row
    // gives an empty map, whose isOn reads as false; the check that the row is on at first also
    // proves that it exists.
    const auto shortcutsRow = [&panel] {
        for (const QVariant& row : panel.panelMap().value("apps").toList()) {
            if (row.toMap().value("app").toString() == "shortcuts") {
                return row.toMap();
            }
        }
        return QVariantMap();
    };
    // Read before the statuses come back: on, as stored.
    ASSERT_TRUE(shortcutsRow().value("isOn").toBool());
    // Attached after the panel opened, so it counts only the changes that follow, here those
    // caused by the permission answers.
    QSignalSpy told(&panel, &StatusPanelModel::panelChanged);
    while (!background.pending.empty() || queue.pendingCount() != 0) {
        background.runAll();
        queue.runAll();
    }
    // Nothing on this system can grant Shortcuts: the open panel says off, as the Apps pane does.
    EXPECT_GE(told.count(), 1);
    // The row turns off in what is shown, although the stored grant was on and this test does not
    // switch it. It must not ask for attention either, as there is nothing the person could do
    // about it.
    EXPECT_FALSE(shortcutsRow().value("isOn").toBool());
    EXPECT_FALSE(shortcutsRow().value("needsAttention").toBool());
    EXPECT_EQ(shell.reentryFlowModel()->badge(ManagedApp::shortcuts), OnboardingFlowModel::Badge::Off);
}

} // namespace
} // namespace quorvel
