// An assistant's page in the Assistants pane as what its settings file holds makes it, for every state of
// that file: the page model's state, its words, its button and the configurations it shows; and a page chosen
// again reads the file afresh, off the interface's thread.

#include "DesktopFakes.h"
#include "DesktopTestSupport.h"

#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Assistants/AssistantLauncher.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/HTTPConnectionStore.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Panes/AssistantsPaneState.h"
#include "QuorvelDesktop/Views/RowStates.h"
#include "Support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string pageToken = "quorvel_the-token-of-now";
const std::string pagePipe = "/opt/quorvel/bin/quorvel-mcp";
const std::string pageAddress = "http://127.0.0.1:13579/mcp";

/// Cursor found in a temporary home, its page open in the Assistants pane, over a model with the endpoint's
/// token and stored connections, in token mode.
class AssistantPageFileStatesTest : public ::testing::Test {
protected:
    AssistantPageFileStatesTest() {
        std::filesystem::create_directories(home.file(".cursor"));
        defaults->setString("connections.auth", "token");
        model = std::make_unique<AssistantsStepModel>(
            AssistantsStepModel::Parts{launcher, defaults, queue, background,
                                       [] { return std::optional<AccessKey>(AccessKey{pageToken}); }});
        model->track(registry);
        queue.runAll();
        state.setModel(model.get());
    }

    void write(const std::optional<std::string>& text) const {
        const std::string file = home.file(".cursor/mcp.json");
        if (!text) {
            std::filesystem::remove(file);
            return;
        }
        std::ofstream(file, std::ios::trunc) << *text;
    }
    /// Runs the reads started, then their answers on the main queue.
    void settle() {
        background.runAll();
        queue.runAll();
    }
    QVariantMap page() const { return state.pagedAssistantDetail(); }
    QVariantMap row() const {
        for (const QVariant& each : state.foundRows()) {
            if (each.toMap()["assistant"] == "cursor") {
                return each.toMap();
            }
        }
        return {};
    }
    /// The configuration the page shows first.
    QString shownConfiguration() const {
        const QString current = page()["currentWay"].toString();
        for (const QVariant& way : page()["ways"].toList()) {
            if (way.toMap()["kind"] == current) {
                return way.toMap()["configuration"].toString();
            }
        }
        return {};
    }

    testing::TemporaryFolder home;
    testing::LogCapture log;
    std::shared_ptr<desktoptests::FoundCommandsEffects> effects =
        std::make_shared<desktoptests::FoundCommandsEffects>();
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    platform::ManualMainQueue queue;
    desktoptests::ManualBackgroundWork background;
    std::shared_ptr<AssistantLauncher> launcher = desktoptests::launcherInHome(effects, home.path());
    AccessKeyRegistry registry{std::make_shared<HTTPConnectionStore>(home.file("q.sock")), log.logger(),
                               queue};
    std::unique_ptr<AssistantsStepModel> model;
    AssistantsPaneState state;
};

struct FileState {
    const char* name;
    /// Cursor's settings file; none for no file.
    std::optional<std::string> file;
    /// Quorvel recorded it set up.
    bool marked;
    bool addressOn;
    const char* title;
    /// The page's button: "open", "setUpAgain", "setUp" or "none".
    const char* action;
    RowStates::Assistant rowState;
    /// In the line that says why, where there is one; empty for no line.
    std::vector<std::string> line;
    /// In the entry the page shows as its settings hold it; empty for none shown.
    const char* held;
    /// The way the page shows first, and what its configuration holds.
    const char* way;
    const char* configuration;
};

void PrintTo(const FileState& c, std::ostream* out) {
    *out << c.name;
}

const std::string bridgeEntry = R"({"mcpServers": {"quorvel": {"command": ")" + pagePipe + R"("}}})";
const std::string tokenEntry = R"({"mcpServers": {"quorvel": {"url": ")" + pageAddress +
                               R"(", "headers": {"Authorization": "Bearer )" + pageToken + R"("}}}})";

