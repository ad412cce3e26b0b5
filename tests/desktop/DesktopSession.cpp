#include "DesktopSession.h"

#include "FileWatch.h"
#include "TestFixtures.h"

#include "Platform/Process/ProcessRunner.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace quorvel::desktop {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string toolPath(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

/// Polls `done` until it holds or `limit` passes; the tools answer on their own time, so this waits on a
/// condition, not a fixed time.
bool poll(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

} // namespace

DesktopTest::DesktopTest() {
    for (const char* name : {"bin", "home", "config", "data", "cache", "state", "runtime", "assistant"}) {
        fs::create_directory(folder.file(name));
    }
    fs::copy_file(QUORVEL_MCP_PATH, bridgePath);
    fs::permissions(bridgePath, fs::perms::owner_all);
    headless::TestFixtures::write(fixtures);
    // A missing tool fails the test: these run under xvfb-run with every tool installed by scripts/setup.
    EXPECT_FALSE(variable("DISPLAY").empty()) << "the desktop tests run under xvfb-run";
    for (const char* name : {"xdotool", "import", "xwininfo", "xprop", "trayer"}) {
        EXPECT_FALSE(toolPath(name).empty()) << name << " is missing; scripts/setup installs it";
    }
    fs::create_directories(QUORVEL_ARTEFACTS_DIR);
}

DesktopTest::~DesktopTest() = default;

DesktopTest::Environment DesktopTest::environment() const {
    Environment variables{{"HOME", folder.file("home")},
                          {"XDG_CONFIG_HOME", folder.file("config")},
                          {"XDG_DATA_HOME", folder.file("data")},
                          {"XDG_CACHE_HOME", folder.file("cache")},
                          {"XDG_STATE_HOME", folder.file("state")},
                          {"XDG_RUNTIME_DIR", folder.file("runtime")},
                          {"QUORVEL_ASSISTANT_HOME", folder.file("assistant")},
                          {"QUORVEL_SOCKET", socketPath},
                          {"TZ", headless::TestFixtures::timeZone},
                          {"QUORVEL_ADAPTERS", "fake"},
                          {"QUORVEL_FIXTURES", fixtures},
                          {"QUORVEL_FAKE_NOW", headless::TestFixtures::fakeNow},
                          {"QT_QUICK_BACKEND", "software"},
                          {"DISPLAY", variable("DISPLAY")}};
    // XAUTHORITY reaches the display; the sanitizers' options reach a sanitizer build's application; a scale
    // factor given to the tests (captures at scale 2) reaches it too.
    for (const char* name :
         {"XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "QT_SCALE_FACTOR"}) {
        if (const std::string value = variable(name); !value.empty()) {
            variables[name] = value;
        }
    }
    return variables;
}

std::unique_ptr<headless::ApplicationProcess> DesktopTest::launch(const Environment& variables) const {
    return std::make_unique<headless::ApplicationProcess>(QUORVEL_APP_PATH, variables);
}

std::unique_ptr<headless::ApplicationProcess> DesktopTest::serve(const Environment& variables) {
    auto application = launch(variables);
    if (!application->waitForError("info: listening")) {
        ADD_FAILURE() << "Quorvel did not start serving; its error stream:\n" << application->error();
        return nullptr;
    }
    return application;
}

std::unique_ptr<headless::BridgeSession> DesktopTest::connect() const {
    auto session = std::make_unique<headless::BridgeSession>(
        bridgePath, Environment{{"HOME", folder.file("home")},
                                {"XDG_DATA_HOME", folder.file("data")},
                                {"QUORVEL_SOCKET", socketPath}});
    const json result = session->initialize();
    EXPECT_EQ(result.value("/serverInfo/name"_json_pointer, ""), "Quorvel") << result.dump();
    return session;
}

void DesktopTest::writeDefaults(const json& values) const {
    fs::create_directories(folder.file("config/com.orvantide.quorvel"));
    std::ofstream(folder.file("config/com.orvantide.quorvel/defaults.json")) << values.dump();
}

json DesktopTest::defaults() const {
    const json parsed = json::parse(
        headless::FileWatch::read(folder.file("config/com.orvantide.quorvel/defaults.json")), nullptr, false);
    return parsed.is_object() ? parsed : json::object();
}

bool DesktopTest::waitForDefaults(const std::function<bool(const json&)>& ready) const {
    return headless::FileWatch::waitForContents(folder.file("config/com.orvantide.quorvel/defaults.json"),
                                                [&](const std::string& text) {
                                                    const json parsed = json::parse(text, nullptr, false);
                                                    return parsed.is_object() && ready(parsed);
                                                });
}

std::string DesktopTest::tool(const std::string& name, const std::vector<std::string>& arguments) const {
    platform::ProcessRequest request;
    request.executable = toolPath(name);
    request.arguments = arguments;
    request.timeout = std::chrono::seconds(20);
    if (request.executable.empty()) {
        ADD_FAILURE() << name << " is missing";
        return {};
    }
    const platform::ProcessResult result = platform::ProcessRunner::run(request);
    if (!result.succeeded()) {
        ADD_FAILURE() << name << " failed (" << result.terminationStatus() << "): " << result.standardError;
    }
    return result.standardOutput;
}

std::optional<std::string> DesktopTest::waitForWindow(const std::string& title,
                                                      std::chrono::seconds limit) const {
    std::string found;
    const bool shown = poll(
        [&] {
            platform::ProcessRequest request;
            request.executable = toolPath("xdotool");
            request.arguments = {"search", "--onlyvisible", "--name", "^" + title + "$"};
            const platform::ProcessResult result = platform::ProcessRunner::run(request);
            std::istringstream lines(result.standardOutput);
            std::getline(lines, found);
            return !found.empty();
        },
        limit);
    return shown ? std::optional<std::string>(found) : std::nullopt;
}

bool DesktopTest::waitForNoWindow(const std::string& title, std::chrono::seconds limit) const {
    return poll(
        [&] {
            platform::ProcessRequest request;
            request.executable = toolPath("xdotool");
            request.arguments = {"search", "--onlyvisible", "--name", "^" + title + "$"};
            return platform::ProcessRunner::run(request).standardOutput.empty();
        },
        limit);
}

WindowPlace DesktopTest::place(const std::string& window) const {
    WindowPlace result;
    std::istringstream lines(tool("xdotool", {"getwindowgeometry", "--shell", window}));
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X") {
            result.x = value;
        } else if (key == "Y") {
            result.y = value;
        } else if (key == "WIDTH") {
            result.width = value;
        } else if (key == "HEIGHT") {
            result.height = value;
        }
    }
    return result;
}

