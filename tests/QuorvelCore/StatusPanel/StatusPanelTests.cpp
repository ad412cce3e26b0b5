/*
 * Tests the model behind the status panel. StatusPanel::make takes the number of delivered
 * answers, the app lists, the installed and set-up assistants, the live sessions and a rule for
 * which assistants can be opened; from these it builds the header, app rows, assistant rows and
 * footer. The assistant tests share a fixture that holds those inputs and renders the resulting
 * rows as text lines, so a failure shows whole rows. The remaining tests call the summaries,
 * titles, panes and routes directly, without building a panel.
 */
#include "QuorvelCore/StatusPanel/StatusPanel.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using Row = StatusPanel::AssistantRow;
using State = Row::State;

// Prints canOpen for the set-up state alone. The flag appears as 1 or 0, since bool is streamed
// without boolalpha, and the expected lines below rely on that. There is no default branch, so a
// compiler that warns about unhandled enumerators will point here when a kind is added.
std::ostream& operator<<(std::ostream& out, const State& state) {
    switch (state.kind()) {
    case State::Kind::setUp:
        return out << "setUp(canOpen: " << state.canOpen() << ")";
    case State::Kind::connected:
        return out << "connected";
    case State::Kind::notSetUp:
        return out << "notSetUp";
    }
    return out;
}

/// A row as one line, so that a failed comparison shows every field.
std::string describe(const Row& row) {
    // The fields are id, assistant, label and state, with "none" for a row that belongs to no
    // known assistant. The http suffix appears only when set, so an expected line without it also
    // asserts that the session is not over HTTP.
    std::ostringstream out;
    out << row.id << " | " << (row.assistant ? row.assistant->rawValue() : "none") << " | " << row.label
        << " | " << row.state << (row.overHTTP ? " | http" : "");
    return out.str();
}

std::vector<std::string> describe(const std::vector<Row>& rows) {
    std::vector<std::string> lines;
    for (const Row& row : rows) {
        lines.push_back(describe(row));
    }
    return lines;
}

/// Sessions as the registry hands them out, and the assistants' side of the panel.
class StatusPanelAssistants : public ::testing::Test {
protected:
    // Leaves client empty when no name is given, which is how a session that has not identified
    // itself is represented in these tests.
    static Session socketSession(std::int64_t id, std::optional<std::string> clientName) {
        Session session;
        session.id = id;
        if (clientName) {
            session.client = ClientIdentity{*clientName, "1.0"};
        }
        return session;
    }
    static Session httpSession(std::int64_t id, ConnectionName name,
                               std::optional<std::string> clientName = std::nullopt) {
        // Starts from a socket session and replaces its transport, so number 5 gets the connection
        // id "connection-5". Without a client name, the connection's own name is all there is to
        // identify the assistant by.
        Session session = socketSession(id, std::move(clientName));
        session.via = Session::Via::http("connection-" + std::to_string(id), std::move(name));
        return session;
    }

    // Reads the fixture's fields at the moment of the call, so a test can change them and call
    // again. The answer count and the app lists stay empty because they belong to other parts of
    // the panel.
    std::vector<std::string> rows() const {
        return describe(StatusPanel::make(0, {}, {}, installed, setUp, sessions, canOpen).assistants);
    }

    // Installed and set up are separate lists, and an assistant may be in one without the other.
    // Several tests depend on that.
    std::vector<Assistant> installed;
    std::vector<Assistant> setUp;
    std::vector<Session> sessions;
    /// Claude Desktop and Cursor have an application to open; the others are found by command or folder.
    StatusPanel::CanOpen canOpen = [](Assistant assistant) {
        return assistant == Assistant::claudeDesktop || assistant == Assistant::cursor;
    };
};

