// The windowed application end to end: the real Quorvel on a virtual X server, driven as a user would, and
// reached by an assistant through the real quorvel-mcp.

#include "DesktopSession.h"
#include "FileWatch.h"
#include "LogLines.h"
#include "Support/Eventually.h"
#include "Support/FileContents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace quorvel::desktop {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;
using testing::eventually;

/// Waits until the application logs `message` at info level.
bool logged(headless::ApplicationProcess& application, const std::string& message) {
    return application.waitForError("info: " + message);
}

TEST_F(DesktopTest, AFirstFakeRunStartsWindowedServesTheSocketAndOpensSetUpQuorvelWhoseCloseCompletesIt) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    EXPECT_TRUE(logged(*application, "status item kind=window")) << application->error();
    ASSERT_TRUE(waitForWindow("Quorvel status"));
    const auto onboarding = waitForWindow("Set Up Quorvel");
    ASSERT_TRUE(onboarding);
    EXPECT_EQ(place(*onboarding).width, 560);
    EXPECT_EQ(place(*onboarding).height, 600);
    ASSERT_TRUE(logged(*application, "onboarding settled app=\"\" state=splash")) << application->error();
    screenshot("first-launch");

    auto bridge = connect();
    EXPECT_EQ(bridge->request("tools/list")["result"]["tools"].size(), 27u);

    // Return leaves the welcome screen at once for the app grid.
    keys(*onboarding, {"Return"});
    EXPECT_TRUE(logged(*application, "onboarding screen app=\"\" state=grid")) << application->error();
    EXPECT_FALSE(defaults().value("onboarding.completed", false));
    // The build has no telemetry host: nothing is ever sent.
    EXPECT_FALSE(defaults().contains("telemetry.sent")) << defaults().dump();
}

TEST_F(DesktopTest, WithoutATrayTheStatusWindowOpensThePanelOnEachOfItsScreens) {
    writeDefaults({{"onboarding.completed", true}});
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto status = waitForWindow("Quorvel status");
    ASSERT_TRUE(status);
    const WindowPlace statusPlace = place(*status);
    EXPECT_EQ(statusPlace.y, 12);
    EXPECT_EQ(statusPlace.x + statusPlace.width, 1280 - 12);

    click(*status, statusPlace.width / 2, statusPlace.height / 2);
    const auto panel = waitForWindow("Quorvel panel");
    ASSERT_TRUE(panel) << application->error();
    const WindowPlace panelPlace = place(*panel);
    EXPECT_EQ(panelPlace.width, 352);
    EXPECT_GE(panelPlace.y, statusPlace.y + statusPlace.height) << "under the status window";
    screenshot("panel-home");

    keys(*panel, {"Tab", "space"});
    screenshot("panel-apps");
    keys(*panel, {"Left", "Tab", "Tab", "space"});
    screenshot("panel-assistants");
    keys(*panel, {"Escape"});
    EXPECT_TRUE(waitForNoWindow("Quorvel panel"));

    // A second click opens it again, on the home screen.
    ASSERT_TRUE(openPanel());
    screenshot("panel-home-again");
}

TEST_F(DesktopTest, SpaceOnAnAppsSwitchWritesItsFlag) {
    writeDefaults({{"onboarding.completed", true}});
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto panel = openPanel();
    ASSERT_TRUE(panel);
    // Apps; then the back button, Calendar's row and Calendar's switch.
    keys(*panel, {"Tab", "space", "Tab", "Tab", "Tab", "space"});
    ASSERT_TRUE(waitForDefaults([](const json& d) { return d.value("grant.calendar", false); }))
        << defaults().dump();
    screenshot("panel-calendar-on");
    keys(*panel, {"space"});
    EXPECT_TRUE(waitForDefaults([](const json& d) {
        return d.contains("grant.calendar") && !d["grant.calendar"];
    })) << defaults().dump();
}

// An app's row in the panel makes the settings window on the Apps pane, its page on that app.
TEST_F(DesktopTest, AnAppsRowInThePanelOpensSettingsOnTheAppsPage) {
    writeDefaults({{"onboarding.completed", true}});
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto panel = openPanel();
    ASSERT_TRUE(panel);
    // Apps; then the back button and Calendar's row.
    keys(*panel, {"Tab", "space", "Tab", "Tab", "Return"});
    const auto settings = waitForWindow("Quorvel");
    ASSERT_TRUE(settings) << application->error();
    EXPECT_TRUE(application->waitForError("settings pane=apps")) << application->error();
    screenshot("settings-first-made-on-apps");
}

