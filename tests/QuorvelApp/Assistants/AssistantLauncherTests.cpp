#include "QuorvelApp/Assistants/AssistantLauncher.h"

#include "FileContents.h"
#include "FileModes.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelCore/Assistants/AssistantSetup.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"
#include "QuorvelCore/Encoding/JSONText.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace quorvel {
namespace {

using testing::fileContents;
using testing::LogCapture;
using testing::modeOf;
using testing::ScratchFolder;
using Case = AssistantSetupResult::Case;

/// Effects the test scripts: which applications and commands exist, what each command does, whether links
/// open and whether there is a clipboard; everything asked of it is recorded.
class ScriptedEffects : public AssistantEffects {
public:
    std::map<std::string, std::string, std::less<>> applications;
    std::set<std::string, std::less<>> commands;
    std::map<std::string, AssistantCommandOutcome, std::less<>> outcomes;
    bool opens = true;
    bool launches = true;
    bool hasClipboard = true;

    std::vector<std::vector<std::string>> ran;
    std::vector<std::string> opened;
    std::vector<std::string> launched;
    std::optional<std::string> clipboard;

    std::optional<std::string> applicationPath(std::string_view identifier) override {
        const auto found = applications.find(identifier);
        return found == applications.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::optional<std::string> executablePath(std::string_view command) override {
        return commands.contains(command) ? std::optional<std::string>("/usr/bin/" + std::string(command))
                                          : std::nullopt;
    }
    AssistantCommandOutcome run(const std::vector<std::string>& command) override {
        ran.push_back(command);
        if (command.empty() || !commands.contains(command.front())) {
            return AssistantCommandOutcome::couldNotRun();
        }
        const auto found = outcomes.find(command.front());
        return found == outcomes.end() ? AssistantCommandOutcome::succeeded() : found->second;
    }
    bool open(std::string_view location) override {
        opened.emplace_back(location);
        return opens;
    }
    bool openApplication(std::string_view path) override {
        launched.emplace_back(path);
        return launches;
    }
    bool copyToClipboard(std::string_view text) override {
        if (!hasClipboard) {
            return false;
        }
        clipboard = std::string(text);
        return true;
    }
};

class AssistantLauncherTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    const std::string home = (folder.path() / "home").string();
    const std::string pipe = "/opt/quorvel/bin/quorvel-mcp";
    const std::string url = "http://127.0.0.1:13579/mcp";
    std::shared_ptr<ScriptedEffects> effects = std::make_shared<ScriptedEffects>();
    std::optional<std::string> extension;
    std::optional<AccessKey> key = AccessKey{"quorvel_SECRETKEYTEXT"};
    platform::ConfigurationFile::ModeSetter setMode = ::fchmod;

    LogCapture log;
    platform::ManualMainQueue mainQueue;
    AccessKeyRegistry registry{
        std::make_shared<HTTPConnectionStore>((folder.path() / "app/mcp.sock").string()), log.logger(),
        mainQueue};
    bool hasRegistry = true;
    AssistantSetup::BridgeEnvironment bridgeEnvironment;

    void SetUp() override {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(folder.path() / "app");
    }

    AssistantLauncher launcher() {
        AssistantLauncher::Parts parts;
        parts.effects = effects;
        parts.home = home;
        parts.configHome = home + "/.config";
        parts.pipePath = pipe;
        parts.claudeExtensionPath = extension;
        parts.accessKeys = [this] { return hasRegistry ? &registry : nullptr; };
        parts.endpointKey = [this] { return key; };
        parts.httpURL = url;
        parts.displayHome = home;
        parts.setMode = setMode;
        parts.bridgeEnvironment = bridgeEnvironment;
        return AssistantLauncher(std::move(parts));
    }

    std::filesystem::path inHome(std::string_view relative) const {
        return std::filesystem::path(home) / relative;
    }