// One delivered answer is enough to switch from waiting to serving. The 27 is the size of the
// catalogue and not a count of answers, so 1 and 40,000 give the same status.
TEST(StatusPanelHeader, ServesEveryCatalogueToolOnceAnyAnswerWasDelivered) {
    struct Case {
        std::int64_t answers;
        StatusPanel::Header::Status expected;
    };
    const std::vector<Case> cases = {
        {0, StatusPanel::Header::Status::waitingForFirstAnswer()},
        {1, StatusPanel::Header::Status::serving(27)},
        {40'000, StatusPanel::Header::Status::serving(27)},
    };
    for (const Case& c : cases) {
        // Every app switched off: the count is what the catalogue offers, not what is on.
        const StatusPanel panel = StatusPanel::make(c.answers, {}, {}, {}, {}, {}, {});
        EXPECT_EQ(panel.header.status, c.expected) << c.answers;
    }
    EXPECT_EQ(StatusPanel::servedToolCount(), 27);
    // While waiting there is no tool count at all, rather than a count of zero.
    EXPECT_FALSE(StatusPanel::Header::Status::waitingForFirstAnswer().toolCount().has_value());
}

// The second argument lists the apps switched on, the third those that lack access. Mail is in
// both and asks for attention; Notes lacks access but is off, so it does not.
TEST(StatusPanelApps, OneRowPerAppInOrderAndAttentionOnlyForSwitchedOnApps) {
    const StatusPanel panel =
        StatusPanel::make(0, {ManagedApp::calendar, ManagedApp::mail, ManagedApp::location},
                          {ManagedApp::mail, ManagedApp::notes}, {}, {}, {}, {});
    // Each row reads app, tool count, on, needs attention. Apps that are off keep their row and
    // their count, and the counts add up to the 27 tools of the header.
    const std::vector<StatusPanel::AppRow> expected = {
        {ManagedApp::calendar, 4, true, false},  {ManagedApp::reminders, 3, false, false},
        {ManagedApp::contacts, 1, false, false}, {ManagedApp::mail, 6, true, true},
        {ManagedApp::notes, 3, false, false},    {ManagedApp::messages, 3, false, false},
        {ManagedApp::maps, 2, false, false},     {ManagedApp::weather, 2, false, false},
        {ManagedApp::location, 1, true, false},  {ManagedApp::shortcuts, 2, false, false},
    };
    EXPECT_EQ(panel.apps, expected);
    EXPECT_EQ(panel.footer, (std::vector<StatusPanel::FooterItem>{StatusPanel::FooterItem::settings,
                                                                  StatusPanel::FooterItem::quit}));
}

// The input is out of order and names Zed twice, yet the rows come out in catalogue order with one
// row per assistant. Codex is set up but the fixture's rule does not let it open, hence canOpen:
// 0.
TEST_F(StatusPanelAssistants, InstalledAssistantsInCatalogueOrderWithTheirState) {
    installed = {Assistant::zed, Assistant::cursor, Assistant::claudeDesktop, Assistant::codex,
                 Assistant::zed};
    setUp = {Assistant::claudeDesktop, Assistant::codex, Assistant::windsurf};
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "claude-desktop | claude-desktop | Claude Desktop | setUp(canOpen: 1)",
                          "cursor | cursor | Cursor | notSetUp",
                          "codex | codex | Codex | setUp(canOpen: 0)",
                          "zed | zed | Zed | notSetUp",
                      }))
        << "Windsurf was set up but is not installed: no row";
}

TEST_F(StatusPanelAssistants, WithoutAnOpeningRuleNoSetUpAssistantCanOpen) {
    installed = {Assistant::claudeDesktop};
    setUp = {Assistant::claudeDesktop};
    // A missing rule has to be read as "cannot open" for all assistants, not called. With the
    // fixture's rule the same row would say canOpen: 1.
    canOpen = nullptr;
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "claude-desktop | claude-desktop | Claude Desktop | setUp(canOpen: 0)"}));
}

