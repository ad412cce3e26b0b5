#include "QuorvelApp/Assistants/AssistantsCLI.h"

#include "QuorvelCore/Assistants/AssistantSetup.h"
#include "QuorvelCore/Assistants/RecordedAssistantEffects.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <utility>

namespace quorvel {
namespace {

using testing::ScratchFolder;
using Request = AssistantsCLI::Request;
using Json = nlohmann::json;

TEST(AssistantsCLI, ArgumentsFormARequestOnlyAfterTheWordAssistants) {
    struct Row {
        std::vector<std::string> arguments;
        std::optional<Request> expected;
    };
    const Row rows[] = {
        {{"Quorvel"}, std::nullopt},
        {{"Quorvel", "--help"}, std::nullopt},
        {{"Quorvel", "Assistants", "list"}, std::nullopt},
        {{"Quorvel", "assistants"}, Request{Request::Case::usage, {}, {}}},
        {{"Quorvel", "assistants", "--help"}, Request{Request::Case::help, {}, {}}},
        {{"Quorvel", "assistants", "-h"}, Request{Request::Case::help, {}, {}}},
        {{"Quorvel", "assistants", "--help", "list"}, Request{Request::Case::usage, {}, "list"}},
        {{"Quorvel", "assistants", "list"}, Request{Request::Case::list, {}, {}}},
        // A word after a complete command is refused, not ignored.
        {{"Quorvel", "assistants", "list", "extra"}, Request{Request::Case::usage, {}, "extra"}},
        {{"Quorvel", "assistants", "set-up"}, Request{Request::Case::usage, {}, {}}},
        {{"Quorvel", "assistants", "set-up", "cursor"}, Request{Request::Case::setUp, "cursor", {}}},
        {{"Quorvel", "assistants", "set-up", "Cursor", "more"}, Request{Request::Case::usage, {}, "more"}},
        {{"Quorvel", "assistants", "configuration", "zed"}, Request{Request::Case::configuration, "zed", {}}},
        // A word that is no command is named, whatever follows it.
        {{"Quorvel", "assistants", "lsit"}, Request{Request::Case::unknownCommand, {}, "lsit"}},
        {{"Quorvel", "assistants", "remove", "zed"}, Request{Request::Case::unknownCommand, {}, "remove"}},
        {{"Quorvel", "assistants", "List"}, Request{Request::Case::unknownCommand, {}, "List"}},
        {{"Quorvel", "assistants", "configuration"}, Request{Request::Case::usage, {}, {}}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AssistantsCLI::request(row.arguments), row.expected) << row.arguments.size();
    }
}

class AssistantsCLITest : public ::testing::Test {
protected:
    ScratchFolder folder;
    std::shared_ptr<AssistantEffects> effects = std::make_shared<RecordedAssistantEffects>();
    std::ostringstream out;
    std::ostringstream err;
    AssistantSetup::BridgeEnvironment bridgeEnvironment;

    AssistantLauncher launcher() const {
        AssistantLauncher::Parts parts;
        parts.effects = effects;
        parts.home = folder.path().string();
        parts.configHome = folder.path().string() + "/.config";
        parts.pipePath = "/opt/quorvel/bin/quorvel-mcp";
        parts.httpURL = "http://127.0.0.1:13579/mcp";
        parts.displayHome = "/nowhere";
        parts.bridgeEnvironment = bridgeEnvironment;
        return AssistantLauncher(std::move(parts));
    }

