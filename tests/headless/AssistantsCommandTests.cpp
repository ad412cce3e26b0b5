// `Quorvel assistants ...` end to end: the real program in a fake run, its assistant home a private folder,
// its JSON on standard output, its errors on standard error, its exit status, and the files it writes.

#include "Platform/Process/ProcessRunner.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace quorvel::headless {
namespace {

using json = nlohmann::json;

// Each test gets its own folder and variables and runs the built program to its end, once or
// several times. Files under the folder last from run to run within a test, which is how the tests
// check a second set-up or compare written with printed text.
class AssistantsCommandTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    // Members are initialized in the order they are declared: this needs `folder` above it, and
    // `variables` below needs both.
    const std::string assistantHome = folder.file("assistant");
    // The data and settings folders are the home's default ones, so entries need no "env".
    std::map<std::string, std::string> variables{{"HOME", folder.file("home")},
                                                 {"XDG_CONFIG_HOME", folder.file("home/.config")},
                                                 {"XDG_DATA_HOME", folder.file("home/.local/share")},
                                                 {"PATH", "/usr/bin:/bin"},
                                                 {"QUORVEL_ADAPTERS", "fake"},
                                                 {"QUORVEL_ASSISTANT_HOME", assistantHome}};

    void SetUp() override { std::filesystem::create_directories(assistantHome); }

    // The variables are read afresh at each call, so a test changes or erases one before the run
    // it should affect, and the change holds for every later run of that test.
    platform::ProcessResult run(std::vector<std::string> arguments) const {
        platform::ProcessRequest request;
        request.executable = QUORVEL_APP_PATH;
        request.arguments = std::move(arguments);
        std::vector<std::string> environment;
        for (const auto& [name, value] : variables) {
            environment.push_back(name + "=" + value);
        }
        request.environment = environment;
        request.timeout = std::chrono::seconds(60);
        return platform::ProcessRunner::run(request);
    }