    void write(std::string_view relative, std::string_view text, std::filesystem::perms mode = {}) const {
        const std::filesystem::path path = inHome(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        if (mode != std::filesystem::perms{}) {
            std::filesystem::permissions(path, mode);
        }
    }
};

TEST_F(AssistantLauncherTest, PathsExpandUnderHomeAndTheConfigurationFolder) {
    AssistantLauncher::Parts parts;
    parts.home = "/h";
    parts.configHome = "/xdg";
    const AssistantLauncher expanding(std::move(parts));
    EXPECT_EQ(expanding.expandedPath("~"), "/h");
    EXPECT_EQ(expanding.expandedPath("~/.cursor/mcp.json"), "/h/.cursor/mcp.json");
    EXPECT_EQ(expanding.expandedPath("~/.config"), "/xdg");
    EXPECT_EQ(expanding.expandedPath("~/.config/zed/settings.json"), "/xdg/zed/settings.json");
    EXPECT_EQ(expanding.expandedPath("~/.configs/x"), "/h/.configs/x");
    EXPECT_EQ(expanding.expandedPath("~user/x"), "~user/x");
    EXPECT_EQ(expanding.expandedPath("/etc/x"), "/etc/x");
}

TEST_F(AssistantLauncherTest, InstalledByApplicationCommandOrSupportFolder) {
    EXPECT_FALSE(launcher().isInstalled(Assistant::windsurf));
    effects->applications["com.exafunction.windsurfNext"] = "/usr/share/applications/windsurf-next.desktop";
    EXPECT_TRUE(launcher().isInstalled(Assistant::windsurf)) << "the second identifier counts too";

    EXPECT_FALSE(launcher().isInstalled(Assistant::geminiCLI));
    effects->commands.insert("gemini");
    EXPECT_TRUE(launcher().isInstalled(Assistant::geminiCLI));

    EXPECT_FALSE(launcher().isInstalled(Assistant::zed));
    std::filesystem::create_directories(inHome(".config/zed"));
    EXPECT_TRUE(launcher().isInstalled(Assistant::zed)) << "its only trace is its support folder";
}

TEST_F(AssistantLauncherTest, ACommandLineAssistantIsOnThisComputerOnlyWithItsCommand) {
    struct Row {
        Assistant assistant;
        std::string command;
        std::string leftover;
    };
    for (const Row& row : {Row{Assistant::claudeCode, "claude", ".claude.json"},
                           Row{Assistant::cline, "cline", ".cline/settings"},
                           Row{Assistant::geminiCLI, "gemini", ".gemini/settings.json"},
                           Row{Assistant::copilotCLI, "copilot", ".copilot/config.json"}}) {
        // What it wrote in the home folder stays after the command is gone.
        write(row.leftover, "{}");
        EXPECT_FALSE(launcher().isInstalled(row.assistant)) << row.assistant.rawValue();
        effects->commands.insert(row.command);
        EXPECT_TRUE(launcher().isInstalled(row.assistant)) << row.assistant.rawValue();
    }
}

TEST_F(AssistantLauncherTest, CursorWithItsLinkUnansweredGetsItsFileWritten) {
    effects->opens = false;
    const AssistantSetupResult result = launcher().setUp(Assistant::cursor);
    ASSERT_EQ(result.kind(), Case::wroteConfigFile);
    EXPECT_EQ(result.path(), inHome(".cursor/mcp.json").string());
    EXPECT_EQ(result.insteadOf(), "nothing on this computer answered Cursor's install link");
    EXPECT_EQ(result.summary(Assistant::cursor, home),
              "Quorvel is set up in Cursor, in ~/.cursor/mcp.json, because nothing on this computer answered "
              "Cursor's install link.");
    EXPECT_EQ(fileContents(inHome(".cursor/mcp.json")), AssistantSetup::cursorConfig(pipe).snippet + "\n");
    EXPECT_EQ(effects->opened, std::vector<std::string>{AssistantSetup::cursorDeeplink(pipe)});

    effects->opens = true;
    EXPECT_EQ(launcher().setUp(Assistant::cursor),
              AssistantSetupResult::openedURL(AssistantSetup::cursorDeeplink(pipe)));
}

TEST_F(AssistantLauncherTest, ClaudeCodeWithoutItsCommandGetsItsFileAndOneSentenceSayingWhy) {
    const AssistantSetupResult result = launcher().setUp(Assistant::claudeCode);
    ASSERT_EQ(result.kind(), Case::wroteConfigFile);
    EXPECT_EQ(
        result.summary(Assistant::claudeCode, home),
        "Quorvel is set up in Claude Code, in ~/.claude.json, because the claude command is not on this "
        "computer.");
}

TEST_F(AssistantLauncherTest, AnotherSocketIsCarriedInTheEntryAndALinkOrCommandGivesWay) {
    bridgeEnvironment = {{"QUORVEL_SOCKET", "/srv/quorvel/mcp.sock"}, {"XDG_DATA_HOME", "/srv/data"}};
    effects->commands.insert("claude");
    const std::string carried =
        " Its entry carries QUORVEL_SOCKET and XDG_DATA_HOME in \"env\", so its bridge reaches this Quorvel.";
    struct Row {
        Assistant assistant;
        std::string file;
        std::string summary;
    };
    // A link, a command and a file of its own: each ends in the file, said as done, not as a failure.
    for (const Row& row :
         {Row{Assistant::cursor, ".cursor/mcp.json", "Quorvel is set up in Cursor, in ~/.cursor/mcp.json."},
          Row{Assistant::claudeCode, ".claude.json", "Quorvel is set up in Claude Code, in ~/.claude.json."},
          Row{Assistant::lmStudio, ".lmstudio/mcp.json",
              "Quorvel is set up in LM Studio, in ~/.lmstudio/mcp.json."}}) {
        const AssistantSetupResult result = launcher().setUp(row.assistant);
        ASSERT_EQ(result.kind(), Case::wroteConfigFile) << row.assistant.rawValue();
        EXPECT_EQ(result.insteadOf(), std::nullopt) << *result.insteadOf();
        EXPECT_EQ(result.environment(), bridgeEnvironment);
        EXPECT_EQ(result.summary(row.assistant, home), row.summary + carried);
        const JSONText written = JSONText::parse(fileContents(inHome(row.file)));
        const JSONText* env = written.child("mcpServers")->child("quorvel")->child("env");
        ASSERT_NE(env, nullptr) << row.assistant.rawValue();
        EXPECT_EQ(*env->child("QUORVEL_SOCKET")->stringValue(), "/srv/quorvel/mcp.sock");
        EXPECT_EQ(*env->child("XDG_DATA_HOME")->stringValue(), "/srv/data");
    }
    EXPECT_TRUE(effects->opened.empty());
    EXPECT_TRUE(effects->ran.empty());

    // Links without a file of their own give their entry to paste, carrying it too: VS Code's own mcp.json.
    const AssistantSetupResult vsCode = launcher().setUp(Assistant::vsCode);
    ASSERT_EQ(vsCode.kind(), Case::copiedConfiguration) << vsCode.summary(Assistant::vsCode, home);
    EXPECT_EQ(vsCode.insteadOf(), std::nullopt);
    EXPECT_EQ(
        vsCode.summary(Assistant::vsCode, home),
        "The configuration is on your clipboard. It goes in VS Code \u203A MCP: Open User Configuration. "
        "It carries QUORVEL_SOCKET and XDG_DATA_HOME in \"env\", so its bridge reaches this Quorvel.");
    EXPECT_EQ(JSONText::parse(*effects->clipboard),
              JSONText::parse(R"({"servers": {"quorvel": {"type": "stdio", "command": ")" + pipe +
                              R"(", "args": [], "env": {"QUORVEL_SOCKET": "/srv/quorvel/mcp.sock",
                              "XDG_DATA_HOME": "/srv/data"}}}})"));
    ASSERT_EQ(launcher().setUp(Assistant::cherryStudio).kind(), Case::copiedConfiguration);
    EXPECT_NE(effects->clipboard->find("\"QUORVEL_SOCKET\": \"/srv/quorvel/mcp.sock\""), std::string::npos);
    effects->hasClipboard = false;
    const AssistantSetupResult shown = launcher().setUp(Assistant::vsCodeInsiders);
    ASSERT_EQ(shown.kind(), Case::configurationNotCopied);
    EXPECT_NE(shown.configuration().find("\"XDG_DATA_HOME\": \"/srv/data\""), std::string::npos);
    effects->hasClipboard = true;

    // A copied snippet carries it too, and so does a configuration copied on its own.
    ASSERT_EQ(launcher().setUp(Assistant::windsurf).kind(), Case::copiedConfiguration);
    EXPECT_NE(effects->clipboard->find("\"QUORVEL_SOCKET\": \"/srv/quorvel/mcp.sock\""), std::string::npos);
    const AssistantSetupResult copied = launcher().copyConfiguration(Assistant::cursor);
    ASSERT_EQ(copied.kind(), Case::copiedConfiguration);
    EXPECT_EQ(copied.environment(), bridgeEnvironment);
    EXPECT_EQ(*JSONText::parse(*effects->clipboard)
                   .child("mcpServers")
                   ->child("quorvel")
                   ->child("env")
                   ->child("XDG_DATA_HOME")
                   ->stringValue(),
              "/srv/data");
    EXPECT_NE(launcher().genericSnippet().text.find("\"QUORVEL_SOCKET\": \"/srv/quorvel/mcp.sock\""),
              std::string::npos);

    // A format that takes no variables claims none.
    const AssistantSetupResult raycast = launcher().setUp(Assistant::raycast);
    EXPECT_TRUE(raycast.environment().empty());
    EXPECT_EQ(raycast.summary(Assistant::raycast, home),
              "The configuration is on your clipboard. It goes in Raycast \u203A Install MCP Server.");
}