    int run(std::vector<std::string> words) {
        words.insert(words.begin(), {"Quorvel", "assistants"});
        return AssistantsCLI::run(
            *AssistantsCLI::request(words), [this] { return launcher(); }, out, err);
    }
    Json printed() const { return Json::parse(out.str()); }
};

/// Effects that carry out what they are asked, as a real run's do: nothing recorded, every copy made.
class PerformingEffects : public AssistantEffects {
public:
    std::optional<std::string> applicationPath(std::string_view) override { return std::nullopt; }
    std::optional<std::string> executablePath(std::string_view) override { return std::nullopt; }
    AssistantCommandOutcome run(const std::vector<std::string>&) override {
        return AssistantCommandOutcome::couldNotRun();
    }
    bool open(std::string_view) override { return true; }
    bool openApplication(std::string_view) override { return false; }
    bool copyToClipboard(std::string_view text) override {
        copied = std::string(text);
        return true;
    }
    std::string copied;
};

TEST_F(AssistantsCLITest, ConfigurationOfAnAssistantWithAFieldList) {
    const std::string text =
        AssistantSetup::copySnippet(Assistant::raycast, "/opt/quorvel/bin/quorvel-mcp").text;
    const Json common = {{"assistant", "raycast"},
                         {"outcome", "copied-configuration"},
                         {"destination", "Raycast \u203A Install MCP Server"},
                         {"format", "fields"},
                         {"text", text}};
    Json real = common;
    real["summary"] = "The configuration is on your clipboard. It goes in Raycast \u203A Install MCP Server.";
    // A demo run copies nothing, says so, and shows what it would have copied.
    Json demo = common;
    demo["summary"] =
        "This demo run copies nothing: the configuration it would put on your clipboard is under "
        "\"clipboard\". It goes in Raycast \u203A Install MCP Server.";
    demo["clipboard"] = text;
    const auto performing = std::make_shared<PerformingEffects>();
    const std::pair<std::shared_ptr<AssistantEffects>, Json> cases[] = {{performing, real}, {effects, demo}};
    for (const auto& [given, expected] : cases) {
        effects = given;
        out.str("");
        EXPECT_EQ(run({"configuration", "raycast"}), 0);
        EXPECT_EQ(printed(), expected);
        EXPECT_EQ(err.str(), "");
    }
    EXPECT_EQ(performing->copied, text);
}

TEST_F(AssistantsCLITest, ADemoSetUpSaysItOpenedAndCopiedNothing) {
    EXPECT_EQ(run({"set-up", "zed"}), 0);
    EXPECT_EQ(printed()["summary"],
              "This demo run copies nothing: the configuration it would put on your "
              "clipboard is under \"clipboard\". It goes in ~/.config/zed/settings.json.");
    EXPECT_EQ(printed()["clipboard"],
              AssistantSetup::copySnippet(Assistant::zed, "/opt/quorvel/bin/quorvel-mcp").text);

    out.str("");
    EXPECT_EQ(run({"set-up", "cursor"}), 0);
    EXPECT_EQ(printed()["outcome"], "opened-url");
    EXPECT_EQ(printed()["summary"],
              "This demo run opens nothing: the link that would ask Cursor to confirm is under \"opened\".");
    EXPECT_EQ(printed()["opened"], Json::array({printed()["url"]}));

    effects = std::make_shared<PerformingEffects>();
    out.str("");
    EXPECT_EQ(run({"set-up", "cursor"}), 0);
    EXPECT_EQ(printed()["summary"], "Cursor is asking you to confirm.");
    EXPECT_FALSE(printed().contains("opened"));
}

TEST_F(AssistantsCLITest, ConfigurationFallsBackToTheFileEntryOrFails) {
    EXPECT_EQ(run({"configuration", "codex"}), 0);
    EXPECT_EQ(printed()["destination"], "~/.codex/config.toml");
    EXPECT_EQ(printed()["format"], "toml");

    out.str("");
    EXPECT_EQ(run({"configuration", "claude-desktop"}), 1);
    EXPECT_EQ(printed(),
              (Json{{"assistant", "claude-desktop"},
                    {"outcome", "failed"},
                    {"reason", "Quorvel has no configuration for Claude Desktop"},
                    {"summary", "Claude Desktop could not be set up: Quorvel has no configuration for "
                                "Claude Desktop."}}));
}

TEST_F(AssistantsCLITest, WithoutAClipboardTheTextIsPrintedAndSaidSo) {
    class NoClipboard : public RecordedAssistantEffects {
    public:
        bool copyToClipboard(std::string_view) override { return false; }
    };
    effects = std::make_shared<NoClipboard>();
    EXPECT_EQ(run({"set-up", "zed"}), 1) << "nothing was set up";
    const Json object = printed();
    EXPECT_EQ(object["outcome"], "configuration-not-copied");
    EXPECT_EQ(object["text"],
              AssistantSetup::copySnippet(Assistant::zed, "/opt/quorvel/bin/quorvel-mcp").text);
    EXPECT_TRUE(object["summary"].get<std::string>().starts_with("There is no clipboard"))
        << object["summary"];
    EXPECT_EQ(object["reason"], "there is no clipboard to put the configuration on");
    EXPECT_FALSE(object.contains("clipboard"));

    // The configuration is what was asked for: printed, it is given.
    out.str("");
    EXPECT_EQ(run({"configuration", "zed"}), 0);
    EXPECT_EQ(printed()["outcome"], "configuration-not-copied");
    EXPECT_FALSE(printed().contains("reason"));
}

TEST_F(AssistantsCLITest, AnEntryNamingAGrantsFileThatIsNotThereIsRefusedAtOnce) {
    const std::string grants = folder.path().string() + "/grants.json";
    bridgeEnvironment = {{"QUORVEL_GRANTS_FILE", grants}};
    for (const char* command : {"set-up", "configuration"}) {
        out.str("");
        err.str("");
        EXPECT_EQ(run({command, "cursor"}), 1) << command;
        EXPECT_EQ(err.str(),
                  "assistants: QUORVEL_GRANTS_FILE names " + grants +
                      ", which does not exist: the Quorvel this entry starts would switch every app "
                      "off. Write the JSON array of the apps to switch on there first, e.g. "
                      "[\"messages\"]\n")
            << command;
        EXPECT_EQ(out.str(), "") << command;
    }
    EXPECT_EQ(run({"list"}), 0) << "a listing writes no entry";
    EXPECT_EQ(dynamic_cast<RecordedAssistantEffects&>(*effects).openedURLs().size(), 0u);
    EXPECT_FALSE(dynamic_cast<RecordedAssistantEffects&>(*effects).clipboard());

    std::ofstream(grants) << R"(["calendar"])";
    out.str("");
    EXPECT_EQ(run({"configuration", "cursor"}), 0) << err.str();
    EXPECT_EQ(printed()["env"], (Json{{"QUORVEL_GRANTS_FILE", grants}}));
}

TEST_F(AssistantsCLITest, ErrorsGoToStandardErrorWithStatusOne) {
    EXPECT_EQ(run({"set-up", "Cursor"}), 1);
    // The sentence lists the ids there are.
    std::string ids;
    for (Assistant assistant : Assistant::allCases()) {
        ids += ids.empty() ? "" : ", ";
        ids += assistant.rawValue();
    }
    EXPECT_EQ(err.str(), "assistants: no such assistant: Cursor (the ids are " + ids + ")\n");
    EXPECT_THAT(err.str(), ::testing::HasSubstr("cursor, "));
    EXPECT_EQ(out.str(), "");

    err.str("");
    EXPECT_EQ(run({"list", "extra"}), 1);
    EXPECT_EQ(err.str(),
              "assistants: unexpected argument \"extra\"\n" + std::string(AssistantsCLI::usageText) + "\n");
    EXPECT_EQ(out.str(), "");

    err.str("");
    EXPECT_EQ(run({"lsit"}), 1);
    EXPECT_EQ(err.str(), "assistants: unknown command \"lsit\"; the commands are list, set-up and "
                         "configuration\n" +
                             std::string(AssistantsCLI::usageText) + "\n");
    EXPECT_EQ(out.str(), "");

    err.str("");
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(out.str(), AssistantsCLI::helpText);
    EXPECT_EQ(err.str(), "");
    out.str("");

    err.str("");
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(err.str(), std::string(AssistantsCLI::usageText) + "\n");

    err.str("");
    const int status = AssistantsCLI::run(
        Request{Request::Case::list, {}},
        []() -> AssistantLauncher { throw std::runtime_error("QUORVEL_ASSISTANT_HOME only applies"); }, out,
        err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), "assistants: QUORVEL_ASSISTANT_HOME only applies\n");
}

} // namespace
} // namespace quorvel