// A live session outranks being set up, so the state is connected. When an installed assistant has
// two sessions they share its row, and the earlier one decides whether it is marked as HTTP.
TEST_F(StatusPanelAssistants, TheFirstLiveSessionOfAnInstalledAssistantDecidesOverHTTP) {
    installed = {Assistant::claudeCode};
    setUp = {Assistant::claudeCode};

    sessions = {socketSession(1, "claude-code"),
                httpSession(2, ConnectionName::assistant(Assistant::claudeCode))};
    EXPECT_EQ(rows(), (std::vector<std::string>{"claude-code | claude-code | Claude Code | connected"}));

    // The client name matches whatever its case. If "CLAUDE-CODE" were not recognised, session 5
    // would get a row of its own and the single expected line would fail.
    sessions = {httpSession(4, ConnectionName::assistant(Assistant::claudeCode)),
                socketSession(5, "CLAUDE-CODE")};
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"claude-code | claude-code | Claude Code | connected | http"}));
}

// Installed assistants come first, then the left-over sessions sorted by number, although the
// input is shuffled. Session 8 is missing from the result because Cursor's row has taken it.
TEST_F(StatusPanelAssistants, SessionsOfNoInstalledAssistantFollowByNumber) {
    installed = {Assistant::cursor};
    setUp = {Assistant::claudeDesktop};
    sessions = {
        socketSession(9, "  probe\t"),
        socketSession(3, "claude-ai"), // Claude Desktop: set up, no longer installed
        httpSession(5, ConnectionName::other("  Night shift  ")),
        socketSession(7, std::nullopt),
        socketSession(8, "cursor-vscode"), // shown by Cursor's own row
        httpSession(6, ConnectionName::assistant(Assistant::zed)),
    };
    // The label is the assistant's name when one is recognised, then the connection's own name,
    // then "Unknown assistant" with the client's name in brackets if it gave one. Both free-form
    // names are trimmed: "  probe\t" shows as "probe".
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "cursor | cursor | Cursor | connected",
                          "session-3 | claude-desktop | Claude Desktop | connected",
                          "session-5 | none | Night shift | connected | http",
                          "session-6 | zed | Zed | connected | http",
                          "session-7 | none | Unknown assistant | connected",
                          "session-9 | none | Unknown assistant (probe) | connected",
                      }));
}

// Sessions merge into one row only for installed assistants. Here the assistant is not installed,
// so the row ids come from the session numbers and keep the two rows apart.
TEST_F(StatusPanelAssistants, ASecondSessionOfAnUninstalledAssistantGetsItsOwnRow) {
    sessions = {socketSession(12, "claude-code"), socketSession(11, "claude-code")};
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "session-11 | claude-code | Claude Code | connected",
                          "session-12 | claude-code | Claude Code | connected",
                      }));
}

// The order is connected, then set up, then nothing found, then found but not set up. A lower
// state is not mentioned once a higher one applies: one connected row beside two set-up rows gives
// "1 connected now". Both set-up variants count alike, whether or not they can be opened.
TEST(StatusPanelSummaries, AssistantsSummaryTakesTheFirstRuleThatApplies) {
    const Row connected{"a", std::nullopt, "A", State::connected(), false};
    const Row setUpOpen{"b", std::nullopt, "B", State::setUp(true), false};
    const Row setUpClosed{"c", std::nullopt, "C", State::setUp(false), false};
    const Row found{"d", std::nullopt, "D", State::notSetUp(), false};
    struct Case {
        std::vector<Row> rows;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{connected, setUpOpen, setUpClosed}, "1 connected now"},
        {{connected, found, connected}, "2 connected now"},
        {{setUpOpen, setUpClosed}, "2 set up"},
        {{found, setUpClosed}, "1 set up"},
        {{}, "None found on this computer yet"},
        {{found}, "1 found, not set up"},
        {{found, found, found}, "3 found, not set up"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusPanel::assistantsSummary(c.rows), c.expected) << c.expected;
    }
}