TEST_F(AssistantLauncherTest, TheDefaultSocketLeavesLinksAndCommandsTheirWayAndEntriesWithoutEnv) {
    effects->commands.insert("claude");
    EXPECT_EQ(launcher().setUp(Assistant::cursor).kind(), Case::openedURL);
    EXPECT_EQ(launcher().setUp(Assistant::claudeCode).kind(), Case::ranCommand);
    const AssistantSetupResult copied = launcher().copyConfiguration(Assistant::zed);
    EXPECT_TRUE(copied.environment().empty());
    EXPECT_EQ(copied.summary(Assistant::zed, home),
              "The configuration is on your clipboard. It goes in ~/.config/zed/settings.json.");
    EXPECT_EQ(launcher().copyConfiguration(Assistant::vsCode),
              AssistantSetupResult::failed("Quorvel has no configuration for VS Code"));
}

TEST_F(AssistantLauncherTest, ARefusedFileIsLeftAloneAndTheSnippetCopiedWithEveryReason) {
    write(".claude.json", "[1, 2]\n");
    const AssistantSetupResult result = launcher().setUp(Assistant::claudeCode);
    ASSERT_EQ(result.kind(), Case::copiedConfiguration);
    EXPECT_EQ(result.destination(), "~/.claude.json");
    EXPECT_EQ(result.insteadOf(),
              "the claude command is not on this computer; ~/.claude.json was left alone: the file's "
              "top level is not an object");
    EXPECT_EQ(fileContents(inHome(".claude.json")), "[1, 2]\n");
    EXPECT_EQ(effects->clipboard, AssistantSetup::claudeCodeConfig(pipe).snippet);
    EXPECT_EQ(result.summary(Assistant::claudeCode, home),
              "Claude Code could not be set up here \u2014 the claude command is not on this computer; "
              "~/.claude.json was "
              "left alone: the file's top level is not an object. The configuration is on your clipboard. It "
              "goes in "
              "~/.claude.json.");
}

