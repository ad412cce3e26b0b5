/*
 * Checks the entries, commands, links and snippets that are built for each assistant, both for the
 * bridge command and for the HTTP address. One test renders everything as a single text and
 * compares it with a stored golden file, which catches any change at all. The others state the
 * rules that the golden text cannot explain: escaping, the environment, headers without a key, and
 * redaction. The describe overloads feed only the golden text, so changing their wording changes
 * that file too.
 */
#include "QuorvelCore/Assistants/AssistantSetup.h"

#include "QuorvelCore/Encoding/JSONText.h"
#include "QuorvelCore/Support/Base64.h"
#include "QuorvelCore/Support/PercentEncoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel {
namespace {

const std::string homeBridgePath = "/home/ada/.local/bin/quorvel-mcp";
const std::string endpointURL = "http://127.0.0.1:13579/mcp";
// Easy to find in any output, which the redaction test relies on.
const AccessKey key{"quorvel_TESTKEY"};

// Writes each word as a JSON string, so an argument with blanks or quotes still shows as one
// argument in the golden text.
std::string quoted(const std::vector<std::string>& words) {
    std::string out = "[";
    for (const std::string& word : words) {
        // More than the opening bracket means that a word is already there and a comma is due.
        out += (out.size() > 1 ? ", " : "") + JSONText::quote(word);
    }
    return out + "]";
}

std::string describe(const SetupAction& action) {
    if (const auto* open = action.as<SetupAction::OpenURL>()) {
        return "open " + open->url;
    }
    if (const auto* run = action.as<SetupAction::RunCommand>()) {
        return "run " + quoted(run->command);
    }
    if (const auto* write = action.as<SetupAction::WriteConfigFile>()) {
        return "write " + write->edit.path;
    }
    if (const auto* copy = action.as<SetupAction::CopyConfiguration>()) {
        return "copy to " + copy->snippet.destination;
    }
    // Reached by any action that matched none of the four above. A new sort of action needs its
    // own branch, or the golden text would call it the extension.
    return "open the extension";
}

// Ends its own line, as does the overload for snippets; the one for actions does not, so
// everySetup adds the line break there.
std::string describe(const std::optional<ConfigFileEdit>& edit) {
    if (!edit) {
        return "none\n";
    }
    return edit->path + " (" + std::string(rawValue(edit->format)) + ", " + edit->rootKey + " > " +
           edit->serverKey + ")\n" + edit->snippet + "\n";
}

std::string describe(const CopySnippet& snippet) {
    // Both the text and the destination must be empty for the short form. A snippet that has a
    // destination but no text is still written out in full.
    if (snippet.isEmpty() && snippet.destination.empty()) {
        return std::string("empty (") + std::string(rawValue(snippet.format)) + ")\n";
    }
    return snippet.destination + " (" + std::string(rawValue(snippet.format)) + ")\n" + snippet.text + "\n";
}

/// Everything the setup builds for every assistant, bridge and HTTP, as one text.
std::string everySetup() {
    std::ostringstream out;
    for (Assistant assistant : Assistant::allCases()) {
        out << "=== " << assistant.rawValue() << "\n";
        out << "action: " << describe(AssistantSetup::action(assistant, homeBridgePath)) << "\n";
        out << "file: " << describe(AssistantSetup::configFileEdit(assistant, homeBridgePath));
        out << "snippet: " << describe(AssistantSetup::copySnippet(assistant, homeBridgePath));
        out << "destination: " << AssistantSetup::copyDestination(assistant, homeBridgePath) << "\n";
        const auto http = AssistantSetup::httpAction(assistant, endpointURL, key);
        out << "http action: " << (http ? describe(*http) : "none") << "\n";
        out << "http file: " << describe(AssistantSetup::httpConfigFileEdit(assistant, endpointURL, key));
        out << "http snippet: " << describe(AssistantSetup::httpCopySnippet(assistant, endpointURL, key));
        out << "http snippet without key: "
            << describe(AssistantSetup::httpCopySnippet(assistant, endpointURL, std::nullopt));
    }
    return out.str();
}

// The golden file lies beside this source, found through the path the compiler was given, so the
// source tree must be reachable when the test runs.
std::filesystem::path goldenPath() {
    return std::filesystem::path(__FILE__).parent_path() / "SetupActions.golden";
}

TEST(AssistantSetup, EveryAssistantMatchesTheGolden) {
    const std::string actual = everySetup();
    // Being set is enough, whatever the value. The golden is then rewritten and read straight
    // back, so such a run passes without proving anything about the text.
    if (std::getenv("QUORVEL_UPDATE_GOLDEN") != nullptr) {
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the file is opened for reading.
        std::ofstream(goldenPath(), std::ios::binary) << actual;
    }
    // Opened as binary, like the writing above, so that line ends are compared byte for byte.
    std::ifstream file(goldenPath(), std::ios::binary);
    ASSERT_TRUE(file) << goldenPath();
    // The parentheses around the first iterator keep this from being read as the declaration of a
    // function.
    const std::string golden((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(actual, golden);
}

TEST(AssistantSetup, EveryJSONSnippetParsesAndHoldsItsEntry) {
    for (Assistant assistant : Assistant::allCases()) {
        for (const auto& edit : {AssistantSetup::configFileEdit(assistant, homeBridgePath),
                                 AssistantSetup::httpConfigFileEdit(assistant, endpointURL, key)}) {
            // TOML snippets are left to the exact texts in other tests, as the parser here reads
            // JSON.
            if (!edit || edit->format != SetupFormat::json) {
                continue;
            }
            const JSONText document = JSONText::parse(edit->snippet);
            // Must stop the test on failure, since the next line dereferences the same child.
            ASSERT_NE(document.child(edit->rootKey), nullptr) << assistant.rawValue();
            EXPECT_NE(document.child(edit->rootKey)->child("quorvel"), nullptr) << assistant.rawValue();
        }
    }
}

TEST(AssistantSetup, AnEntryCarriesTheBridgeEnvironment) {
    // The first value has a blank and quotes in it, so the variables are also checked for
    // escaping.
    const AssistantSetup::BridgeEnvironment environment{{"QUORVEL_SOCKET", "/srv/q \"one\"/mcp.sock"},
                                                        {"XDG_DATA_HOME", "/srv/data"}};
    const JSONText expected =
        JSONText::object({{"QUORVEL_SOCKET", JSONText::string("/srv/q \"one\"/mcp.sock")},
                          {"XDG_DATA_HOME", JSONText::string("/srv/data")}});
    for (Assistant assistant : Assistant::allCases()) {
        const auto edit = AssistantSetup::configFileEdit(assistant, homeBridgePath);
        if (!edit || edit->format != SetupFormat::json) {
            continue;
        }
        const ConfigFileEdit carried = AssistantSetup::withEnvironment(*edit, environment);
        const JSONText document = JSONText::parse(carried.snippet);
        const JSONText original = JSONText::parse(edit->snippet);
        const JSONText* entry = document.child(edit->rootKey)->child("quorvel");
        // Entries under the root "mcp" name the object differently from the rest. Within the loop
        // this name hides the access key declared above.
        const char* key = edit->rootKey == "mcp" ? "environment" : "env";
        ASSERT_NE(entry->child(key), nullptr) << assistant.rawValue();
        EXPECT_EQ(*entry->child(key), expected) << assistant.rawValue();
        // Adding the variables must leave the command as it was.
        EXPECT_EQ(*entry->child("command"),
                  *original.child(edit->rootKey)->child("quorvel")->child("command"));
        // With no variables the edit comes back unchanged, without an empty object added to it.
        EXPECT_EQ(AssistantSetup::withEnvironment(*edit, {}), *edit);
    }
    // Zed's entry has an empty "env" of its own, which takes the variables where it stands.
    const CopySnippet zed = AssistantSetup::withEnvironment(
        AssistantSetup::copySnippet(Assistant::zed, homeBridgePath), environment);
    const JSONText zedDocument = JSONText::parse(zed.text);
    EXPECT_EQ(*zedDocument.child("context_servers")->child("quorvel")->child("env"), expected);
    // Field lists carry none.
    const CopySnippet raycast = AssistantSetup::copySnippet(Assistant::raycast, homeBridgePath);
    EXPECT_EQ(AssistantSetup::withEnvironment(raycast, environment), raycast);

    const ConfigFileEdit codex =
        AssistantSetup::withEnvironment(AssistantSetup::codexConfig(homeBridgePath), environment);
    // In TOML the variables form a table of their own after the command. The order matters,
    // because a key written after a table header belongs to that table.
    EXPECT_EQ(codex.snippet, "[mcp_servers.quorvel]\ncommand = \"/home/ada/.local/bin/quorvel-mcp\"\n\n"
                             "[mcp_servers.quorvel.env]\nQUORVEL_SOCKET = \"/srv/q \\\"one\\\"/mcp.sock\"\n"
                             "XDG_DATA_HOME = \"/srv/data\"");
}

TEST(AssistantSetup, PathsThatNeedEscapingStayOneArgumentAndSurviveEveryEncoding) {
    // The blank would split the path in a shell, and the quotes would end a JSON or TOML string
    // early.
    const std::string odd = "/opt/My \"Apps\"/quorvel-mcp";
    // Commands are lists of arguments, so the path is the last element just as it stands, without
    // quoting.
    EXPECT_EQ(AssistantSetup::claudeCodeCommand(odd).back(), odd);
    EXPECT_EQ(AssistantSetup::geminiCommand(odd).back(), odd);
    EXPECT_EQ(AssistantSetup::codexConfig(odd).snippet,
              "[mcp_servers.quorvel]\ncommand = \"/opt/My \\\"Apps\\\"/quorvel-mcp\"");
    EXPECT_EQ(*JSONText::parse(AssistantSetup::cursorConfig(odd).snippet)
                   .child("mcpServers")
                   ->child("quorvel")
                   ->child("command")
                   ->stringValue(),
              odd);
    // Two layers, in this order: JSON turns a quote into a backslash and a quote, then
    // percent-encoding turns those into %5C%22. The blank becomes %20 and each slash %2F.
    EXPECT_EQ(
        AssistantSetup::vsCodeDeeplink(odd, false),
        "vscode:mcp/install?%7B%22name%22%3A%22quorvel%22%2C%22type%22%3A%22stdio%22%2C%22command%22%3A%22%"
        "2Fopt%2FMy%20%5C%22Apps%5C%22%2Fquorvel-mcp%22%7D");
    EXPECT_TRUE(AssistantSetup::kiroInstallLink(odd).ends_with(
        "%2Fopt%2FMy%20%5C%22Apps%5C%22%2Fquorvel-mcp%22%2C%"
        "22disabled%22%3Afalse%2C%22autoApprove%22%3A%5B%5D%7D"));
    // The field lists and the YAML block write the path unchanged.
    EXPECT_NE(AssistantSetup::copySnippet(Assistant::raycast, odd).text.find("Command: " + odd),
              std::string::npos);
    EXPECT_NE(AssistantSetup::copySnippet(Assistant::goose, odd).text.find("cmd: " + odd), std::string::npos);
}

TEST(AssistantSetup, LinksCarryTheirBase64PercentEncoded) {
    const std::string link = AssistantSetup::cursorDeeplink(homeBridgePath);
    const std::string prefix = "cursor://anysphere.cursor-deeplink/mcp/install?name=quorvel&config=";
    ASSERT_TRUE(link.starts_with(prefix));
    const std::string config = link.substr(prefix.size());
    // The JSON is 61 bytes long, one more than a multiple of 3, so its Base64 ends in "==", which
    // has to appear in the link as "%3D%3D".
    EXPECT_EQ(config, PercentEncoding::encoded(
                          Base64::encoded(R"({"type":"stdio","command":"/home/ada/.local/bin/quorvel-mcp"})"),
                          PercentEncoding::Unreserved::uriComponent));
    EXPECT_EQ(config.find_first_of("+/="), std::string::npos);

    const std::string cherry = AssistantSetup::cherryStudioDeeplink(homeBridgePath);
    ASSERT_TRUE(cherry.starts_with("cherrystudio://mcp/install?servers="));
    // Starts looking 8 characters on, just past "servers=", so that the parameter's own equals
    // sign is not counted.
    EXPECT_EQ(cherry.find_first_of("+/=", cherry.find("servers=") + 8), std::string::npos);
}

TEST(AssistantSetup, EncodingsFollowTheirStandards) {
    EXPECT_EQ(Base64::encoded(""), "");
    // One, two and three bytes give two, one and no padding signs.
    EXPECT_EQ(Base64::encoded("f"), "Zg==");
    EXPECT_EQ(Base64::encoded("fo"), "Zm8=");
    EXPECT_EQ(Base64::encoded("foo"), "Zm9v");
    // The bits of FB FF split into 62, 63 and 60, which are "+", "/" and "8" in the standard
    // alphabet. The URL-safe alphabet would give other signs for the first two.
    EXPECT_EQ(Base64::encoded("\xFB\xFF"), "+/8=");
    EXPECT_EQ(PercentEncoding::encoded("aZ09-_.!~*'()", PercentEncoding::Unreserved::uriComponent),
              "aZ09-_.!~*'()");
    // Non-ASCII letters are encoded byte by byte, so any decoder gets them back.
    EXPECT_EQ(PercentEncoding::encoded("/\xC3\xA9 +=", PercentEncoding::Unreserved::uriComponent),
              "%2F%C3%A9%20%2B%3D");
}

TEST(AssistantSetup, WithoutAKeyNothingCarriesAHeader) {
    for (Assistant assistant : Assistant::allCases()) {
        const CopySnippet snippet = AssistantSetup::httpCopySnippet(assistant, endpointURL, std::nullopt);
        EXPECT_EQ(snippet.text.find("Authorization"), std::string::npos) << assistant.rawValue();
        // Not even an empty headers object may be left behind when there is no key.
        EXPECT_EQ(snippet.text.find("headers"), std::string::npos) << assistant.rawValue();
    }
    // The flag is the reverse of having a key: true without one, false when the key is sent.
    EXPECT_NE(AssistantSetup::openCodeHTTPConfig(endpointURL, std::nullopt).snippet.find("\"oauth\": true"),
              std::string::npos);
    EXPECT_NE(AssistantSetup::openCodeHTTPConfig(endpointURL, key).snippet.find("\"oauth\": false"),
              std::string::npos);
    EXPECT_EQ(AssistantSetup::genericHTTPSnippet(endpointURL).text,
              "{\n  \"mcpServers\": {\n    \"quorvel\": {\n      "
              "\"type\": \"http\",\n      \"url\": "
              "\"http://127.0.0.1:13579/mcp\"\n    }\n  }\n}");
}

TEST(AssistantSetup, RedactingLeavesNoCopyOfTheKey) {
    for (Assistant assistant : Assistant::allCases()) {
        const std::string text = AssistantSetup::httpCopySnippet(assistant, endpointURL, key).text;
        const std::string redacted = AssistantSetup::redactingKey(key, text);
        EXPECT_EQ(redacted.find(key.presented), std::string::npos) << assistant.rawValue();
        // Not each snippet need hold the key, so the placeholder is asked for only where the key
        // was present.
        if (text.find(key.presented) != std::string::npos) {
            EXPECT_NE(redacted.find("<the access key>"), std::string::npos) << assistant.rawValue();
        }
    }
    EXPECT_EQ(AssistantSetup::redactingKey(key, "no key here"), "no key here");
    // Two keys back to back are both replaced, so the search must go on after the first one.
    EXPECT_EQ(AssistantSetup::redactingKey(key, "quorvel_TESTKEYquorvel_TESTKEY"),
              "<the access key><the access key>");
    EXPECT_EQ(AssistantSetup::redactingKey(AccessKey{""}, "text"), "text");
}

// The match is by exact case: "toml" is known, "JSON" in capitals is not.
TEST(SetupFormat, RawValuesAreExact) {
    EXPECT_EQ(setupFormatFromRawValue("toml"), SetupFormat::toml);
    EXPECT_FALSE(setupFormatFromRawValue("JSON"));
}

} // namespace
} // namespace quorvel