TEST(StatusPanelSummaries, AppsSummaryAndToolsTitle) {
    struct AppsCase {
        std::int64_t on;
        std::int64_t total;
        std::string expected;
    };
    // Zero is decided before "all", since 0 of 0 would fit both and must read "None switched on".
    // Numbers are printed without digit grouping, so 1234 stays 1234.
    for (const AppsCase& c : std::vector<AppsCase>{{0, 0, "None switched on"},
                                                   {0, 10, "None switched on"},
                                                   {10, 10, "All 10 switched on"},
                                                   {3, 10, "3 of 10 switched on"},
                                                   {1, 1, "All 1 switched on"},
                                                   {1234, 5000, "1234 of 5000 switched on"}}) {
        EXPECT_EQ(StatusPanel::appsSummary(c.on, c.total), c.expected);
    }
    EXPECT_EQ(StatusPanel::toolsTitle(0), "0 tools");
    EXPECT_EQ(StatusPanel::toolsTitle(1), "1 tool");
    EXPECT_EQ(StatusPanel::toolsTitle(27), "27 tools");
    EXPECT_EQ(StatusPanel::toolsTitle(10000), "10000 tools");
    EXPECT_EQ(StatusPanel::openInSettings("Mail"), "Mail \u2014 opens in Settings");
}

// Collects the raw values as views while the pane is a loop variable, so rawValue must refer to
// text that outlives the pane it was called on.
TEST(StatusPanelPane, RawValuesMatchExactly) {
    std::vector<std::string_view> raws;
    for (StatusPanel::Pane pane : StatusPanel::Pane::allCases()) {
        raws.push_back(pane.rawValue());
        EXPECT_EQ(StatusPanel::Pane::fromRawValue(pane.rawValue()), pane);
    }
    EXPECT_EQ(raws, (std::vector<std::string_view>{"general", "apps", "assistants", "connections"}));
    // Parsing neither trims nor ignores case. An unknown value gives an empty optional instead of
    // falling back to a default pane.
    for (std::string_view refused : {"General", "APPS", " apps", "connections ", "", "settings"}) {
        EXPECT_EQ(StatusPanel::Pane::fromRawValue(refused), std::nullopt) << '"' << refused << '"';
    }
}

TEST(StatusPanelNavigation, FooterItemsAndRoutes) {
    using Item = StatusPanel::FooterItem;
    using Route = StatusPanel::Route;
    EXPECT_EQ(Item(Item::settings).title(), "Settings");
    EXPECT_EQ(Item(Item::settings).systemImage(), "gearshape");
    // Settings leads to the general pane, while Quit has no pane because it opens nothing.
    EXPECT_EQ(Item(Item::settings).pane(), StatusPanel::Pane::general);
    EXPECT_EQ(Item(Item::quit).title(), "Quit");
    EXPECT_EQ(Item(Item::quit).systemImage(), "power");
    EXPECT_EQ(Item(Item::quit).pane(), std::nullopt);

    // Home is the root: it has no title and nothing to go back to, so both back values are empty.
    EXPECT_EQ(Route(Route::home).title(), std::nullopt);
    EXPECT_EQ(Route(Route::home).back(), std::nullopt);
    EXPECT_EQ(Route(Route::home).backTitle(), std::nullopt);
    EXPECT_EQ(Route(Route::apps).title(), "Apps");
    EXPECT_EQ(Route(Route::assistants).title(), "Assistants");
    for (Route route : {Route(Route::apps), Route(Route::assistants)}) {
        EXPECT_EQ(route.back(), Route::home);
        // The back title is the product's name, because home has no title of its own to show.
        EXPECT_EQ(route.backTitle(), "Quorvel");
    }
}

// The bytes E2 80 A6 are the single ellipsis character and E2 86 92 the right arrow. Typing three
// full stops or "->" instead would fail here.
TEST(StatusPanelTexts, EllipsisAndArrowAreSingleCharacters) {
    EXPECT_EQ(StatusPanel::otherAssistantsTitle, "Other assistants\xE2\x80\xA6");
    EXPECT_EQ(StatusPanel::connectionsTitle, "Connections\xE2\x80\xA6");
    EXPECT_EQ(StatusPanel::needsAttentionHelp,
              "Switched on, but Quorvel has no access to it yet. Open Settings \xE2\x86\x92 Apps to fix it.");
}

} // namespace
} // namespace quorvel
