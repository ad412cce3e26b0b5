// The settings window's Assistants pane end to end: the real Quorvel (a fake run whose onboarding is done) on
// a virtual X server, its pages, and a copied configuration read back from the X clipboard.

#include "DesktopSession.h"

#include "FileWatch.h"

#include "Platform/Process/ProcessRunner.h"
#include "Support/FileContents.h"
#include "Support/HttpClient.h"
#include "Support/PortHolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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
    /// Opens the settings window on the Assistants pane at Qt's scale `scale` (1 or 2) and searches for
    /// `name`, whose page then shows with the keyboard in the search field; the window, or nothing when it
    /// did not open or the pane did not show.
    std::optional<std::string> openPage(headless::ApplicationProcess& application, const std::string& name,
                                        int scale = 1) {
        const auto panel = openPanel();
        if (!panel) {
            return std::nullopt;
        }
        // The panel's Settings, left of Quit at its bottom right.
        const WindowPlace panelAt = place(*panel);
        click(*panel, panelAt.width - scale * 116, panelAt.height - scale * 19);
        const auto settings = waitForWindow("Quorvel");
        if (!settings) {
            return std::nullopt;
        }
        // The sidebar's third row (its symbol alone at scale 2), then the search field over the list.
        const int rowX = scale == 1 ? 100 : 48;
        const int rowY = scale == 1 ? 118 : 242;
        const int fieldX = scale == 1 ? 213 + 150 : 318;
        const int fieldY = scale == 1 ? 108 : 246;
        if (!clickFor(*settings, rowX, rowY, fieldX, fieldY) ||
            !application.waitForError("info: settings section pane=assistants")) {
            return std::nullopt;
        }
        click(*settings, fieldX, fieldY);
        std::vector<std::string> letters;
        for (const char letter : name) {
            letters.emplace_back(1, letter);
        }
        keys(*settings, letters);
        return settings;
    }
    /// The text of a file in the assistants' home; empty when there is none.
    std::string assistantFile(const std::string& path) const {
        return ::quorvel::testing::fileContents(folder.file("assistant/" + path));
    }
    /// Writes a file in the assistants' home, as another program does.
    void writeAssistantFile(const std::string& path, const std::string& text) const {
        std::filesystem::create_directories(
            std::filesystem::path(folder.file("assistant/" + path)).parent_path());
        std::ofstream(folder.file("assistant/" + path), std::ios::trunc) << text;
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

/// The same at Qt's scale 1 and 2.
class AssistantsPageDesktopTest : public AssistantsPaneDesktopTest,
                                  public ::testing::WithParamInterface<int> {
protected:
    /// The environment at the test's scale.
    Environment scaled(Environment variables) const {
        variables["QT_SCALE_FACTOR"] = std::to_string(GetParam());
        return variables;
    }
    /// The name of a screenshot at the test's scale.
    std::string named(const std::string& name) const { return name + "-scale-" + std::to_string(GetParam()); }
};

// Cursor's entry under Quorvel's name replaced by another program's: its page says so rather than "set up",
// reading leaves the file as it is, and the page's button puts Quorvel's entry back.
TEST_P(AssistantsPageDesktopTest, AnAssistantWhoseEntryIsSomeoneElsesIsOfferedQuorvelsBack) {
    writeDefaults({{"onboarding.completed", true}, {"assistant.setUp.cursor", "set-up"}});
    const std::string theirs = R"({"mcpServers": {"quorvel": {"url": "http://127.0.0.1:9999/mcp", )"
                               R"("headers": {"Authorization": "Bearer someone-elses"}}}})";
    writeAssistantFile(".cursor/mcp.json", theirs);
    auto application = serve(scaled(environment()));
    ASSERT_NE(application, nullptr);
    const auto settings = openPage(*application, "cursor", GetParam());
    ASSERT_TRUE(settings) << application->error();
    screenshot(named("assistants-someone-elses-entry"));
    EXPECT_EQ(assistantFile(".cursor/mcp.json"), theirs) << "reading the file changed it";

    // From the field: its clear button, Cursor's row, then the page's button, which writes Quorvel's entry.
    keys(*settings, {"Tab", "Tab", "Tab", "space"});
    EXPECT_TRUE(headless::FileWatch::waitForContents(
        folder.file("assistant/.cursor/mcp.json"),
        [this](const std::string& text) { return text.find(socketPath) != std::string::npos; }))
        << assistantFile(".cursor/mcp.json");
    EXPECT_EQ(assistantFile(".cursor/mcp.json").find("someone-elses"), std::string::npos);
    screenshot(named("assistants-quorvels-entry-back"));
}

// Cursor set up once, its settings file since changed by other programs while the pane stays open: the page
// says what the file holds each time its row is chosen again (with Down and Up in the list), never "set up":
// a file that does not parse, no entry of Quorvel's, then the bare address while the local address is off,
// whose Set up again puts the bridge's entry in its place. Reading leaves the file as it is.
TEST_P(AssistantsPageDesktopTest, EachChoiceOfAPageReadsWhatItsFileHoldsNow) {
    const int port = ::quorvel::testing::HttpClient::freePort();
    writeDefaults({{"onboarding.completed", true},
                   {"assistant.setUp.cursor", "set-up"},
                   {"connections.localAddress", false}});
    const std::string broken = "{\"mcpServers\": {\"quorvel\": {\"command\": \"" + bridgePath + "\"}\n";
    writeAssistantFile(".cursor/mcp.json", broken);
    Environment variables = scaled(environment());
    variables["QUORVEL_HTTP_PORT"] = std::to_string(port);
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    const auto settings = openPage(*application, "cursor", GetParam());
    ASSERT_TRUE(settings) << application->error();
    screenshot(named("assistants-file-does-not-parse"));
    EXPECT_EQ(assistantFile(".cursor/mcp.json"), broken);
    // The search cleared (its clear button): every assistant is listed, Cursor's row chosen; the keyboard
    // goes on to it.
    keys(*settings, {"Tab", "space", "Tab"});

    // Where the page's status line starts, under Cursor's name.
    const int lineX = GetParam() == 1 ? 600 : 700;
    const int lineY = GetParam() == 1 ? 101 : 203;
    const auto chooseAgain = [&](const std::string& text, const std::string& shot) {
        const std::string before = patch(*settings, lineX, lineY);
        writeAssistantFile(".cursor/mcp.json", text);
        keys(*settings, {"Down", "Up"});
        (void)waitForChange(*settings, lineX, lineY, before);
        screenshot(named(shot));
        EXPECT_NE(patch(*settings, lineX, lineY), before) << "the page did not read the file again";
        EXPECT_EQ(assistantFile(".cursor/mcp.json"), text) << "reading the file changed it";
    };
    chooseAgain(R"({"mcpServers": {"other": {"command": "x"}}})", "assistants-entry-taken-out");
    const std::string bare =
        "{\"mcpServers\": {\"quorvel\": {\"url\": \"http://127.0.0.1:" + std::to_string(port) + "/mcp\"}}}";
    chooseAgain(bare, "assistants-address-off");

    // From Cursor's row, the page's Set up again: the bridge's entry takes the address's place.
    keys(*settings, {"Tab", "space"});
    EXPECT_TRUE(headless::FileWatch::waitForContents(
        folder.file("assistant/.cursor/mcp.json"),
        [this](const std::string& text) { return text.find(socketPath) != std::string::npos; }))
        << assistantFile(".cursor/mcp.json");
    screenshot(named("assistants-address-off-set-up-again"));
}

// Token mode with another program on the port: the page's Set up over the local address says so; once the
// holder lets the port go, the next press tries the door again and sets Cursor up there.
TEST_P(AssistantsPageDesktopTest, SetUpAgainTriesTheDoorAfreshOnceThePortIsFree) {
    const int port = ::quorvel::testing::HttpClient::freePort();
    ::quorvel::testing::PortHolder holder(port);
    ASSERT_TRUE(holder.held());
    writeDefaults({{"onboarding.completed", true}, {"connections.localAddress", true}});
    std::filesystem::create_directories(folder.file("assistant/.cursor"));
    Environment variables = scaled(environment());
    variables["QUORVEL_HTTP_PORT"] = std::to_string(port);
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(application->waitForError("http door did not open")) << application->error();
    const auto settings = openPage(*application, "cursor", GetParam());
    ASSERT_TRUE(settings) << application->error();
    // From the field: its clear button, Cursor's row, the page's button, then the ways: Direct and the local
    // address, chosen; back to the button, pressed.
    keys(*settings, {"Tab", "Tab", "Tab", "Tab", "Tab", "space", "shift+Tab", "shift+Tab", "space"});
    EXPECT_TRUE(application->waitForError("http door did not open", 2)) << "the press tried nothing";
    screenshot(named("assistants-local-port-held"));
    EXPECT_EQ(assistantFile(".cursor/mcp.json"), "");

    holder.release();
    keys(*settings, {"space"});
    EXPECT_TRUE(application->waitForError("info: http door open")) << application->error();
    EXPECT_TRUE(headless::FileWatch::waitForContents(folder.file("assistant/.cursor/mcp.json"),
                                                     [port](const std::string& text) {
                                                         return text.find(":" + std::to_string(port) +
                                                                          "/mcp") != std::string::npos;
                                                     }))
        << assistantFile(".cursor/mcp.json");
    screenshot(named("assistants-local-set-up"));
}

INSTANTIATE_TEST_SUITE_P(Scales, AssistantsPageDesktopTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Scale" + std::to_string(info.param);
                         });

} // namespace
} // namespace quorvel::desktop
