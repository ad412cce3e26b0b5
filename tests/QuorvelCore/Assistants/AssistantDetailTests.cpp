/*
 * Checks the page that describes one assistant. AssistantDetail::make takes the assistant, its
 * state, the bridge path, an environment, whether HTTP is offered and the local offer, and from
 * these fills the list of ways to connect and the texts shown with them. The state passed in
 * decides the title and the main action. Snippets are compared with what AssistantSetup builds
 * from the same inputs, so the page and the set-up code cannot drift apart, while sentences meant
 * for the user are written out in full.
 */
#include "QuorvelCore/Assistants/AssistantDetail.h"

#include "QuorvelCore/Assistants/AssistantSetup.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const std::string installedBridgePath = "/usr/bin/quorvel-mcp";
// Used both in the offers and in the expected HTTP entry, so the two agree.
const std::string offeredURL = "http://127.0.0.1:13579/mcp";
using State = AssistantDetail::State;
using Action = AssistantDetail::Action;

// Builds the local offer. The key is there by default; a test for a mode that has no token passes
// nullopt or {} in its place.
AssistantDetail::LocalOffer offer(EndpointAuth auth, std::optional<AccessKey> key = AccessKey{"quorvel_K"}) {
    return AssistantDetail::LocalOffer{offeredURL, auth, std::move(key)};
}

// Each way says what Set up does on it: the direct way the assistant's own setup, the local address the entry
// written into its file or, without one Quorvel can write, put on the clipboard; the token only when there
// is one to write.
TEST(AssistantDetail, EachWaySaysWhatSetUpDoesOnIt) {
    // The order is fixed: the direct way comes first and the local one second, and the tests index
    // the list by it.
    const AssistantDetail cursor =
        AssistantDetail::make(Assistant::cursor, State::notSetUp(), installedBridgePath, {},
                              AssistantHTTPOffer::offered(), offer(EndpointAuth::token));
    ASSERT_EQ(cursor.ways.size(), 2u);
    // The page's own set-up line is the one of its direct way.
    EXPECT_EQ(cursor.ways[0].setUpLine, cursor.setUpLine);
    EXPECT_EQ(cursor.ways[1].setUpLine, "Quorvel adds one entry with the local address and the token to "
                                        "Cursor's MCP configuration file, leaving every other server in it "
                                        "as it was.");
    // Here the offer has no key, and the sentence loses "and the token" while the rest stays the
    // same.
    const AssistantDetail approval =
        AssistantDetail::make(Assistant::cursor, State::notSetUp(), installedBridgePath, {},
                              AssistantHTTPOffer::offered(), offer(EndpointAuth::approval, std::nullopt));
    ASSERT_EQ(approval.ways.size(), 2u);
    EXPECT_EQ(approval.ways[1].setUpLine, "Quorvel adds one entry with the local address to Cursor's MCP "
                                          "configuration file, leaving every other server in it as it was.");
    // The false selects the clipboard wording in place of the file wording, and the true adds the
    // token to it.
    EXPECT_EQ(
        AssistantDetail::localSetUpLine(Assistant::raycast, false, true),
        "Raycast has no configuration Quorvel can safely write, so Set up puts the entry with the local "
        "address and the token on your clipboard and says where it goes.");
}