TEST_F(AssistantLauncherTest, FilesThatCannotBeReadAsTextAreNeverReplaced) {
    struct Row {
        std::string_view name;
        std::function<void()> make;
        std::string reason;
    };
    const Row rows[] = {
        {"not UTF-8", [&] { write(".lmstudio/mcp.json", "{\"a\": \"\xFF\"}"); },
         "~/.lmstudio/mcp.json was left alone: it is not UTF-8 text"},
        {"a folder", [&] { std::filesystem::create_directories(inHome(".lmstudio/mcp.json")); },
         "~/.lmstudio/mcp.json was left alone: it could not be read (Is a directory)"},
        {"broken JSON", [&] { write(".lmstudio/mcp.json", "{\"mcpServers\": {\"a\": "); },
         "~/.lmstudio/mcp.json was left alone: the file is not valid JSON (line 1, column 22: the text ends "
         "before the value is complete)"},
    };
    for (const Row& row : rows) {
        std::filesystem::remove_all(inHome(".lmstudio"));
        row.make();
        const std::string before = std::filesystem::is_regular_file(inHome(".lmstudio/mcp.json"))
                                       ? fileContents(inHome(".lmstudio/mcp.json"))
                                       : "";
        const AssistantSetupResult result = launcher().setUp(Assistant::lmStudio);
        EXPECT_EQ(result.kind(), Case::copiedConfiguration) << row.name;
        EXPECT_EQ(result.insteadOf(), row.reason) << row.name;
        if (std::filesystem::is_regular_file(inHome(".lmstudio/mcp.json"))) {
            EXPECT_EQ(fileContents(inHome(".lmstudio/mcp.json")), before) << row.name;
        }
    }
}

TEST_F(AssistantLauncherTest, ATOMLFileThatDoesNotParseIsLeftByteForByteAndAValidOneIsEdited) {
    struct Row {
        std::string file;
        bool valid;
    };
    const Row rows[] = {
        {"model = \"o3\n", false},
        {"model = \"o3\nmodel = \"o4\"\n", false},
        {"\xEF\xBB\xBF[profiles\r\nx = 1\r\n", false},
        {"[mcp_servers.other]\ncommand = \"x\"\n[mcp_servers.other]\n", false},
        {"model = \"o3\"\n", true},
        {"\xEF\xBB\xBF[profiles.fast]\r\nmodel = 'o4'\r\n", true},
    };
    for (const Row& row : rows) {
        write(".codex/config.toml", row.file);
        const AssistantSetupResult result = launcher().setUp(Assistant::codex);
        const std::string after = fileContents(inHome(".codex/config.toml"));
        if (row.valid) {
            EXPECT_EQ(result.kind(), Case::wroteConfigFile) << row.file;
            EXPECT_TRUE(after.starts_with(row.file)) << row.file;
            EXPECT_NE(after.find("[mcp_servers.quorvel]"), std::string::npos) << row.file;
            continue;
        }
        EXPECT_EQ(after, row.file) << "left byte for byte";
        ASSERT_EQ(result.kind(), Case::copiedConfiguration) << row.file;
        EXPECT_TRUE(result.insteadOf()->starts_with(
            "the codex command is not on this computer; ~/.codex/config.toml was "
            "left alone: the file is not valid TOML (line "))
            << *result.insteadOf();
        EXPECT_TRUE(effects->clipboard) << row.file << ": the snippet copied instead";
    }
}

TEST_F(AssistantLauncherTest, AWrittenFileKeepsItsModeAndItsOtherServers) {
    write(".lmstudio/mcp.json", R"({"mcpServers": {"other": {"command": "x"}}})",
          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
              std::filesystem::perms::group_read);
    const AssistantSetupResult result = launcher().setUp(Assistant::lmStudio);
    ASSERT_EQ(result, AssistantSetupResult::wroteConfigFile(inHome(".lmstudio/mcp.json").string()));
    EXPECT_EQ(modeOf(inHome(".lmstudio/mcp.json")), 0640u);
    EXPECT_NE(fileContents(inHome(".lmstudio/mcp.json")).find("\"other\""), std::string::npos);
}