const FileState fileStates[] = {
    {"bridge entry",
     bridgeEntry,
     true,
     true,
     "Set up on this computer",
     "open",
     RowStates::Assistant::SetUp,
     {},
     "",
     "direct",
     "quorvel-mcp"},
    {"address with the token of now",
     tokenEntry,
     true,
     true,
     "Set up on this computer",
     "open",
     RowStates::Assistant::SetUp,
     {},
     "",
     "local",
     "13579"},
    {"address without a token",
     R"({"mcpServers": {"quorvel": {"url": ")" + pageAddress + R"("}}})",
     true,
     true,
     "Not updated, set it up again",
     "setUpAgain",
     RowStates::Assistant::NotUpdated,
     {"without the token"},
     "",
     "local",
     "13579"},
    {"someone else's entry",
     R"({"mcpServers": {"quorvel": {"command": "npx", "args": ["their-server"]}}})",
     true,
     true,
     "Its entry points elsewhere",
     "setUpAgain",
     RowStates::Assistant::NotUpdated,
     {"another entry under Quorvel's name"},
     "their-server",
     "direct",
     "quorvel-mcp"},
    {"no entry, another tool took it out",
     R"({"mcpServers": {"other": {"command": "x"}}})",
     true,
     true,
     "Not in its settings",
     "setUpAgain",
     RowStates::Assistant::NotUpdated,
     {"~/.cursor/mcp.json", "holds no entry under Quorvel's name", "Set up again"},
     "",
     "direct",
     "quorvel-mcp"},
    {"no file, set up before",
     std::nullopt,
     true,
     true,
     "Not in its settings",
     "setUpAgain",
     RowStates::Assistant::NotUpdated,
     {"holds no entry under Quorvel's name"},
     "",
     "direct",
     "quorvel-mcp"},
    {"no entry, never set up",
     R"({"mcpServers": {}})",
     false,
     true,
     "On this computer, not set up yet",
     "setUp",
     RowStates::Assistant::NotSetUp,
     {},
     "",
     "direct",
     "quorvel-mcp"},
    {"a file that does not parse",
     "{\n  \"mcpServers\": {\n    \"quorvel\": {\"command\": \"" + pagePipe + "\"}\n",
     true,
     true,
     "Its settings file cannot be read",
     "none",
     RowStates::Assistant::NotUpdated,
     {"~/.cursor/mcp.json", "not valid JSON", "line"},
     "",
     "direct",
     "quorvel-mcp"},
    {"the address switched off",
     tokenEntry,
     true,
     false,
     "The local address is off",
     "setUpAgain",
     RowStates::Assistant::NotUpdated,
     {"until the local address is on again"},
     "13579",
     "direct",
     "quorvel-mcp"},
};

class AssistantPageFileState : public AssistantPageFileStatesTest,
                               public ::testing::WithParamInterface<FileState> {};

TEST_P(AssistantPageFileState, ThePageSaysWhatTheFileHolds) {
    const FileState& c = GetParam();
    write(c.file);
    if (c.marked) {
        defaults->setString("assistant.setUp.cursor", "set-up");
    }
    defaults->setBool("connections.localAddress", c.addressOn);
    state.setOpenedAssistant("cursor");
    state.refresh();
    settle();

    const QVariantMap shown = page();
    ASSERT_EQ(shown["assistant"], "cursor");
    EXPECT_EQ(shown["stateTitle"].toString().toStdString(), c.title);
    EXPECT_EQ(shown["action"].toString().toStdString(), c.action);
    EXPECT_EQ(shown["primaryAction"].toInt() == int(RowStates::AssistantAction::NoAction),
              std::string(c.action) == "none");
    EXPECT_EQ(row()["state"], int(c.rowState));
    const std::string line = shown["notUpdatedLine"].toString().toStdString();
    EXPECT_EQ(line.empty(), c.line.empty()) << line;
    for (const std::string& words : c.line) {
        EXPECT_THAT(line, HasSubstr(words));
    }
    const std::string held = shown["heldEntry"].toString().toStdString();
    EXPECT_EQ(held.empty(), std::string(c.held).empty()) << held;
    EXPECT_THAT(held, HasSubstr(c.held));
    EXPECT_THAT(held, Not(HasSubstr(pageToken))) << "a token shown in clear";
    EXPECT_EQ(shown["currentWay"].toString().toStdString(), c.way);
    EXPECT_THAT(shownConfiguration().toStdString(), HasSubstr(c.configuration));
}

INSTANTIATE_TEST_SUITE_P(Files, AssistantPageFileState, ::testing::ValuesIn(fileStates),
                         [](const ::testing::TestParamInfo<FileState>& info) {
                             std::string name;
                             for (const char letter : std::string(info.param.name)) {
                                 if (std::isalnum(static_cast<unsigned char>(letter))) {
                                     name += letter;
                                 }
                             }
                             return name;
                         });

// Within the open pane, another row chosen and then Cursor again: the page reads the file as it is now, and
// the read runs on the background work, not in the choice.
TEST_F(AssistantPageFileStatesTest, ChoosingARowAgainReadsTheFileAfreshOffTheInterfacesThread) {
    defaults->setString("assistant.setUp.cursor", "set-up");
    defaults->setBool("connections.localAddress", true);
    write(bridgeEntry);
    state.setOpenedAssistant("cursor");
    state.refresh();
    settle();
    ASSERT_EQ(page()["stateTitle"], "Set up on this computer");

    // Another tool takes Quorvel's entry out while the pane stays open.
    write(R"({"mcpServers": {"other": {"command": "x"}}})");
    state.setOpenedAssistant("claude-code");
    state.setOpenedAssistant("cursor");
    EXPECT_EQ(page()["stateTitle"], "Set up on this computer") << "read on the interface's thread";
    EXPECT_FALSE(background.pending.empty()) << "no read started";
    settle();
    EXPECT_EQ(page()["stateTitle"], "Not in its settings");
    EXPECT_EQ(row()["state"], int(RowStates::Assistant::NotUpdated));

    // Put back: the next choice shows it set up again.
    write(bridgeEntry);
    state.setOpenedAssistant("claude-code");
    settle();
    state.setOpenedAssistant("cursor");
    settle();
    EXPECT_EQ(page()["stateTitle"], "Set up on this computer");
}

} // namespace
} // namespace quorvel
