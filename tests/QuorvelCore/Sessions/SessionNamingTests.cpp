/*
 * Pins down how the text a client sends and the name given to a connection become an assistant and
 * a label. The lookups on Assistant come first, then the names a connection can carry, and finally
 * Session, whose label draws on both. The tables hold inputs beside expected results, with "none"
 * standing for no assistant. Much of what they guard is whitespace: which step trims, and whether
 * line breaks count.
 */
#include "QuorvelCore/Access/ConnectionName.h"
#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Sessions/Session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Flattens the optional to text, so a missing assistant can sit in the same expected column as a
// raw value and a failure prints readably.
std::string nameOrNone(const std::optional<Assistant>& assistant) {
    return assistant ? std::string(assistant->rawValue()) : std::string("none");
}

TEST(AssistantClientNames, EveryClientNameLeadsBackToItsOwnAssistantInAnyLetterCase) {
    std::size_t names = 0;
    for (Assistant assistant : Assistant::allCases()) {
        for (std::string_view name : assistant.clientNames()) {
            ++names;
            EXPECT_EQ(nameOrNone(Assistant::fromClientName(name)), assistant.rawValue()) << name;
            std::string upper(name);
            for (char& c : upper) {
                // toupper is undefined for negative values other than EOF, which a plain char can
                // hold, hence the cast to unsigned char first.
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            EXPECT_EQ(nameOrNone(Assistant::fromClientName(upper)), assistant.rawValue()) << upper;
        }
    }
    // The total makes the test fail if the loops visit nothing, and it must be updated whenever a
    // client name is added or removed.
    EXPECT_EQ(names, 21u);
}

TEST(AssistantClientNames, SeveralNamesAndNoNames) {
    // Comparing as vectors checks the order of the names as well as their content.
    EXPECT_EQ(std::vector<std::string_view>(Assistant(Assistant::codex).clientNames().begin(),
                                            Assistant(Assistant::codex).clientNames().end()),
              (std::vector<std::string_view>{"codex-mcp-client", "Codex"}));
    EXPECT_EQ(std::vector<std::string_view>(Assistant(Assistant::cline).clientNames().begin(),
                                            Assistant(Assistant::cline).clientNames().end()),
              (std::vector<std::string_view>{"Cline", "@cline/core"}));
    // With no client names, these assistants cannot be reached through fromClientName; "Kiro"
    // gives "none" in the next test. A registered display name can still find one, as "github
    // copilot cli" does further down.
    for (Assistant silent :
         {Assistant::kiro, Assistant::anythingLLM, Assistant::copilotCLI, Assistant::chatWise,
          Assistant::perplexity, Assistant::boltAI, Assistant::mstyStudio}) {
        EXPECT_TRUE(silent.clientNames().empty()) << silent.rawValue();
    }
}

struct NameCase {
    std::string name;
    std::string expected;
};

TEST(AssistantFromClientName, LowerCasesButNeverTrims) {
    const std::vector<NameCase> cases = {
        {"claude-code", "claude-code"},
        {"CLAUDE-CODE", "claude-code"},
        {" claude-code ", "none"},
        {"claude-code\n", "none"},
        {"visual studio code - insiders", "vscode-insiders"},
        {"Visual Studio Code", "vscode"},
        {"WINDSURF-CLIENT", "windsurf"},
        {"com.raycast.macos", "raycast"},
        {"@CLINE/CORE", "cline"},
        // Display names are not client names.
        {"Claude Code", "none"},
        {"Kiro", "none"},
        {"", "none"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(nameOrNone(Assistant::fromClientName(c.name)), c.expected) << '"' << c.name << '"';
    }
}

// The two steps treat spaces differently. "claude-ai" matches as a client name at once, whereas "
// Claude Desktop " fails that step and matches only after trimming, as a display name. Case is
// ignored in both steps, and the no-break and em spaces around "Zed" are trimmed too.
TEST(AssistantFromRegisteredName, ClientNameUntrimmedThenDisplayNameTrimmed) {
    const std::vector<NameCase> cases = {
        {" Claude Desktop ", "claude-desktop"},
        {"claude-ai", "claude-desktop"},
        {"\tCLAUDE DESKTOP\t", "claude-desktop"},
        {"\u00A0Zed\u2003", "zed"},
        {"", "none"},
        {"   ", "none"},
        {"\t \t", "none"},
        // A client name with spaces around it is neither a client name nor a display name.
        {" claude-ai ", "none"},
        // Line breaks are not trimmed.
        {"\nClaude Desktop", "none"},
        {"github copilot cli", "copilot-cli"},
        {"Visual Studio Code", "vscode"},
        {"vs code insiders", "vscode-insiders"},
        {"Codex", "codex"},
        {"Some Other Client", "none"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(nameOrNone(Assistant::fromRegisteredName(c.name)), c.expected) << '"' << c.name << '"';
    }
}

// Trimming here also removes line breaks and U+2028, unlike the registered-name lookup, where a
// leading "\n" prevents a match. Inner spaces stay, and a name with nothing left after trimming
// falls back to "Other assistant".
TEST(ConnectionName, DisplayNames) {
    EXPECT_EQ(ConnectionName::assistant(Assistant::zed).displayName(), "Zed");
    EXPECT_EQ(ConnectionName::other("  Bot \n").displayName(), "Bot");
    EXPECT_EQ(ConnectionName::other("\u2028Bot\u00A0").displayName(), "Bot");
    EXPECT_EQ(ConnectionName::other("A  B").displayName(), "A  B");
    EXPECT_EQ(ConnectionName::other("").displayName(), "Other assistant");
    EXPECT_EQ(ConnectionName::other(" \t\r\n ").displayName(), "Other assistant");
}

// Equality uses the stored text, not the displayed one: "x" and " x" would both display as "x" yet
// differ. The kind counts as well, so other("Zed") is not the Zed assistant and yields no
// assistant.
TEST(ConnectionName, EqualityIsExact) {
    EXPECT_EQ(ConnectionName::other("x"), ConnectionName::other("x"));
    EXPECT_NE(ConnectionName::other("x"), ConnectionName::other(" x"));
    EXPECT_NE(ConnectionName::other("Zed"), ConnectionName::assistant(Assistant::zed));
    EXPECT_EQ(ConnectionName::assistant(Assistant::zed).assistant(), Assistant(Assistant::zed));
    EXPECT_EQ(ConnectionName::other("Zed").assistant(), std::nullopt);
    EXPECT_EQ(ConnectionName::other("Zed").otherText(), "Zed");
}

// An empty clientName optional means the session has no client at all, which is a separate case
// from a client whose name is "". The title only identifies the row in failure output.
struct LabelCase {
    std::string title;
    Session::Via via;
    std::optional<std::string> clientName;
    std::string label;
    std::string assistant;
};

// An assistant set on the connection wins, then one recognised from the client name, then the
// connection's other name, and last the unknown-assistant text. So "My Bot" with client "goose" is
// labelled "goose", but with client " x " it stays "My Bot". Over a socket, " Claude-Code "
// matches nothing because of its spaces, and is trimmed only for display inside the parentheses.
// That trim keeps line breaks, while the one for a connection's other name drops them.
TEST(SessionLabel, RulesInOrder) {
    const auto http = [](ConnectionName name) { return Session::Via::http("C0FFEE", std::move(name)); };
    const std::vector<LabelCase> cases = {
        {"socket without client", Session::Via::socket(), std::nullopt, "Unknown assistant", "none"},
        {"client names are compared untrimmed", Session::Via::socket(), " Claude-Code ",
         "Unknown assistant (Claude-Code)", "none"},
        {"client names are compared in lower case", Session::Via::socket(), "CLAUDE-CODE", "Claude Code",
         "claude-code"},
        {"blank client name", Session::Via::socket(), "   ", "Unknown assistant", "none"},
        {"empty client name", Session::Via::socket(), "", "Unknown assistant", "none"},
        {"tabs trimmed", Session::Via::socket(), "\tmy tool\t", "Unknown assistant (my tool)", "none"},
        {"line breaks kept", Session::Via::socket(), "\nx\n", "Unknown assistant (\nx\n)", "none"},
        {"http: blank other name, unknown client", http(ConnectionName::other(" \n ")), "some-client",
         "Other assistant", "none"},
        {"http: blank other name, no client", http(ConnectionName::other("")), std::nullopt,
         "Other assistant", "none"},
        {"http: other name trimmed", http(ConnectionName::other(" \n Goose Helper \n")), std::nullopt,
         "Goose Helper", "none"},
        {"http: other name, known client", http(ConnectionName::other("My Bot")), "goose", "goose", "goose"},
        {"http: other name wins over an unknown client", http(ConnectionName::other("My Bot")), " x ",
         "My Bot", "none"},
        {"http: the connection's assistant wins over the client",
         http(ConnectionName::assistant(Assistant::cursor)), "claude-code", "Cursor", "cursor"},
    };
    for (const LabelCase& c : cases) {
        Session session;
        session.id = 1;
        session.via = c.via;
        // Without a client name the client stays unset, so the rows with std::nullopt exercise the
        // missing-client path.
        if (c.clientName) {
            session.client = ClientIdentity{*c.clientName, "1.0"};
        }
        EXPECT_EQ(session.label(), c.label) << c.title;
        EXPECT_EQ(nameOrNone(session.assistant()), c.assistant) << c.title;
    }
}

// A default-constructed Via equals the socket one, which has neither connection id nor name. For
// HTTP both parts take part in equality, and the name is compared with case, so "Bot" and "bot"
// differ.
TEST(SessionVia, DerivedValues) {
    const Session::Via socket = Session::Via::socket();
    EXPECT_FALSE(socket.isHTTP());
    EXPECT_EQ(socket.connection(), std::nullopt);
    EXPECT_EQ(socket.name(), std::nullopt);
    EXPECT_EQ(socket, Session::Via());

    const Session::Via http = Session::Via::http("id-1", ConnectionName::other("Bot"));
    EXPECT_TRUE(http.isHTTP());
    EXPECT_EQ(http.connection(), "id-1");
    EXPECT_EQ(http.name(), ConnectionName::other("Bot"));
    EXPECT_NE(http, Session::Via::http("id-2", ConnectionName::other("Bot")));
    EXPECT_NE(http, Session::Via::http("id-1", ConnectionName::other("bot")));
}

} // namespace
} // namespace quorvel