TEST_F(AssistantLauncherTest, CommandOutcomesBecomeReasons) {
    struct Row {
        std::optional<AssistantCommandOutcome> outcome; // nothing: no such command
        std::string reason;
    };
    const Row rows[] = {
        {std::nullopt, "the codex command is not on this computer"},
        {AssistantCommandOutcome::couldNotRun(), "the codex command could not be run"},
        {AssistantCommandOutcome::failed(1, ""), "codex said: exit 1"},
        {AssistantCommandOutcome::failed(2, "already configured"), "codex said: already configured"},
        {AssistantCommandOutcome::timedOut(std::chrono::seconds(30)),
         "the codex command did not finish within 30 seconds"},
        {AssistantCommandOutcome::timedOut(std::chrono::milliseconds(200)),
         "the codex command did not finish within 200 ms"},
    };
    for (const Row& row : rows) {
        effects->commands.clear();
        if (row.outcome) {
            effects->commands.insert("codex");
            effects->outcomes["codex"] = *row.outcome;
        }
        std::filesystem::remove_all(inHome(".codex"));
        const AssistantSetupResult result = launcher().setUp(Assistant::codex);
        EXPECT_EQ(result,
                  AssistantSetupResult::wroteConfigFile(inHome(".codex/config.toml").string(), row.reason));
    }
    effects->outcomes.clear();
    EXPECT_EQ(launcher().setUp(Assistant::codex),
              AssistantSetupResult::ranCommand(AssistantSetup::codexCommand(pipe)));
}

TEST_F(AssistantLauncherTest, ClaudeDesktopNeedsTheExtensionPackage) {
    EXPECT_EQ(launcher().setUp(Assistant::claudeDesktop),
              AssistantSetupResult::failed("this build of Quorvel carries no Quorvel.mcpb"));
    extension = "/opt/quorvel/share/quorvel/Quorvel.mcpb";
    EXPECT_EQ(launcher().setUp(Assistant::claudeDesktop), AssistantSetupResult::openedClaudeExtension());
    EXPECT_EQ(effects->opened.back(), *extension);
    effects->opens = false;
    const AssistantSetupResult refused = launcher().setUp(Assistant::claudeDesktop);
    EXPECT_EQ(refused, AssistantSetupResult::failed("Quorvel.mcpb would not open"));
    EXPECT_EQ(refused.summary(Assistant::claudeDesktop, home),
              "Claude Desktop could not be set up: Quorvel.mcpb would not open.");
}

TEST_F(AssistantLauncherTest, WithoutAClipboardTheConfigurationIsHandedBackToShow) {
    effects->hasClipboard = false;
    const AssistantSetupResult result = launcher().setUp(Assistant::raycast);
    ASSERT_EQ(result.kind(), Case::configurationNotCopied);
    EXPECT_EQ(result.configuration(), AssistantSetup::copySnippet(Assistant::raycast, pipe).text);
    EXPECT_EQ(
        result.summary(Assistant::raycast, home),
        "There is no clipboard to put the configuration on, so here it is to copy. It goes in Raycast \u203A "
        "Install MCP Server.");
    EXPECT_EQ(effects->clipboard, std::nullopt);

    effects->hasClipboard = true;
    EXPECT_EQ(launcher().setUp(Assistant::raycast),
              AssistantSetupResult::copiedConfiguration("Raycast \u203A Install MCP Server"));
}

TEST_F(AssistantLauncherTest, SnippetIsTheAssistantsOwnElseItsFileEntry) {
    EXPECT_EQ(launcher().snippet(Assistant::raycast), AssistantSetup::copySnippet(Assistant::raycast, pipe));
    EXPECT_EQ(
        launcher().snippet(Assistant::claudeCode),
        (CopySnippet{"~/.claude.json", SetupFormat::json, AssistantSetup::claudeCodeConfig(pipe).snippet}));
    EXPECT_EQ(launcher().snippet(Assistant::vsCode), std::nullopt);
    EXPECT_EQ(launcher().snippet(Assistant::claudeDesktop), std::nullopt);
}

TEST_F(AssistantLauncherTest, OpenStartsTheFirstApplicationThatStarts) {
    EXPECT_FALSE(AssistantLauncher::open(Assistant::claudeCode, *effects));
    EXPECT_FALSE(AssistantLauncher::open(Assistant::jetBrains, *effects));
    effects->applications["com.jetbrains.pycharm"] = "/apps/pycharm.desktop";
    EXPECT_TRUE(AssistantLauncher::open(Assistant::jetBrains, *effects));
    EXPECT_EQ(effects->launched, std::vector<std::string>{"/apps/pycharm.desktop"});
    effects->launches = false;
    EXPECT_FALSE(AssistantLauncher::open(Assistant::jetBrains, *effects));
}

