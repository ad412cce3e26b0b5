// The settings window's Assistants pane end to end: the real Quorvel (a fake run whose onboarding is done) on
// a virtual X server, its pages, and a copied configuration read back from the X clipboard.

#include "DesktopSession.h"

#include "Platform/Process/ProcessRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::desktop {
namespace {

using ::testing::HasSubstr;

/// The settings window of a fake run, opened from the status window's panel.
class AssistantsPaneDesktopTest : public DesktopTest {
protected:
    /// The text of an X selection, the clipboard's by default (`xclip -o`); empty while it holds none. A
    /// missing xclip fails the test.
    std::string clipboardText(const std::string& selection = "clipboard") const {
        platform::ProcessRequest request;
        request.executable = "/usr/bin/xclip";
        request.arguments = {"-o", "-selection", selection};
        request.timeout = std::chrono::seconds(20);
        EXPECT_TRUE(std::filesystem::exists(request.executable))
            << "xclip is missing; scripts/setup installs it";
        const platform::ProcessResult result = platform::ProcessRunner::run(request);
        return result.succeeded() ? result.standardOutput : std::string();
    }
    /// Opens the settings window on the Assistants pane and searches for goose, whose page then shows; the
    /// window, or nothing when it did not open or the pane did not show.
    std::optional<std::string> openGoose(headless::ApplicationProcess& application) {
        const auto settings = openSettings();
        if (!settings) {
            return std::nullopt;
        }
        // The sidebar's third row: Assistants, once its search field shows where the next click goes.
        if (!clickFor(*settings, 100, 118, 213 + 150, 108) ||
            !application.waitForError("info: settings section pane=assistants")) {
            return std::nullopt;
        }
        screenshot("settings-assistants");
        // The search field at the top of the list keeps goose alone; its page shows.
        click(*settings, 213 + 150, 108);
        keys(*settings, {"g", "o", "o", "s", "e"});
        screenshot("settings-assistants-goose");
        return settings;
    }
};

TEST_F(AssistantsPaneDesktopTest, TheAssistantsPaneShowsPagesAndCopiesAConfigurationToTheClipboard) {
    writeDefaults({{"onboarding.completed", true}});
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto settings = openGoose(*application);
    ASSERT_TRUE(settings) << application->error();

    // From the field: its clear button, goose's row, the page's Get button, then "Copy configuration".
    keys(*settings, {"Tab", "Tab", "Tab", "Tab", "space"});
    std::string copied;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (copied.find("quorvel-mcp") == std::string::npos && std::chrono::steady_clock::now() < end) {
        copied = clipboardText();
    }
    EXPECT_THAT(copied, HasSubstr("quorvel-mcp"));
    EXPECT_THAT(copied, HasSubstr("extensions:")) << "goose's own configuration, not the generic one";
    const std::string targets = tool("xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"});
    EXPECT_THAT(targets, ::testing::Not(HasSubstr("x-kde-passwordManagerHint"))) << "no token in it";
    screenshot("settings-assistants-copied");
}

// A path selected with the mouse is pasted with a middle click as it is written, without the invisible marks
// that let it wrap after its separators on screen.
TEST_F(AssistantsPaneDesktopTest, APathSelectedWithTheMouseIsPastedAsItIsWritten) {
    writeDefaults({{"onboarding.completed", true}});
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const auto settings = openGoose(*application);
    ASSERT_TRUE(settings) << application->error();

    // Across goose's configuration path, under "The configuration", from its first character to past its end.
    tool("xdotool", {"mousemove", "--window", *settings, "551", "284", "mousedown", "1", "mousemove",
                     "--window", *settings, "780", "284", "mouseup", "1"});
    std::string selected;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (selected.find("config.yaml") == std::string::npos && std::chrono::steady_clock::now() < end) {
        selected = clipboardText("primary");
    }
    screenshot("settings-assistants-path-selected");
    EXPECT_EQ(selected, "~/.config/goose/config.yaml");
}

} // namespace
} // namespace quorvel::desktop