TEST(AssistantDetail, WaysComeFromTheFileOrElseTheSnippet) {
    const AssistantDetail cursor =
        AssistantDetail::make(Assistant::cursor, State::notSetUp(), installedBridgePath, {},
                              AssistantHTTPOffer::offered(), offer(EndpointAuth::token));
    ASSERT_EQ(cursor.ways.size(), 2u);
    // Compared as a whole value: kind, destination, snippet, format, no note, and set-up line. The
    // braces fill the members in order, so reordering them in the type means changing this too.
    EXPECT_EQ(cursor.ways[0], (AssistantDetail::Way{ConnectionsPane::Way::direct, "~/.cursor/mcp.json",
                                                    AssistantSetup::cursorConfig(installedBridgePath).snippet,
                                                    SetupFormat::json, std::nullopt,
                                                    AssistantDetail::setUpLineFor(Assistant::cursor)}));
    EXPECT_EQ(cursor.ways[1].kind, ConnectionsPane::Way::local);
    // The expected entry is built from the same address and key as the offer. An entry that left
    // out the token or used another address would fail here.
    EXPECT_EQ(cursor.ways[1].configuration,
              AssistantSetup::cursorHTTPConfig(offeredURL, AccessKey{"quorvel_K"}).snippet);
    EXPECT_EQ(cursor.ways[1].note, std::nullopt); // token mode
    EXPECT_EQ(cursor.ways[1].title(), "Local address");
    EXPECT_EQ(cursor.ways[0].id(), "direct");

    // The local offer is empty, so only the direct way is left although HTTP is offered. Raycast
    // takes fields typed into a form, so its destination is a place in the app and not a path, and
    // its text comes from copySnippet.
    const AssistantDetail raycast = AssistantDetail::make(
        Assistant::raycast, State::notSetUp(), installedBridgePath, {}, AssistantHTTPOffer::offered(), {});
    ASSERT_EQ(raycast.ways.size(), 1u);
    EXPECT_EQ(raycast.destination(), "Raycast \u203A Install MCP Server");
    EXPECT_EQ(raycast.format(), SetupFormat::fields);
    EXPECT_EQ(raycast.configuration(),
              AssistantSetup::copySnippet(Assistant::raycast, installedBridgePath).text);
}

TEST(AssistantDetail, ClaudeDesktopHasNoWays) {
    // The HTTP offer is the one made for this assistant and not a fixed one, and a local offer
    // with a token is passed as well. Even so the list must be empty.
    const AssistantDetail claude = AssistantDetail::make(
        Assistant::claudeDesktop, State::notSetUp(), installedBridgePath, {},
        AssistantHTTPOffer::make(Assistant::claudeDesktop, offeredURL, false), offer(EndpointAuth::token));
    EXPECT_TRUE(claude.ways.empty());
    // With no ways, the accessors must give a null pointer or nullopt and not read a first element
    // that is not there.
    EXPECT_EQ(claude.direct(), nullptr);
    EXPECT_EQ(claude.destination(), std::nullopt);
    EXPECT_EQ(claude.configuration(), std::nullopt);
    EXPECT_EQ(claude.format(), std::nullopt);
}

TEST(AssistantDetail, UnavailableHTTPSuppressesTheLocalWay) {
    // A local offer is passed in, yet the way is left out. Together with the Raycast case above
    // this shows that both are needed: HTTP must be available and there must be a local offer.
    const AssistantDetail zed =
        AssistantDetail::make(Assistant::zed, State::notSetUp(), installedBridgePath, {},
                              AssistantHTTPOffer::unavailable("no"), offer(EndpointAuth::open));
    ASSERT_EQ(zed.ways.size(), 1u);
    EXPECT_EQ(zed.ways[0].kind, ConnectionsPane::Way::direct);
}

TEST(AssistantDetail, LocalNotesByMode) {
    // The {} is an absent key, so the offer is for an open endpoint without a token.
    const AssistantDetail open =
        AssistantDetail::make(Assistant::vsCode, State::notSetUp(), installedBridgePath, {},
                              AssistantHTTPOffer::offered(), offer(EndpointAuth::open, {}));
    // VS Code has no direct way of its own; the local way stands alone.
    ASSERT_EQ(open.ways.size(), 1u);
    // The page's destination follows the direct way and does not fall back to the local one,
    // although a local way exists.
    EXPECT_EQ(open.direct(), nullptr);
    EXPECT_EQ(open.destination(), std::nullopt);
    EXPECT_EQ(open.ways[0].note,
              "Nothing is checked right now, so this carries no token. Anything on this computer that "
              "reaches the address gets in.");
    // The note says that no token is carried, and the snippet has to bear that out: it may hold no
    // Authorization header.
    EXPECT_EQ(open.ways[0].configuration.find("Authorization"), std::string::npos);
    // Approval mode has a note because the missing token needs explaining; token mode has none.
    EXPECT_EQ(
        AssistantDetail::localNote(Assistant::goose, EndpointAuth::approval),
        "No token here, on purpose. goose will ask to connect the first time it reaches Quorvel, and you "
        "answer in a window Quorvel opens.");
    EXPECT_EQ(AssistantDetail::localNote(Assistant::goose, EndpointAuth::token), std::nullopt);
}