TEST_F(AssistantLauncherTest, HTTPSetupIsRefusedWithoutItsPieces) {
    EXPECT_EQ(launcher().setUpOverHTTP(Assistant::boltAI),
              AssistantHTTPSetupResult::refused(
                  "BoltAI has no documented way to reach a server over HTTP on this computer"));
    hasRegistry = false;
    EXPECT_EQ(launcher().setUpOverHTTP(Assistant::cursor),
              AssistantHTTPSetupResult::refused("this build of Quorvel has no local address"));
    hasRegistry = true;
    key.reset();
    const AssistantHTTPSetupResult noToken = launcher().setUpOverHTTP(Assistant::cursor);
    EXPECT_EQ(noToken, AssistantHTTPSetupResult::refused(std::string(ConnectionsPane::noTokenToWriteReason)));
    EXPECT_EQ(noToken.summary(Assistant::cursor, home),
              "Cursor could not be connected over HTTP: Quorvel has no token for this address yet. Choose "
              "Token under "
              "Who gets in and try again.");
    EXPECT_TRUE(registry.connections().empty());
}

TEST_F(AssistantLauncherTest, HTTPSetupRecordsAConnectionAndWritesAPrivateFile) {
    write(".cursor/mcp.json", R"({"mcpServers": {"other": {"command": "x"}}})",
          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
              std::filesystem::perms::others_read);
    const AssistantHTTPSetupResult result = launcher().setUpOverHTTP(Assistant::cursor);
    ASSERT_TRUE(result.isAdded());
    const AddedConnection& added = *result.addedConnection();
    EXPECT_EQ(added.result, AssistantSetupResult::wroteConfigFile(inHome(".cursor/mcp.json").string()));
    EXPECT_EQ(added.showOnce, std::nullopt);
    EXPECT_EQ(added.connection.name, ConnectionName::assistant(Assistant::cursor));
    EXPECT_EQ(added.connection.credential, CredentialKind::endpointToken);
    EXPECT_EQ(added.connection.credentialHash, key->hash());
    EXPECT_EQ(registry.connections(), std::vector<HTTPConnection>{added.connection});
    EXPECT_EQ(modeOf(inHome(".cursor/mcp.json")), 0600u) << "it holds the token";
    EXPECT_NE(fileContents(inHome(".cursor/mcp.json")).find("Bearer quorvel_SECRETKEYTEXT"),
              std::string::npos);
    EXPECT_EQ(result.summary(Assistant::cursor, home), "Quorvel is set up in Cursor, in ~/.cursor/mcp.json.");
}

TEST_F(AssistantLauncherTest, AFileThatCannotBeMadePrivateIsNotWrittenOverHTTP) {
    write(".cursor/mcp.json", "{}", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    setMode = [](int, mode_t) {
        errno = EPERM;
        return -1;
    };
    const AssistantHTTPSetupResult result = launcher().setUpOverHTTP(Assistant::cursor);
    ASSERT_TRUE(result.isAdded());
    const AddedConnection& added = *result.addedConnection();
    EXPECT_EQ(added.result,
              AssistantSetupResult::copiedConfiguration(
                  "~/.cursor/mcp.json",
                  "~/.cursor/mcp.json was not written: it could not be made readable by you alone"));
    EXPECT_EQ(fileContents(inHome(".cursor/mcp.json")), "{}");
    ASSERT_TRUE(added.showOnce);
    EXPECT_EQ(added.showOnce->text, AssistantSetup::cursorHTTPConfig(url, key).snippet);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(inHome(".cursor")), {}), 1)
        << "no new file left";
}

TEST_F(AssistantLauncherTest, HTTPCommandsShowTheKeyMasked) {
    effects->commands.insert("claude");
    const AssistantHTTPSetupResult ran = launcher().setUpOverHTTP(Assistant::claudeCode);
    ASSERT_TRUE(ran.isAdded());
    const std::vector<std::string> shown = ran.addedConnection()->result.command();
    EXPECT_EQ(shown.back(), "Authorization: Bearer <the access key>");
    EXPECT_EQ(effects->ran.back().back(), "Authorization: Bearer quorvel_SECRETKEYTEXT")
        << "run with the real key";

    effects->outcomes["claude"] =
        AssistantCommandOutcome::failed(1, "rejected header Authorization: Bearer quorvel_SECRETKEYTEXT");
    const AssistantHTTPSetupResult failed = launcher().setUpOverHTTP(Assistant::claudeCode);
    ASSERT_TRUE(failed.isAdded());
    EXPECT_EQ(failed.addedConnection()->result,
              AssistantSetupResult::wroteConfigFile(
                  inHome(".claude.json").string(),
                  "claude said: rejected header Authorization: Bearer <the access key>"));
    EXPECT_EQ(modeOf(inHome(".claude.json")), 0600u);
}

TEST_F(AssistantLauncherTest, HTTPSnippetsAreShownOnce) {
    const AssistantHTTPSetupResult result = launcher().setUpOverHTTP(Assistant::vsCode);
    ASSERT_TRUE(result.isAdded());
    const CopySnippet expected = AssistantSetup::httpCopySnippet(Assistant::vsCode, url, key);
    EXPECT_EQ(result.addedConnection()->result,
              AssistantSetupResult::copiedConfiguration(expected.destination));
    EXPECT_EQ(result.addedConnection()->showOnce, expected);
    EXPECT_EQ(effects->clipboard, expected.text);
}