TEST_F(DesktopTest, ACallThroughTheBridgeCountsTheFirstAnswerAndCelebrates) {
    writeDefaults({{"onboarding.completed", true}, {"grant.calendar", true}});
    auto application = serve();
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(waitForWindow("Quorvel status"));
    auto bridge = connect();
    const headless::ToolAnswer answer = bridge->call("calendar_today");
    EXPECT_FALSE(answer.isError) << answer.text;
    ASSERT_TRUE(waitForDefaults([](const json& d) { return d.value("value.answered", 0) == 1; }))
        << defaults().dump();
    EXPECT_TRUE(logged(*application, "first answer delivered")) << application->error();
    screenshot("first-answer");

    // A switched-off app's tool answers with its refusal and counts nothing.
    const headless::ToolAnswer refused = bridge->call("mail_unread");
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(defaults().value("value.answered", 0), 1);
    EXPECT_FALSE(defaults().contains("telemetry.sent")) << defaults().dump();
}

/// The person rewrites the settings file in place by hand (`cat >`): half of it, then, after a pause longer
/// than any wait, the rest, or Quorvel is stopped first. Answers are counted meanwhile. The person's text is
/// never replaced: the count lands on the finished text, or, at a stop, is kept beside the file.
class DesktopSlowEdit : public DesktopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DesktopSlowEdit, KeepsThePersonsTextWhileAnswersAreCounted) {
    const bool stopMidEdit = GetParam();
    writeDefaults({{"onboarding.completed", true}, {"grant.calendar", true}});
    auto application = serve();
    ASSERT_NE(application, nullptr);
    auto bridge = connect();
    ASSERT_FALSE(bridge->call("calendar_today").isError);
    ASSERT_TRUE(waitForDefaults([](const json& d) { return d.value("value.answered", 0) == 1; }))
        << defaults().dump();

    const std::string path = folder.file("config/com.orvantide.quorvel/defaults.json");
    const std::string half = R"({"onboarding.completed": true, "grant.calendar": true, )";
    std::ofstream editor(path, std::ios::binary | std::ios::trunc);
    editor << half << std::flush;
    for (int call = 0; call < 3; ++call) {
        ASSERT_FALSE(bridge->call("calendar_today").isError);
    }
    // The count's next save finds the half-written text and leaves it.
    ASSERT_TRUE(application->waitForError("info: user defaults changes wait until the file parses"))
        << application->error();
    EXPECT_EQ(headless::FileWatch::read(path), half);

    if (stopMidEdit) {
        application->signal(SIGTERM);
        EXPECT_EQ(application->waitForExit(), 0) << application->error();
        EXPECT_EQ(headless::FileWatch::read(path), half) << "left exactly as it is";
        const json unsaved = json::parse(headless::FileWatch::read(path + ".unsaved"), nullptr, false);
        EXPECT_EQ(unsaved.value("value.answered", 0), 4) << unsaved.dump();
        EXPECT_THAT(application->error(),
                    HasSubstr("error: user defaults changes kept beside the file, which does not parse"));
        editor << R"("user.note": "typed by hand"})" << std::flush;
        return;
    }
    editor << R"("user.note": "typed by hand"})" << std::flush;
    ASSERT_FALSE(bridge->call("calendar_today").isError);
    EXPECT_TRUE(waitForDefaults([](const json& d) {
        return d.value("user.note", "") == "typed by hand" && d.value("value.answered", 0) == 5;
    })) << defaults().dump();
    EXPECT_FALSE(std::filesystem::exists(path + ".unsaved"));
}

INSTANTIATE_TEST_SUITE_P(Endings, DesktopSlowEdit, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "StoppedMidEdit" : "Finished"; });

struct QuitCase {
    std::string name;
    /// The window Ctrl+Q is typed into.
    std::string window;
    bool firstLaunch;
};

void PrintTo(const QuitCase& c, std::ostream* out) {
    *out << c.name;
}

class DesktopQuit : public DesktopTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(DesktopQuit, CtrlQQuitsFromEveryWindowAndTheSocketFileGoes) {
    if (!GetParam().firstLaunch) {
        writeDefaults({{"onboarding.completed", true}});
    }
    auto application = serve();
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(std::filesystem::exists(socketPath));
    const auto status = waitForWindow("Quorvel status");
    ASSERT_TRUE(status);
    if (GetParam().window == "Quorvel panel") {
        click(*status, 20, 20);
    }
    const auto window = waitForWindow(GetParam().window);
    ASSERT_TRUE(window);
    keys(*window, {"ctrl+q"});
    EXPECT_EQ(application->waitForExit(), 0) << application->error();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    // However the onboarding window closes, quitting included, onboarding is complete.
    EXPECT_TRUE(defaults().value("onboarding.completed", false)) << defaults().dump();
}