/// Another socket: the page shows the entry that set-up writes or copies, and says what Set up does then.
TEST(AssistantDetail, AnEnvironmentIsCarriedByTheShownEntryAndItsSetUpLine) {
    // The expected sentences name the variables in this order. It is not alphabetical, so code
    // that sorted the names would fail here.
    const AssistantSetup::BridgeEnvironment environment{{"QUORVEL_SOCKET", "/srv/q.sock"},
                                                        {"XDG_DATA_HOME", "/srv/data"},
                                                        {"XDG_CONFIG_HOME", "/srv/config"}};
    struct Row {
        Assistant assistant;
        std::string setUpLine;
    };
    // The environment changes the route as well as the text. Cursor and Codex move from their own
    // link or command to a written file, and VS Code moves from its link to the clipboard. Zed
    // goes by the clipboard in any case, so its line is the same as without an environment.
    const Row rows[] = {
        {Assistant::cursor,
         "Quorvel adds one entry to Cursor's MCP configuration file, leaving every other server in it as it "
         "was. The entry carries QUORVEL_SOCKET, XDG_DATA_HOME and XDG_CONFIG_HOME in \"env\", which "
         "Cursor's own install link cannot."},
        {Assistant::codex,
         "Quorvel adds one entry to Codex's MCP configuration file, leaving every other server "
         "in it as it was. The entry carries QUORVEL_SOCKET, XDG_DATA_HOME and XDG_CONFIG_HOME in \"env\", "
         "which Codex's own command cannot."},
        {Assistant::vsCode,
         "VS Code's own install link cannot carry QUORVEL_SOCKET, XDG_DATA_HOME and XDG_CONFIG_HOME, so Set "
         "up puts the exact text, carrying them, on your clipboard and says where it goes."},
        {Assistant::zed, AssistantDetail::setUpLineFor(Assistant::zed)},
    };
    for (const Row& row : rows) {
        const AssistantDetail detail =
            AssistantDetail::make(row.assistant, State::notSetUp(), installedBridgePath, environment,
                                  AssistantHTTPOffer::offered(), {});
        EXPECT_EQ(detail.setUpLine, row.setUpLine);
        // Stops the test for a missing text, since the checks below dereference it.
        ASSERT_TRUE(detail.configuration().has_value()) << row.assistant.rawValue();
        EXPECT_EQ(detail.configuration(),
                  AssistantSetup::bridgeSnippet(row.assistant, installedBridgePath, environment)->text);
        // The comparison above would still hold if both sides dropped the environment, so one of
        // its values is looked for in the text itself.
        EXPECT_NE(detail.configuration()->find("/srv/data"), std::string::npos) << *detail.configuration();
    }
}

TEST(AssistantDetail, TextsOfThePage) {
    // The environment is empty, so Codex is set up by its own command here, in contrast to the row
    // for it in the test above.
    const AssistantDetail detail = AssistantDetail::make(
        Assistant::codex, State::notSetUp(), installedBridgePath, {}, AssistantHTTPOffer::offered(), {});
    EXPECT_EQ(detail.blurb, "OpenAI's agent, in the terminal and ChatGPT");
    EXPECT_EQ(detail.restartNote, "Quit Codex and open it again.");
    EXPECT_EQ(detail.setUpLine,
              "Quorvel runs Codex's own command to register Quorvel, so the assistant's own tool "
              "writes its own configuration.");
    // Only the path is written out, so the site can change in one place without touching this
    // test.
    EXPECT_EQ(detail.guideURL, std::string(AssistantDetail::guideSite) + "/connect/codex");
    EXPECT_EQ(detail.downloadURL, Assistant(Assistant::codex).downloadURL());
    EXPECT_EQ(
        AssistantDetail::setUpLineFor(Assistant::zed),
        "Zed has no configuration Quorvel can safely write, so Set up puts the exact text on your clipboard "
        "and says where it goes.");
    EXPECT_EQ(AssistantDetail::setUpLineFor(Assistant::cursor),
              "Quorvel opens Cursor's own install link. Cursor shows the command it is about to add and asks "
              "you to "
              "confirm.");
}