    // A file that cannot be opened reads as an empty string. json::parse then throws on it, so a
    // file that was not written fails the test.
    std::string read(const std::string& relative) const {
        std::ifstream stream(assistantHome + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
};

TEST_F(AssistantsCommandTest, ListsEveryAssistantInCatalogueOrder) {
    // An empty settings folder is enough for Zed to count as installed; no settings file is
    // needed.
    std::filesystem::create_directories(assistantHome + "/.config/zed");
    const platform::ProcessResult result = run({"assistants", "list"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const json list = json::parse(result.standardOutput);
    // This must stop the test when it fails, because indexing a constant JSON array past its end,
    // as with entry 23 below, is undefined.
    ASSERT_EQ(list.size(), 24u);
    EXPECT_EQ(list[0], (json{{"id", "claude-desktop"},
                             {"displayName", "Claude Desktop"},
                             {"installed", false},
                             {"setupMethod", "claudeExtension"},
                             {"restart", "required"}}));
    EXPECT_EQ(list[23]["id"], "msty-studio");
    for (const json& assistant : list) {
        // Both sides are booleans: for "zed" the entry must say true, for the other 23 it must say
        // false.
        EXPECT_EQ(assistant["installed"], assistant["id"] == "zed")
            << assistant["id"] << ": only zed leaves a trace";
    }
    // Checked on the raw text because parsing drops the layout: the last object and the list each
    // close on a line end, with a newline after the bracket.
    EXPECT_TRUE(result.standardOutput.ends_with("}\n]\n"));
}

TEST_F(AssistantsCommandTest, SettingUpCursorRecordsItsLink) {
    const platform::ProcessResult result = run({"assistants", "set-up", "cursor"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const json object = json::parse(result.standardOutput);
    EXPECT_EQ(object["outcome"], "opened-url");
    // The conversion to a string throws when "url" holds another type, which fails the test here.
    const std::string link = object["url"];
    EXPECT_TRUE(link.starts_with("cursor://anysphere.cursor-deeplink/mcp/install?name=quorvel&config="))
        << link;
    EXPECT_EQ(object["opened"], json::array({link}));
    // A fake run opens nothing, and says so.
    EXPECT_EQ(object["summary"],
              "This demo run opens nothing: the link that would ask Cursor to confirm is under \"opened\".");
    EXPECT_FALSE(object.contains("clipboard"));
}

// With a socket of its own, an entry needs an "env". Cursor then gets a written file instead of
// the link of the test above, Codex a TOML table, and VS Code a text on the clipboard. All three
// must carry the same path.
TEST_F(AssistantsCommandTest, AnotherSocketIsCarriedInTheWrittenEntry) {
    variables["QUORVEL_SOCKET"] = folder.file("elsewhere/mcp.sock");
    const json env{{"QUORVEL_SOCKET", folder.file("elsewhere/mcp.sock")}};
    const platform::ProcessResult cursor = run({"assistants", "set-up", "cursor"});
    ASSERT_EQ(cursor.exitStatus, 0) << cursor.standardError;
    const json object = json::parse(cursor.standardOutput);
    EXPECT_EQ(object["outcome"], "wrote-config-file");
    EXPECT_FALSE(object.contains("insteadOf")) << object.dump();
    // value() gives null when "env" is absent, so the comparison fails in the ordinary way;
    // indexing a constant object by a missing key is undefined.
    EXPECT_EQ(object.value("env", json()), env);
    EXPECT_EQ(object["summary"], "Quorvel is set up in Cursor, in " + assistantHome +
                                     "/.cursor/mcp.json. Its entry carries QUORVEL_SOCKET in \"env\", so its "
                                     "bridge reaches this Quorvel.");
    EXPECT_EQ(object["opened"], json::array());
    const json written = json::parse(read(".cursor/mcp.json"));
    EXPECT_EQ(written["mcpServers"]["quorvel"]["env"], env);

    const platform::ProcessResult codex = run({"assistants", "set-up", "codex"});
    ASSERT_EQ(codex.exitStatus, 0) << codex.standardError;
    // The TOML is searched as text. The table's header and its first key are one search string, so
    // the socket must stand directly under the header.
    EXPECT_NE(read(".codex/config.toml")
                  .find("[mcp_servers.quorvel.env]\nQUORVEL_SOCKET = \"" + folder.file("elsewhere/mcp.sock") +
                        "\""),
              std::string::npos)
        << read(".codex/config.toml");

    // VS Code's link cannot carry it: its own mcp.json entry goes on the clipboard.
    const platform::ProcessResult vsCode = run({"assistants", "set-up", "vscode"});
    ASSERT_EQ(vsCode.exitStatus, 0) << vsCode.standardOutput;
    // Unlike the two written files, this result exists just on standard output, so everything
    // about it is read from there.
    const json copied = json::parse(vsCode.standardOutput);
    EXPECT_EQ(copied["outcome"], "copied-configuration");
    EXPECT_FALSE(copied.contains("reason")) << copied.dump();
    // The clipboard is a JSON text inside a JSON string, hence the second parse. The command comes
    // from the file written for Cursor, so both assistants must be pointed at the same bridge, and
    // key order and spacing play no part.
    EXPECT_EQ(json::parse(copied["clipboard"].get<std::string>()),
              (json{{"servers",
                     {{"quorvel",
                       {{"type", "stdio"},
                        {"command", written["mcpServers"]["quorvel"]["command"]},
                        {"args", json::array()},
                        {"env", env}}}}}}));
}

// Moves the data and settings folders away from their defaults so that entries need an "env", then
// checks it in the reported "env", in the printed text of four assistants and in the file set-up
// writes.
TEST_F(AssistantsCommandTest, ThePrintedConfigurationIsTheOneSetUpWrites) {
    // No socket is set in this test, yet one is expected: it follows the data folder, so "data"
    // leads to "data/Quorvel/mcp.sock".
    variables["XDG_DATA_HOME"] = folder.file("data");
    variables["XDG_CONFIG_HOME"] = folder.file("config");
    variables["QUORVEL_GRANTS_FILE"] = folder.write("grants.json", R"(["messages"])");
    // The settings folder holds the defaults file, and with it the Messages database the entry's Quorvel
    // reads.
    const json env{{"QUORVEL_SOCKET", folder.file("data/Quorvel/mcp.sock")},
                   {"XDG_DATA_HOME", folder.file("data")},
                   {"XDG_CONFIG_HOME", folder.file("config")},
                   {"QUORVEL_GRANTS_FILE", folder.file("grants.json")}};
    struct Row {
        std::string id;
        /// Where the entry sits in the printed text.
        std::vector<std::string> entry;
    };
    // The same entry sits under a different top-level key for each assistant, so every row brings
    // its own path to it.
    for (const Row& row : {Row{"zed", {"context_servers", "quorvel"}},
                           Row{"cursor", {"mcpServers", "quorvel"}}, Row{"vscode", {"servers", "quorvel"}}}) {
        const platform::ProcessResult result = run({"assistants", "configuration", row.id});
        ASSERT_EQ(result.exitStatus, 0) << row.id << ": " << result.standardOutput << result.standardError;
        const json object = json::parse(result.standardOutput);
        EXPECT_EQ(object.value("env", json()), env) << row.id;
        json entry = json::parse(object["text"].get<std::string>());
        // For Zed this goes to "context_servers", then to "quorvel". The child is copied before it
        // replaces its parent. A missing key gives null in this non-constant value, so a wrong
        // path ends as a failed comparison of "env".
        for (const std::string& key : row.entry) {
            entry = entry[key];
        }
        EXPECT_EQ(entry["env"], env) << row.id;
    }

    const platform::ProcessResult codex = run({"assistants", "configuration", "codex"});
    ASSERT_EQ(codex.exitStatus, 0) << codex.standardError;
    const std::string text = json::parse(codex.standardOutput)["text"];
    // A single search string fixes the order of the four variables as well as their values, which
    // the JSON comparisons above cannot do.
    EXPECT_NE(text.find("[mcp_servers.quorvel.env]\nQUORVEL_SOCKET = \"" +
                        folder.file("data/Quorvel/mcp.sock") + "\"\nXDG_DATA_HOME = \"" +
                        folder.file("data") + "\"\nXDG_CONFIG_HOME = \"" + folder.file("config") +
                        "\"\nQUORVEL_GRANTS_FILE = \"" + folder.file("grants.json") + "\""),
              std::string::npos)
        << text;

    // What set-up writes is what was printed.
    ASSERT_EQ(run({"assistants", "set-up", "cursor"}).exitStatus, 0);
    // The assistant home had no Cursor file before, so the written file holds nothing but
    // Quorvel's entry and can be compared whole with the printed text.
    const platform::ProcessResult printed = run({"assistants", "configuration", "cursor"});
    EXPECT_EQ(json::parse(read(".cursor/mcp.json")),
              json::parse(json::parse(printed.standardOutput)["text"].get<std::string>()));
}

// Covers the fallback for a missing claude command: the file is written directly and "insteadOf"
// gives the reason. The test then sets up a second time over a file with other content.
TEST_F(AssistantsCommandTest, SettingUpClaudeCodeWritesItsFileUnderTheAssistantHome) {
    const platform::ProcessResult result = run({"assistants", "set-up", "claude-code"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const json object = json::parse(result.standardOutput);
    EXPECT_EQ(object["outcome"], "wrote-config-file");
    EXPECT_EQ(object["path"], assistantHome + "/.claude.json");
    EXPECT_EQ(object["insteadOf"], "the claude command is not on this computer");
    EXPECT_EQ(object["opened"], json::array());
    const json written = json::parse(read(".claude.json"));
    const std::string command = written["mcpServers"]["quorvel"]["command"];
    EXPECT_TRUE(command.ends_with("/quorvel-mcp")) << command;
    // Comparing folders instead of a full path shows that the entry names the bridge next to the
    // tested program, wherever the build puts it.
    EXPECT_EQ(std::filesystem::path(command).parent_path(),
              std::filesystem::path(QUORVEL_APP_PATH).parent_path())
        << "the bridge beside the program";
    struct stat info {};
    ASSERT_EQ(::stat((assistantHome + "/.claude.json").c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions and special bits,
    // so 0600 means that the owner alone can read and write.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A second run replaces the entry and keeps what the user added.
    const json edited = {{"theme", "dark"},
                         {"mcpServers", {{"mine", {{"command", "/bin/mine"}}}, {"quorvel", 1}}}};
    // The number 1 in place of the "quorvel" object shows that the old entry is replaced whatever
    // its type, while "theme" and "mine" must survive. The temporary stream closes at the end of
    // the statement, so the text is on disk before the next run.
    std::ofstream(assistantHome + "/.claude.json") << edited.dump();
    ASSERT_EQ(run({"assistants", "set-up", "claude-code"}).exitStatus, 0);
    const json again = json::parse(read(".claude.json"));
    EXPECT_EQ(again["theme"], "dark");
    EXPECT_EQ(again["mcpServers"]["mine"]["command"], "/bin/mine");
    EXPECT_EQ(again["mcpServers"]["quorvel"]["command"], command);
}

TEST_F(AssistantsCommandTest, SettingUpACopyAssistantRecordsTheClipboard) {
    const platform::ProcessResult result = run({"assistants", "set-up", "zed"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const json object = json::parse(result.standardOutput);
    EXPECT_EQ(object["outcome"], "copied-configuration");
    EXPECT_EQ(object["destination"], "~/.config/zed/settings.json");
    // The clipboard text must itself be valid JSON with Zed's own top-level key, not the
    // "mcpServers" key that Cursor uses.
    EXPECT_TRUE(json::parse(object["clipboard"].get<std::string>()).contains("context_servers"));
    // A fake run puts nothing on the clipboard, and says so.
    EXPECT_EQ(object["summary"],
              "This demo run copies nothing: the configuration it would put on your clipboard "
              "is under \"clipboard\". It goes in ~/.config/zed/settings.json.");
    EXPECT_FALSE(std::filesystem::exists(assistantHome + "/.config/zed/settings.json"))
        << "copied, not written";
}

// Shows the two ends of the command: an assistant whose configuration is a list of fields to fill
// in, not JSON, and one that has no configuration at all.
TEST_F(AssistantsCommandTest, Configurations) {
    const platform::ProcessResult raycast = run({"assistants", "configuration", "raycast"});
    ASSERT_EQ(raycast.exitStatus, 0) << raycast.standardError;
    const json object = json::parse(raycast.standardOutput);
    EXPECT_EQ(object["outcome"], "copied-configuration");
    EXPECT_EQ(object["destination"], "Raycast \u203A Install MCP Server");
    EXPECT_EQ(object["format"], "fields");
    EXPECT_TRUE(
        object["text"].get<std::string>().starts_with("Name: Quorvel\nTransport: Standard Input/Output\n"));
    EXPECT_FALSE(object.contains("opened"));
    // The printed text and the clipboard text must be equal, while the summary must not claim that
    // anything was copied.
    EXPECT_EQ(object.value("clipboard", json()), object["text"]) << "what it would have copied";
    EXPECT_EQ(object["summary"].get<std::string>().find("is on your clipboard"), std::string::npos)
        << object["summary"];

    const platform::ProcessResult claude = run({"assistants", "configuration", "claude-desktop"});
    // A known assistant without a configuration still answers in JSON on standard output, though
    // with status 1. Mistakes in the arguments go to standard error instead.
    EXPECT_EQ(claude.exitStatus, 1);
    const json failed = json::parse(claude.standardOutput);
    EXPECT_EQ(failed["outcome"], "failed");
    EXPECT_EQ(failed["reason"], "Quorvel has no configuration for Claude Desktop");
    EXPECT_FALSE(failed.contains("text"));
}

// Mistakes in the arguments leave standard output empty, so a caller that parses it never meets an
// error sentence there.
TEST_F(AssistantsCommandTest, MistakesEndWithStatusOneAndASentence) {
    struct Row {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::string usage =
        "assistants: usage: assistants list | assistants set-up <id> | assistants configuration <id>\n";
    // The texts are compared whole. In the fourth row the unknown word "remove" is the one thing
    // reported, although an id follows it.
    const Row rows[] = {
        {{"assistants"}, usage},
        {{"assistants", "set-up"}, usage},
        {{"assistants", "lsit"},
         "assistants: unknown command \"lsit\"; the commands are list, set-up and configuration\n" + usage},
        {{"assistants", "remove", "zed"},
         "assistants: unknown command \"remove\"; the commands are list, set-up and configuration\n" + usage},
        {{"assistants", "list", "extra"}, "assistants: unexpected argument \"extra\"\n" + usage},
    };
    for (const Row& row : rows) {
        const platform::ProcessResult result = run(row.arguments);
        EXPECT_EQ(result.exitStatus, 1) << row.error;
        EXPECT_EQ(result.standardError, row.error);
        EXPECT_EQ(result.standardOutput, "");
    }

    // Ids are matched with their case: "cursor" works in the tests above, "Cursor" does not. Just
    // the start is compared, as the list of ids follows.
    const platform::ProcessResult unknown = run({"assistants", "set-up", "Cursor"});
    EXPECT_EQ(unknown.exitStatus, 1);
    EXPECT_TRUE(unknown.standardError.starts_with("assistants: no such assistant: Cursor (the ids are "
                                                  "claude-desktop, "))
        << unknown.standardError;

    const platform::ProcessResult help = run({"assistants", "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.standardOutput.starts_with(
        "Usage: Quorvel assistants list | set-up <id> | configuration <id>\n"))
        << help.standardOutput;
    EXPECT_EQ(help.standardError, "");

    // The assistant home stays set while the fake adapters are gone, and that pair is refused.
    // This comes last because the change would affect any later run in this test.
    variables.erase("QUORVEL_ADAPTERS");
    const platform::ProcessResult refused = run({"assistants", "list"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_TRUE(refused.standardError.starts_with("assistants: QUORVEL_ASSISTANT_HOME only applies to "
                                                  "QUORVEL_ADAPTERS=fake runs"))
        << refused.standardError;
}

TEST_F(AssistantsCommandTest, AFileLeftAloneWithNoClipboardSetsNothingUpAndEndsWithStatusOne) {
    // A real run with no display has no clipboard; its assistants' files are under HOME.
    variables.erase("QUORVEL_ADAPTERS");
    // Has to go together with the adapters: left in place, it would bring the refusal checked in
    // the test above instead of a set-up.
    variables.erase("QUORVEL_ASSISTANT_HOME");
    const std::string home = variables.at("HOME");
    struct Row {
        std::string assistant;
        std::string file;
        std::string contents;
        std::string leftAlone;
    };
    const Row rows[] = {
        {"lm-studio", ".lmstudio/mcp.json", R"({"mcpServers": {"a": 1,}})",
         "~/.lmstudio/mcp.json was left alone: the file is not valid JSON (line 1, column 24: a key in "
         "double "
         "quotes is expected)"},
        {"cline", ".cline/data/settings/cline_mcp_settings.json", "{\n  \"mcpServers\": {\n}\n}}\n",
         "~/.cline/data/settings/cline_mcp_settings.json was left alone: the file is not valid JSON (line 4, "
         "column 2: more text follows the value)"},
        {"codex", ".codex/config.toml", "model = \"o3\n",
         "~/.codex/config.toml was left alone: the file is not valid TOML (line 1, column "},
    };
    for (const Row& row : rows) {
        const std::filesystem::path path = std::filesystem::path(home) / row.file;
        std::filesystem::create_directories(path.parent_path());
        // Binary mode on writing and reading keeps line ends as they are, so the comparison at the
        // end is one of exact bytes.
        std::ofstream(path, std::ios::binary) << row.contents;

        const platform::ProcessResult result = run({"assistants", "set-up", row.assistant});
        EXPECT_EQ(result.exitStatus, 1)
            << row.assistant << ": " << result.standardOutput << result.standardError;
        const json object = json::parse(result.standardOutput);
        EXPECT_EQ(object["outcome"], "configuration-not-copied") << row.assistant;
        const std::string reason = object.value("reason", "");
        // The reason has two parts: first why the file was left alone, then why the clipboard
        // could not serve instead. The first is searched for and the second must end the text.
        EXPECT_NE(reason.find(row.leftAlone), std::string::npos) << reason;
        EXPECT_TRUE(reason.ends_with("there is no clipboard to put the configuration on")) << reason;
        std::ifstream stream(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()),
                  row.contents)
            << row.assistant << ": left byte for byte";
    }
}

// "list" is a valid command after "assistants", so this shows that the first word alone decides
// whether the command line answers. The exact status is left open; it just must not be 0.
TEST_F(AssistantsCommandTest, WithoutTheWordAssistantsTheApplicationStartsAsUsual) {
    // No display and not headless: the application says it cannot start, not the command line.
    const platform::ProcessResult result = run({"list"});
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_FALSE(result.standardError.starts_with("assistants:")) << result.standardError;
}

} // namespace
} // namespace quorvel::headless