TEST_F(AssistantLauncherTest, AnUnsavedConnectionRefusesTheSetup) {
    // Whoever runs the test (root included), a folder where the file should be cannot be replaced.
    std::filesystem::create_directory(folder.path() / "app/http-connections.json");
    const AssistantHTTPSetupResult result = launcher().setUpOverHTTP(Assistant::cursor);
    ASSERT_FALSE(result.isAdded());
    EXPECT_TRUE(result.refusalReason().starts_with("the connection could not be saved ("))
        << result.refusalReason();
    EXPECT_FALSE(std::filesystem::exists(inHome(".cursor/mcp.json")));
}

TEST_F(AssistantLauncherTest, RewriteReachesEveryEndpointTokenAssistant) {
    const AccessKey old{"quorvel_OLD"};
    registry.record(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken, old);
    registry.record(ConnectionName::other("Script"), CredentialKind::endpointToken, old);
    registry.record(ConnectionName::assistant(Assistant::zed), CredentialKind::oauthToken, AccessKey::mint());
    registry.record(ConnectionName::assistant(Assistant::geminiCLI), CredentialKind::endpointToken, old);
    registry.record(ConnectionName::assistant(Assistant::vsCode), CredentialKind::endpointToken, old);
    std::filesystem::create_directories(inHome(".gemini/settings.json")); // cannot be replaced
    write(".cursor/mcp.json", AssistantSetup::cursorHTTPConfig(url, old).snippet);

    const AssistantLauncher::RewriteOutcome outcome = launcher().rewriteHTTPConfigurations();
    EXPECT_EQ(outcome.rewritten, std::vector<Assistant>{Assistant::cursor});
    EXPECT_EQ(outcome.failed, (std::vector<Assistant>{Assistant::geminiCLI, Assistant::vsCode}))
        << "no file to write VS Code's configuration into";
    EXPECT_EQ(fileContents(inHome(".cursor/mcp.json")),
              AssistantSetup::cursorHTTPConfig(url, key).snippet + "\n");
    EXPECT_EQ(modeOf(inHome(".cursor/mcp.json")), 0600u);
    EXPECT_EQ(effects->clipboard, std::nullopt) << "rewriting is silent";
}

TEST_F(AssistantLauncherTest, RewriteWithoutATokenRewritesAndMissesNobodyAndTouchesNothing) {
    registry.record(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken,
                    AccessKey{"k"});
    registry.record(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken,
                    AccessKey{"k"});
    key.reset();
    EXPECT_EQ(launcher().rewriteHTTPConfigurations(), AssistantLauncher::RewriteOutcome{})
        << "the endpoint asks for approval: nothing to write, nothing missed";
    EXPECT_FALSE(std::filesystem::exists(inHome(".cursor")));
    hasRegistry = false;
    EXPECT_EQ(launcher().rewriteHTTPConfigurations(), AssistantLauncher::RewriteOutcome{});
}

// While the door is not open neither the address nor the token is written anywhere: a setup is refused
// with the door's reason and records nothing, and a renewal misses every assistant on the address and says
// why, leaving their files as they were.
TEST_F(AssistantLauncherTest, NothingIsWrittenWhileTheDoorIsNotOpen) {
    const std::string closed = "the local address is not open";
    const std::string working = AssistantSetup::cursorHTTPConfig(url, AccessKey{"quorvel_OLD"}).snippet;
    write(".cursor/mcp.json", working);
    registry.record(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken,
                    AccessKey{"quorvel_OLD"});
    const AssistantLauncher shut = launcher().withDoor([&] { return std::optional(closed); }, {});

    const AssistantHTTPSetupResult setUp = shut.setUpOverHTTP(Assistant::cline);
    EXPECT_EQ(setUp, AssistantHTTPSetupResult::refused(closed));
    const AssistantSetupResult bare = shut.setUpAddress(Assistant::cline);
    EXPECT_EQ(bare.kind(), AssistantSetupResult::Case::failed);
    EXPECT_EQ(bare.reason(), closed);
    EXPECT_EQ(registry.connections().size(), 1u);

    const AssistantLauncher::RewriteOutcome outcome = shut.rewriteHTTPConfigurations();
    EXPECT_TRUE(outcome.rewritten.empty());
    EXPECT_EQ(outcome.failed, std::vector<Assistant>{Assistant::cursor});
    EXPECT_EQ(outcome.doorClosed, closed);
    EXPECT_EQ(fileContents(inHome(".cursor/mcp.json")), working);
    EXPECT_EQ(effects->clipboard, std::nullopt);
}