INSTANTIATE_TEST_SUITE_P(Windows, DesktopQuit,
                         ::testing::Values(QuitCase{"StatusWindow", "Quorvel status", false},
                                           QuitCase{"Panel", "Quorvel panel", false},
                                           QuitCase{"Onboarding", "Set Up Quorvel", true}),
                         [](const auto& info) { return info.param.name; });

struct SignalCase {
    std::string name;
    int signalNumber;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class DesktopSignal : public DesktopTest, public ::testing::WithParamInterface<SignalCase> {};

/// Ctrl-C in the terminal, kill, a closed terminal or Ctrl-\: the run ends as Quit ends it, its socket file
/// and its id in the lock gone. The first run was open, and a signal is not the person closing it: it is not
/// complete.
TEST_P(DesktopSignal, QuitsAsQuitDoes) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(waitForWindow("Quorvel status"));
    ASSERT_TRUE(waitForWindow("Set Up Quorvel"));
    auto bridge = connect();
    ASSERT_EQ(bridge->request("tools/list")["result"]["tools"].size(), 27u);
    const std::string lock = socketPath + ".lock";
    ASSERT_EQ(testing::fileContents(lock), std::to_string(application->pid()) + "\n");

    application->signal(GetParam().signalNumber);
    EXPECT_EQ(application->waitForExit(), 0) << application->error();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    EXPECT_EQ(testing::fileContents(lock), "");
    EXPECT_THAT(application->error(), HasSubstr("info: quitting on a termination signal"));
    EXPECT_FALSE(defaults().value("onboarding.completed", false)) << defaults().dump();
}

INSTANTIATE_TEST_SUITE_P(Signals, DesktopSignal,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}, SignalCase{"Quit", SIGQUIT}),
                         [](const auto& info) { return info.param.name; });

/// The X server goes away under a run that serves a session: the run stops as a signal stops it, its socket
/// file and its id in the lock gone, and says why. The server is one of the test's own, to be ended.
TEST_F(DesktopTest, ARunWhoseDisplayGoesAwayStopsAsOnASignalAndSaysWhy) {
    // The X server writes the number of the display it found free once it takes connections.
    headless::ApplicationProcess server(
        "/usr/bin/Xvfb",
        std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
        Environment{{"PATH", "/usr/bin:/bin"}});
    std::string number;
    ASSERT_TRUE(eventually([&] {
        const std::string output = server.output();
        if (output.find('\n') == std::string::npos) {
            return false;
        }
        number = output.substr(0, output.find('\n'));
        return true;
    })) << server.error();
    Environment variables = environment();
    variables["DISPLAY"] = ":" + number;
    variables.erase("XAUTHORITY");
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    auto bridge = connect();
    ASSERT_EQ(bridge->request("tools/list")["result"]["tools"].size(), 27u);
    const std::string lock = socketPath + ".lock";
    ASSERT_EQ(testing::fileContents(lock), std::to_string(application->pid()) + "\n");

    server.signal(SIGKILL);
    // Qt ends the process with status 1 when its display connection breaks.
    EXPECT_EQ(application->waitForExit(), 1) << application->error();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    EXPECT_EQ(testing::fileContents(lock), "");
    const auto reason =
        headless::LogLines::find(application->error(), "error", "quitting: the display connection was lost");
    ASSERT_TRUE(reason.has_value()) << application->error();
    EXPECT_EQ(reason->field("platform"), "xcb");
}

/// A signal that comes while the program starts, before the handler is in place, waits for it: the entry
/// blocks the termination signals from its first line (here they are blocked from the program's start, so
/// that the signal surely comes first), and the run ends as Quit ends it once the handler takes it.
TEST_F(DesktopTest, ASignalBeforeTheHandlerIsInPlaceQuitsCleanlyOnceItIs) {
    headless::ApplicationProcess application(QUORVEL_APP_PATH, environment(), {SIGTERM});
    application.signal(SIGTERM);
    EXPECT_EQ(application.waitForExit(), 0) << application.error();
    EXPECT_THAT(application.error(), HasSubstr("info: quitting on a termination signal"));
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    const std::string lock = socketPath + ".lock";
    EXPECT_TRUE(!std::filesystem::exists(lock) || testing::fileContents(lock).empty())
        << testing::fileContents(lock);
}

