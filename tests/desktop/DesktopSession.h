// The real windowed application on a virtual screen, and what its tests find of its windows and tray.
#pragma once

#include "ApplicationProcess.h"
#include "BridgeSession.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::desktop {

/// A window on the virtual screen.
struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// The application's icon in the tray: its window and where it is.
struct TrayIcon {
    std::string window;
    WindowPlace place;
};

/// How a screenshot is taken: once the screen has stopped changing, or at once (for a screen that moves on
/// by itself).
enum class Capture { whenStill, atOnce };

/// A private home for the windowed application on the test's own X server (DISPLAY from xvfb-run), the
/// desktop tools that drive it (xdotool, import, xwininfo, xprop, trayer: missing ones fail the test), and
/// ways to start `Quorvel`, reach it through the real `quorvel-mcp`, and look at the screen.
class DesktopTest : public ::testing::Test {
protected:
    using Environment = headless::ApplicationProcess::Environment;

    DesktopTest();
    ~DesktopTest() override;

    /// The environment of a windowed fake run on the test fixtures, everything private.
    Environment environment() const;
    /// Starts `Quorvel` with `variables` and waits until it listens; fails the test (null) when it does not.
    std::unique_ptr<headless::ApplicationProcess> serve(const Environment& variables);
    std::unique_ptr<headless::ApplicationProcess> serve() { return serve(environment()); }
    std::unique_ptr<headless::ApplicationProcess> launch(const Environment& variables) const;
    /// A bridge as an assistant starts it, after the initialize handshake.
    std::unique_ptr<headless::BridgeSession> connect() const;

    /// Writes the user defaults before the application starts.
    void writeDefaults(const nlohmann::json& values) const;
    /// The user defaults as the application left them; an empty object when there is no file.
    nlohmann::json defaults() const;
    /// Waits until the defaults satisfy `ready`.
    bool waitForDefaults(const std::function<bool(const nlohmann::json&)>& ready) const;

    /// Runs a desktop tool with `arguments`; its standard output. Fails the test when it does not succeed.
    std::string tool(const std::string& name, const std::vector<std::string>& arguments) const;
    /// The id of the visible window whose title is exactly `title`, once it is mapped; nothing after the
    /// limit.
    std::optional<std::string> waitForWindow(const std::string& title,
                                             std::chrono::seconds limit = std::chrono::seconds(20)) const;
    /// Waits until no visible window has exactly that title.
    bool waitForNoWindow(const std::string& title,
                         std::chrono::seconds limit = std::chrono::seconds(20)) const;
    WindowPlace place(const std::string& window) const;
    /// Gives the window the keyboard, then types `keys` (xdotool key names) into it.
    void keys(const std::string& window, const std::vector<std::string>& keys) const;
    /// Clicks at a point of the window with `button` (1 left, 3 right).
    void click(const std::string& window, int x, int y, int button = 1) const;
    /// The pixels of the window's small patch around a point.
    std::string patch(const std::string& window, int x, int y) const;
    /// Clicks at (x, y), then waits for what the next click at (nextX, nextY) needs: the patch there changes
    /// (a sheet opens, a page shows) and then holds still. A busy machine takes its time with a click, and a
    /// second click sent meanwhile lands on what was there before. False when nothing changed there within
    /// `limit`.
    bool clickFor(const std::string& window, int x, int y, int nextX, int nextY,
                  std::chrono::seconds limit = std::chrono::seconds(60)) const;
    /// Waits until the patch around (x, y) is no longer `before` and then holds still.
    bool waitForChange(const std::string& window, int x, int y, const std::string& before,
                       std::chrono::seconds limit = std::chrono::seconds(60)) const;
    /// Opens the panel from the status window; its id.
    std::optional<std::string> openPanel() const;
    /// Clicks the panel's Settings; the settings window.
    std::optional<std::string> chooseSettings(const std::string& panel) const;
    /// Opens the panel and chooses its Settings; the settings window.
    std::optional<std::string> openSettings() const;
    /// Saves the whole screen as the artefact "<name>.png" once it has stopped changing; returns its path.
    std::string screenshot(const std::string& name, Capture capture = Capture::whenStill) const;
    /// Starts a tray (trayer) at the screen's top-right and waits until it owns the tray selection; a fatal
    /// failure when it does not.
    void startTray();
    /// Waits until the tray shows the application's icon.
    std::optional<TrayIcon> waitForTrayIcon(std::chrono::seconds limit = std::chrono::seconds(20)) const;
    /// Clicks the middle of the tray's icon with `button`, where the icon is at the moment of the click.
    void clickTrayIcon(const TrayIcon& icon, int button = 1) const;
    /// Opens the icon's menu with a right click (again, when a popup's grab took the click); the menu's
    /// window.
    std::optional<std::string> openTrayMenu(const TrayIcon& icon) const;
    /// Waits until a menu of the application is up: a visible popup menu window of its class (not its icon,
    /// nor the icon's tooltip); the menu's window.
    std::optional<std::string> waitForMenu(std::chrono::seconds limit = std::chrono::seconds(20)) const;
    /// Clicks the item at `index` of a menu of `count` items of one height. A click reaches the menu whether
    /// or not it has taken the pointer yet, where typed keys would be lost until it has taken the keyboard.
    void chooseMenuItem(const std::string& menu, int index, int count) const;

    testing::TemporaryFolder folder;
    const std::string fixtures = folder.file("fixtures");
    const std::string socketPath = folder.file("q.sock");
    const std::string bridgePath = folder.file("bin/quorvel-mcp");

private:
    std::unique_ptr<headless::ApplicationProcess> tray_;
};

} // namespace quorvel::desktop