// The renewal writes to the assistants whose way is the address, whether or not a connection names them,
// and to none on the bridge.
TEST_F(AssistantLauncherTest, RewriteFollowsTheRoads) {
    registry.record(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken,
                    AccessKey{"quorvel_OLD"});
    registry.record(ConnectionName::assistant(Assistant::kiro), CredentialKind::endpointToken,
                    AccessKey{"quorvel_OLD"});
    const std::set<Assistant::Case> onAddress{Assistant::kiro, Assistant::cline};
    const AssistantLauncher ways =
        launcher().withDoor([] { return std::optional<std::string>(); },
                            [&](Assistant assistant) { return onAddress.contains(assistant.value()); });
    const AssistantLauncher::RewriteOutcome outcome = ways.rewriteHTTPConfigurations();
    EXPECT_EQ(outcome.rewritten, (std::vector<Assistant>{Assistant::kiro, Assistant::cline}));
    EXPECT_EQ(outcome.doorClosed, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(inHome(".cursor"))) << "Cursor is on the bridge";
}

// The bare address, for approval and open mode: written as the page shows it, with no token and no
// connection recorded.
TEST_F(AssistantLauncherTest, TheBareAddressCarriesNoTokenAndRecordsNothing) {
    const AssistantSetupResult result = launcher().setUpAddress(Assistant::cursor);
    ASSERT_EQ(result.kind(), AssistantSetupResult::Case::wroteConfigFile) << result.reason();
    EXPECT_EQ(fileContents(inHome(".cursor/mcp.json")),
              AssistantSetup::cursorHTTPConfig(url, std::nullopt).snippet + "\n");
    EXPECT_TRUE(registry.connections().empty());
    EXPECT_EQ(launcher().setUpAddress(Assistant::claudeDesktop).kind(), AssistantSetupResult::Case::failed);
    hasRegistry = false;
    EXPECT_EQ(launcher().setUpAddress(Assistant::cursor).reason(),
              "this build of Quorvel has no local address");
}

TEST_F(AssistantLauncherTest, RewriteRunsTheAssistantsCommandFirst) {
    registry.record(ConnectionName::assistant(Assistant::claudeCode), CredentialKind::endpointToken,
                    AccessKey{"k"});
    effects->commands.insert("claude");
    EXPECT_EQ(launcher().rewriteHTTPConfigurations().rewritten,
              std::vector<Assistant>{Assistant::claudeCode});
    EXPECT_FALSE(std::filesystem::exists(inHome(".claude.json"))) << "the command did it";
    effects->outcomes["claude"] = AssistantCommandOutcome::failed(1, "");
    EXPECT_EQ(launcher().rewriteHTTPConfigurations().rewritten,
              std::vector<Assistant>{Assistant::claudeCode});
    EXPECT_TRUE(std::filesystem::exists(inHome(".claude.json"))) << "the file when the command fails";
}

TEST(DefaultsAssistantRecord, KeepsTheMarkUnderTheAssistantsKey) {
    auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    DefaultsAssistantRecord record(defaults);
    EXPECT_EQ(record.mark(Assistant::zed), std::nullopt);
    record.record(AssistantSetupMark::copied, Assistant::zed);
    EXPECT_EQ(defaults->stringForKey("assistant.setUp.zed"), "copied");
    record.record(AssistantSetupMark::setUp, Assistant::zed);
    EXPECT_EQ(record.mark(Assistant::zed), AssistantSetupMark::setUp);
    defaults->setString("assistant.setUp.cursor", "Set-Up");
    EXPECT_EQ(record.mark(Assistant::cursor), std::nullopt);
}

// One way an assistant: the one stored; else, for settings kept before ways were recorded, the address
// when a connection Quorvel set up names the assistant (not an OAuth one), else the bridge.
TEST(DefaultsAssistantRecord, KeepsTheRoadAndReadsOlderSettingsFromTheConnections) {
    using Way = ConnectionsPane::Way;
    const auto row = [](Assistant assistant, CredentialKind kind) {
        HTTPConnection connection = HTTPConnection::unkeyed(Instant{});
        connection.name = ConnectionName::assistant(assistant);
        connection.credential = kind;
        return connection;
    };
    const std::vector<HTTPConnection> rows{row(Assistant::cursor, CredentialKind::endpointToken),
                                           row(Assistant::kiro, CredentialKind::accessKey),
                                           row(Assistant::zed, CredentialKind::oauthToken)};
    const struct {
        Assistant assistant;
        std::optional<std::string> stored;
        Way way;
    } cases[] = {
        {Assistant::cursor, std::nullopt, Way::local}, {Assistant::kiro, std::nullopt, Way::local},
        {Assistant::zed, std::nullopt, Way::direct},   {Assistant::cline, std::nullopt, Way::direct},
        {Assistant::cursor, "direct", Way::direct},    {Assistant::cline, "local", Way::local},
        {Assistant::cursor, "Local", Way::direct},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.assistant.rawValue()) + " " + c.stored.value_or("none"));
        auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
        if (c.stored) {
            defaults->setString("assistant.road." + std::string(c.assistant.rawValue()), *c.stored);
        }
        EXPECT_EQ(DefaultsAssistantRecord(defaults).way(c.assistant, rows), c.way);
    }
    auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    DefaultsAssistantRecord(defaults).setWay(Assistant::cursor, Way::direct);
    EXPECT_EQ(defaults->stringForKey("assistant.road.cursor"), "direct");
}

} // namespace
} // namespace quorvel