TEST_F(DesktopTest, AFirstRunStoppedByASignalOnTheAppGridShowsAgainAtTheNextStart) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto onboarding = waitForWindow("Set Up Quorvel");
    ASSERT_TRUE(onboarding);
    keys(*onboarding, {"Return"});
    ASSERT_TRUE(logged(*application, "onboarding screen app=\"\" state=grid")) << application->error();
    application->signal(SIGINT);
    EXPECT_EQ(application->waitForExit(), 0) << application->error();
    EXPECT_FALSE(defaults().value("onboarding.completed", false)) << defaults().dump();

    auto again = serve();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(waitForWindow("Set Up Quorvel")) << again->error();
    screenshot("first-run-after-signal");
}

TEST_F(DesktopTest, ASettingsFileThatDoesNotParseIsNamedAndLeavesTheFirstRunAlone) {
    const std::string path = folder.file("config/com.orvantide.quorvel/defaults.json");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string broken = R"({"grant.calendar": tr)";
    std::ofstream(path) << broken;
    std::ofstream(path + ".unsaved") << R"({"grant.notes": true})";
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto alert = waitForWindow("Quorvel could not read its settings");
    ASSERT_TRUE(alert) << application->error();
    screenshot("settings-file-broken");
    // A first run would have opened its window before the alert.
    EXPECT_FALSE(waitForWindow("Set Up Quorvel", std::chrono::seconds(0)));
    keys(*alert, {"Return"});
    EXPECT_TRUE(waitForNoWindow("Quorvel could not read its settings"));

    // A switch turned on meanwhile waits for the file, and the quit keeps it beside the file once.
    const auto panel = openPanel();
    ASSERT_TRUE(panel);
    keys(*panel, {"Tab", "space", "Tab", "Tab", "Tab", "space"});
    ASSERT_TRUE(application->waitForError("info: user defaults changes wait until the file parses"))
        << application->error();
    screenshot("settings-file-broken-panel");
    application->signal(SIGTERM);
    EXPECT_EQ(application->waitForExit(), 0) << application->error();
    EXPECT_EQ(headless::FileWatch::read(path), broken) << "left exactly as it is";
    EXPECT_EQ(json::parse(headless::FileWatch::read(path + ".unsaved"), nullptr, false),
              json({{"grant.notes", true}, {"grant.calendar", true}}));
    const std::string log = application->error();
    EXPECT_THAT(log, HasSubstr("error: starting without the user defaults"));
    EXPECT_THAT(
        log, HasSubstr("error: user defaults changes an earlier quit could not save wait beside the file"));
    const std::string kept = "user defaults changes kept beside the file";
    const std::size_t first = log.find(kept);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(kept, first + 1), std::string::npos) << "logged once: " << log;
}

TEST_F(DesktopTest, ATooLongSocketPathShowsTheStartupAlertWhoseReturnExitsWithOne) {
    Environment variables = environment();
    variables["QUORVEL_SOCKET"] = folder.file(std::string(120, 's'));
    auto application = launch(variables);
    const auto alert = waitForWindow("Quorvel could not start its connection socket");
    ASSERT_TRUE(alert) << application->error();
    screenshot("startup-alert");
    EXPECT_TRUE(application->waitForError("error: socket server failed to start")) << application->error();
    keys(*alert, {"Return"});
    EXPECT_EQ(application->waitForExit(), 1) << application->error();
}

TEST_F(DesktopTest, ASecondInstanceExitsWithZeroAndTheFirstKeepsServing) {
    writeDefaults({{"onboarding.completed", true}});
    auto first = serve();
    ASSERT_NE(first, nullptr);
    auto second = launch(environment());
    EXPECT_EQ(second->waitForExit(), 0) << second->error();
    // Finding the copy in use is no error, and nothing advises stopping it.
    const auto line = headless::LogLines::find(second->error(), "info", "already running");
    ASSERT_TRUE(line) << second->error();
    EXPECT_EQ(line->field("path"), socketPath);
    EXPECT_EQ(line->field("pid"), std::to_string(first->pid()));
    EXPECT_EQ(line->field("advice"), std::nullopt);
    EXPECT_EQ(second->error().find(" error: "), std::string::npos) << second->error();
    auto bridge = connect();
    EXPECT_EQ(bridge->request("tools/list")["result"]["tools"].size(), 27u);
}