TEST(AssistantDetail, StateDecidesTitleAndPrimaryAction) {
    // The title and the action are read from the detail, while the accessibility text comes from
    // the state itself.
    struct Row {
        State state;
        std::string_view title;
        std::string_view accessibility;
        Action action;
    };
    // The flag of setUp changes the action and not the title: true gives open, false gives
    // setUpAgain. The flag of missing does the reverse, adding "yet" to both texts and leaving the
    // action alone. An unreadable settings file gives no action at all, and an assistant that is
    // not installed gives get.
    const Row rows[] = {
        {State::setUp(true), "Set up on this computer", "set up", Action::open},
        {State::setUp(false), "Set up on this computer", "set up", Action::setUpAgain},
        {State::connected(), "Connected now", "connected", Action::setUpAgain},
        {State::notSetUp(), "On this computer, not set up yet", "not set up", Action::setUp},
        {State::notInstalled(), "Not on this computer", "not installed", Action::get},
        {State::notUpdated(), "Not updated, set it up again", "not updated", Action::setUpAgain},
        {State::elsewhere(), "Its entry points elsewhere", "another entry under Quorvel's name",
         Action::setUpAgain},
        {State::missing(), "Not in its settings", "not in its settings", Action::setUpAgain},
        {State::missing(true), "Not in its settings yet", "not in its settings yet", Action::setUpAgain},
        {State::unreadable(), "Its settings file cannot be read", "its settings file cannot be read",
         Action::none},
        {State::addressOff(), "The local address is off", "the local address is off", Action::setUpAgain},
    };
    for (const Row& row : rows) {
        // The assistant, the path and the offers stay the same for each row, so a difference in
        // the result can come only from the state.
        const AssistantDetail detail = AssistantDetail::make(Assistant::warp, row.state, installedBridgePath,
                                                             {}, AssistantHTTPOffer::offered(), {});
        EXPECT_EQ(detail.stateTitle(), row.title);
        EXPECT_EQ(row.state.accessibilityValue(), row.accessibility);
        EXPECT_EQ(detail.primaryAction(), row.action);
    }
    // Open and get carry the assistant's name, and setUpAgain does not.
    EXPECT_EQ(AssistantDetail::actionTitle(Action::open, Assistant::warp), "Open Warp");
    EXPECT_EQ(AssistantDetail::actionTitle(Action::get, Assistant::warp), "Get Warp");
    EXPECT_EQ(AssistantDetail::actionTitle(Action::setUpAgain, Assistant::warp), "Set up again");
    // No action still has a title, the empty string, so callers need no special case to ask for
    // it.
    EXPECT_EQ(AssistantDetail::actionTitle(Action::none, Assistant::warp), "");
}

// Why an assistant recorded set up does not reach Quorvel when its file holds none of Quorvel's entries, by
// what Set up does for it: writes the file, opens its own link again, or waits for the link just opened.
TEST(AssistantDetail, AMissingEntrySaysWhatSetUpAgainDoes) {
    struct Row {
        bool confirming;
        bool opensLink;
        std::string_view says;
    };
    // The link flag picks the second sentence over the first. While a confirmation is awaited the
    // text no longer tells the user to set up again, because the link has already been opened and
    // the answer is now due in Cursor.
    const Row rows[] = {
        {false, false, "Set up again puts Quorvel's entry back."},
        {false, true, "Set up again opens Cursor's install link, and Cursor asks you to confirm it."},
        {true, true, "Cursor asks you to confirm the entry its install link brings."},
    };
    for (const Row& row : rows) {
        const std::string line = AssistantDetail::missingReason(Assistant::cursor, "~/.cursor/mcp.json",
                                                                row.confirming, row.opensLink);
        // Looks for the sentence inside the line, so the wording around it may change. The path
        // must appear in each case, to tell the user which file was looked at.
        EXPECT_NE(line.find(row.says), std::string::npos) << line;
        EXPECT_NE(line.find("~/.cursor/mcp.json"), std::string::npos) << line;
    }
}

} // namespace
} // namespace quorvel