void DesktopTest::keys(const std::string& window, const std::vector<std::string>& keys) const {
    tool("xdotool", {"windowfocus", "--sync", window});
    std::vector<std::string> arguments{"key", "--clearmodifiers", "--delay", "60"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    tool("xdotool", arguments);
}

void DesktopTest::click(const std::string& window, int x, int y, int button) const {
    // Without --sync, which waits for a movement that never comes when the pointer is there already.
    tool("xdotool", {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
                     std::to_string(button)});
}

std::string DesktopTest::patch(const std::string& window, int x, int y) const {
    constexpr int half = 12;
    const int left = std::max(0, x - half);
    const int top = std::max(0, y - half / 2);
    return tool("import", {"-window", window, "-crop",
                           std::to_string(2 * half) + "x" + std::to_string(half) + "+" +
                               std::to_string(left) + "+" + std::to_string(top),
                           "+repage", "-depth", "8", "rgb:-"});
}

bool DesktopTest::waitForChange(const std::string& window, int x, int y, const std::string& before,
                                std::chrono::seconds limit) const {
    std::string seen = before;
    bool changed = false;
    return poll(
        [&] {
            std::string now = patch(window, x, y);
            const bool still = changed && now == seen;
            changed = changed || now != before;
            seen = std::move(now);
            return still;
        },
        limit);
}

bool DesktopTest::clickFor(const std::string& window, int x, int y, int nextX, int nextY,
                           std::chrono::seconds limit) const {
    const std::string before = patch(window, nextX, nextY);
    click(window, x, y);
    return waitForChange(window, nextX, nextY, before, limit);
}

std::string DesktopTest::screenshot(const std::string& name, Capture capture) const {
    // The screen counts as still once two captures in a row are the same picture (without metadata, the same
    // file); an endless animation (a live session's pulsing dot) keeps the last capture after the limit.
    const std::string path = std::string(QUORVEL_ARTEFACTS_DIR) + "/" + name + ".png";
    // The next capture's own name, so that two runs of the tests at once never take each other's file.
    const std::string next = path + "." + std::to_string(::getpid()) + ".next.png";
    tool("import", {"-window", "root", "-strip", path});
    if (capture == Capture::atOnce) {
        return path;
    }
    std::string previous = headless::FileWatch::read(path);
    poll(
        [&] {
            tool("import", {"-window", "root", "-strip", next});
            std::string current = headless::FileWatch::read(next);
            fs::rename(next, path);
            const bool still = !current.empty() && current == previous;
            previous = std::move(current);
            return still;
        },
        std::chrono::seconds(10));
    return path;
}

std::optional<std::string> DesktopTest::openPanel() const {
    const auto status = waitForWindow("Quorvel status");
    if (!status) {
        return std::nullopt;
    }
    // A popup's pointer grab can outlive its window by a moment on a busy X server, and a click in that
    // moment goes to the grab; a person clicks again. Not sooner than a slow machine shows the panel: a
    // click taken meanwhile would close it.
    std::optional<std::string> panel;
    for (int attempt = 0; attempt < 3 && !panel; ++attempt) {
        click(*status, 20, 20);
        panel = waitForWindow("Quorvel panel");
    }
    return panel;
}

std::optional<std::string> DesktopTest::chooseSettings(const std::string& panel) const {
    // The panel's Settings sits left of Quit at its bottom right.
    const WindowPlace at = place(panel);
    click(panel, at.width - 116, at.height - 19);
    return waitForWindow("Quorvel");
}

std::optional<std::string> DesktopTest::openSettings() const {
    const auto panel = openPanel();
    return panel ? chooseSettings(*panel) : std::nullopt;
}

void DesktopTest::startTray() {
    // At the top right, as wide as a few icons; its options go through a small script, since the program
    // runner takes none.
    const std::string script = folder.write(
        "bin/tray",
        "#!/bin/sh\nexec " + toolPath("trayer") +
            " --edge top --align right --widthtype pixel --width 60 --height 28 --SetDockType false "
            "--SetPartialStrut false --transparent false --tint 0xdcd8d0\n",
        0700);
    Environment variables = environment();
    tray_ = std::make_unique<headless::ApplicationProcess>(
        script, Environment{{"DISPLAY", variables["DISPLAY"]},
                            {"XAUTHORITY", variables.contains("XAUTHORITY") ? variables["XAUTHORITY"] : ""},
                            {"HOME", folder.file("home")}});
    ASSERT_TRUE(poll(
        [&] {
            platform::ProcessRequest request;
            request.executable = toolPath("xdotool");
            request.arguments = {"search", "--class", "^trayer$"};
            return !platform::ProcessRunner::run(request).standardOutput.empty();
        },
        std::chrono::seconds(20)))
        << "trayer did not start: " << tray_->error();
}

namespace {

/// The window's name and type, as xprop prints them.
std::string nameAndType(const std::string& window) {
    platform::ProcessRequest request;
    request.executable = toolPath("xprop");
    request.arguments = {"-id", window, "WM_NAME", "_NET_WM_WINDOW_TYPE"};
    return platform::ProcessRunner::run(request).standardOutput;
}

/// The ids of the application's windows that are shown now.
std::vector<std::string> visibleQuorvelWindows() {
    platform::ProcessRequest request;
    request.executable = toolPath("xdotool");
    request.arguments = {"search", "--onlyvisible", "--class", "^Quorvel$"};
    std::istringstream output(platform::ProcessRunner::run(request).standardOutput);
    std::vector<std::string> windows;
    for (std::string window; std::getline(output, window);) {
        if (!window.empty()) {
            windows.push_back(window);
        }
    }
    return windows;
}

/// Whether the window is a tooltip, as the icon's is when the pointer rests on it.
bool isToolTip(const std::string& window) {
    return nameAndType(window).find("_NET_WM_WINDOW_TYPE_TOOLTIP") != std::string::npos;
}

} // namespace

std::optional<TrayIcon> DesktopTest::waitForTrayIcon(std::chrono::seconds limit) const {
    // The icon is the application's small window that the tray embeds and shows; it counts once it is
    // viewable, so that a click reaches it.
    std::optional<TrayIcon> found;
    poll(
        [&] {
            for (const std::string& window : visibleQuorvelWindows()) {
                const WindowPlace at = place(window);
                if (at.width > 1 && at.width < 60 && at.height > 1 && at.height < 60 && !isToolTip(window)) {
                    found = TrayIcon{window, at};
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

void DesktopTest::clickTrayIcon(const TrayIcon& icon, int button) const {
    click(icon.window, icon.place.width / 2, icon.place.height / 2, button);
}

std::optional<std::string> DesktopTest::openTrayMenu(const TrayIcon& icon) const {
    std::optional<std::string> menu;
    for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
        clickTrayIcon(icon, 3);
        menu = waitForMenu();
    }
    return menu;
}

std::optional<std::string> DesktopTest::waitForMenu(std::chrono::seconds limit) const {
    std::optional<std::string> found;
    poll(
        [&] {
            for (const std::string& window : visibleQuorvelWindows()) {
                // A menu is untitled and of the plain type: the icon's tooltip says it is one, the icon
                // that it is embedded, and the application's windows have titles.
                const std::string text = nameAndType(window);
                const bool untitled = text.find("WM_NAME(STRING) = \n") != std::string::npos ||
                                      text.find("WM_NAME(STRING) = \"\"\n") != std::string::npos;
                if (untitled && text.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL\n") !=
                                    std::string::npos) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

void DesktopTest::chooseMenuItem(const std::string& menu, int index, int count) const {
    const WindowPlace at = place(menu);
    click(menu, at.width / 2, at.height * (2 * index + 1) / (2 * count));
}

} // namespace quorvel::desktop