TEST_F(DesktopTest, WithoutADisplayItSaysSoAndExitsWithTwo) {
    Environment variables = environment();
    variables.erase("DISPLAY");
    auto application = launch(variables);
    EXPECT_EQ(application->waitForExit(), 2);
    EXPECT_EQ(application->error(),
              "Quorvel: no display (DISPLAY or WAYLAND_DISPLAY); set QUORVEL_HEADLESS=1 to "
              "serve without an interface\n");
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(DesktopTest, WithATrayTheIconOpensThePanelUnderItAndItsMenuQuits) {
    writeDefaults({{"onboarding.completed", true}});
    ASSERT_NO_FATAL_FAILURE(startTray());
    auto application = serve();
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(logged(*application, "status item kind=tray")) << application->error();
    // Embedding the icon in the tray takes the tray a moment.
    const std::optional<TrayIcon> icon = waitForTrayIcon();
    ASSERT_TRUE(icon) << "no icon in the tray";
    screenshot("tray");

    clickTrayIcon(*icon);
    const auto panel = waitForWindow("Quorvel panel");
    ASSERT_TRUE(panel);
    const WindowPlace panelPlace = place(*panel);
    EXPECT_GE(panelPlace.y, icon->place.y + icon->place.height) << "under the icon";
    EXPECT_LE(panelPlace.x + panelPlace.width, 1280);
    screenshot("tray-panel");
    keys(*panel, {"Escape"});
    ASSERT_TRUE(waitForNoWindow("Quorvel panel"));

    // The tray's menu, for trays that deliver no left click: Settings, then Quit.
    const std::optional<std::string> menu = openTrayMenu(*icon);
    if (!menu) {
        screenshot("tray-menu-missing");
        FAIL() << "no menu; the application's error stream:\n" << application->error();
    }
    screenshot("tray-menu");
    chooseMenuItem(*menu, 1, 2);
    EXPECT_EQ(application->waitForExit(), 0) << application->error();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

/// The settings window, opened from the panel's Settings of a fake run whose onboarding is done, with three
/// apps switched on.
class DesktopSettingsTest : public DesktopTest {
protected:
    std::unique_ptr<headless::ApplicationProcess> start() {
        writeDefaults({{"onboarding.completed", true},
                       {"grant.calendar", true},
                       {"grant.notes", true},
                       {"grant.weather", true}});
        return serve();
    }
};

TEST_F(DesktopSettingsTest, SettingsOpensQuorvelWithTheSidebarCountsAndTheTrayReopensItOnTheLastPane) {
    ASSERT_NO_FATAL_FAILURE(startTray());
    auto application = start();
    ASSERT_NE(application, nullptr);
    const std::optional<TrayIcon> icon = waitForTrayIcon();
    ASSERT_TRUE(icon) << "no icon in the tray";
    clickTrayIcon(*icon);
    const auto panel = waitForWindow("Quorvel panel");
    ASSERT_TRUE(panel);
    const auto settings = chooseSettings(*panel);
    ASSERT_TRUE(settings) << application->error();
    const WindowPlace at = place(*settings);
    EXPECT_EQ(at.width, 1040);
    EXPECT_EQ(at.height, 680);
    screenshot("settings-general");

    // The Apps row of the sidebar, then the window closed with Ctrl+W.
    click(*settings, 100, 88);
    ASSERT_TRUE(application->waitForError("info: settings section pane=apps")) << application->error();
    screenshot("settings-apps");
    keys(*settings, {"ctrl+w"});
    ASSERT_TRUE(waitForNoWindow("Quorvel"));

    // The tray's menu: Settings, its first item, brings the same window back on Apps.
    const std::optional<std::string> menu = openTrayMenu(*icon);
    ASSERT_TRUE(menu) << application->error();
    chooseMenuItem(*menu, 0, 2);
    const auto again = waitForWindow("Quorvel");
    ASSERT_TRUE(again) << application->error();
    EXPECT_EQ(place(*again).width, 1040);
    EXPECT_TRUE(application->waitForError("settings pane=apps")) << application->error();
    screenshot("settings-reopened");
}

// The pane says once why this copy cannot check; the switch and "Check for Updates…" are off, so no key opens
// anything over the window: Ctrl+Q right after them reaches the window and quits.
TEST_F(DesktopSettingsTest, ABuildThatCannotCheckShowsItsSwitchAndCheckForUpdatesOffAndSaysWhyInThePane) {
    auto application = start();
    ASSERT_NE(application, nullptr);
    const auto settings = openSettings();
    ASSERT_TRUE(settings) << application->error();
    screenshot("settings-general-cannot-check");
    keys(*settings, {"space", "Return", "Tab", "space", "Tab", "space"});
    keys(*settings, {"ctrl+q"});
    EXPECT_EQ(application->waitForExit(), 0) << application->error();
    EXPECT_TRUE(application->waitForError("updates are off")) << application->error();
    EXPECT_FALSE(defaults().contains("update.automatic")) << "the stored choice is untouched";
}

} // namespace
} // namespace quorvel::desktop
