/*
 * Pins the texts, figures and rules behind the page that shows how assistants connect, along with
 * the modes of the local address and the token file. ConnectionsPane::make joins stored
 * connections with live sessions into rows and a session count, and hides the address or the
 * invitation where the mode or the switch rules them out. Lines, stats and the summary are then
 * computed from that record and the number of direct sessions passed in. The longer sentences come
 * from static composers, which are compared word for word, so a change of wording has to be made
 * here too.
 */
#include "QuorvelCore/Connections/ConnectionsPane.h"

#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Falls on a whole second, which the file form tests rely on: the form keeps no fractions, so this
// value survives being written and read back.
const Instant tokenIssuedAt = utcInstant(2025, 3, 4, 5, 6, 7);

TEST(EndpointAuth, MembersOfEachMode) {
    struct Case {
        EndpointAuth auth;
        const char* raw;
        bool requiresCredential;
        bool acceptsEndpointToken;
        bool acceptsApprovals;
    };
    // The rows must stand in the order of allEndpointAuths, because the loop compares the two by
    // index.
    const Case cases[] = {
        {EndpointAuth::open, "open", false, false, false},
        {EndpointAuth::token, "token", true, true, false},
        {EndpointAuth::approval, "approval", true, false, true},
    };
    // Has to be an ASSERT: it stops the test before the loop could read past the shorter list, and
    // it fails when a mode is added without a row here.
    ASSERT_EQ(allEndpointAuths.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(allEndpointAuths[i], c.auth);
        EXPECT_EQ(rawValue(c.auth), c.raw);
        EXPECT_EQ(endpointAuthFromRawValue(c.raw), c.auth);
        EXPECT_EQ(requiresCredential(c.auth), c.requiresCredential) << c.raw;
        EXPECT_EQ(acceptsEndpointToken(c.auth), c.acceptsEndpointToken) << c.raw;
        // Shares the column of acceptsEndpointToken: the mode that takes the token is also the one
        // whose secret is written into the assistants' settings.
        EXPECT_EQ(writesSecretIntoConfigs(c.auth), c.acceptsEndpointToken) << c.raw;
        EXPECT_EQ(acceptsApprovals(c.auth), c.acceptsApprovals) << c.raw;
    }
    EXPECT_EQ(defaultEndpointAuth, EndpointAuth::token);
    // Raw values match by exact case. Text that is no mode gives nullopt and not the default, so
    // the caller has to choose what to fall back on.
    EXPECT_EQ(endpointAuthFromRawValue("Token"), std::nullopt);
    EXPECT_EQ(endpointAuthFromRawValue(""), std::nullopt);
}

TEST(ConnectionsPane, FixedTextsAndWays) {
    EXPECT_EQ(ConnectionsPane::doorUnavailableBody,
              "Quorvel has no local address on this computer. Settings \xE2\x86\x92 Connections says why.");
    EXPECT_EQ(ConnectionsPane::noTokenToWriteReason,
              "Quorvel has no token for this address yet. Choose Token under Who gets in and try again.");
    EXPECT_EQ(ConnectionsPane::rawValue(ConnectionsPane::Way::direct), "direct");
    EXPECT_EQ(ConnectionsPane::rawValue(ConnectionsPane::Way::local), "local");
    EXPECT_EQ(ConnectionsPane::wayFromRawValue("local"), ConnectionsPane::Way::local);
    EXPECT_EQ(ConnectionsPane::wayFromRawValue("direct"), ConnectionsPane::Way::direct);
    // Like the modes, the ways are read back by exact case.
    EXPECT_EQ(ConnectionsPane::wayFromRawValue("Local"), std::nullopt);
}

TEST(ConnectionsPane, TextsNameNoOtherSystem) {
    using P = ConnectionsPane;
    for (const std::string_view text : {P::subtitle,
                                        P::directPledge,
                                        P::directEmptyBody,
                                        P::localOffBody,
                                        P::thisMacOnly,
                                        P::tokenBody,
                                        P::openNoTokenBody,
                                        P::approvalNoTokenBody,
                                        P::useItForNote,
                                        P::addBody,
                                        P::emptyBody,
                                        P::unkeyedEmptyBody,
                                        P::askBeforeBody,
                                        P::invitationBody,
                                        P::nameNotCheckedHelp,
                                        P::addSheetBody,
                                        P::otherBody,
                                        P::reissueQuestion,
                                        P::reissueBody,
                                        P::openDoorBody,
                                        P::doorUnavailableBody,
                                        P::noTokenToWriteReason}) {
        // The search is for plain substrings and minds case, so "Mac" would also be found in
        // "macOS" or "Machine", but not in "machine".
        for (const char* word : {"Mac", "macOS", "menu bar", "System Settings"}) {
            EXPECT_EQ(text.find(word), std::string_view::npos) << text;
        }
    }
}

TEST(EndpointToken, MintedTokensAreFreshKeysIssuedAtTheGivenInstant) {
    const ConnectionsPane::EndpointToken token = ConnectionsPane::EndpointToken::mint(tokenIssuedAt);
    // The 51 characters include the prefix checked on the next line.
    EXPECT_EQ(token.secret.size(), 51u);
    EXPECT_TRUE(token.secret.starts_with(AccessKey::prefix));
    EXPECT_EQ(token.issuedAt, tokenIssuedAt);
    // Both tokens are minted for the same instant, so the secret cannot be worked out from the
    // time alone.
    EXPECT_NE(EndpointToken::mint(tokenIssuedAt).secret, token.secret);
}

TEST(EndpointToken, MaskedIsThePrefixAndSixteenBulletsForEveryToken) {
    // masked() takes no token, so neither the length nor a single character of a secret can show
    // in what it returns.
    const std::string masked = EndpointToken::masked();
    EXPECT_EQ(masked,
              "quorvel_\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
              "\u2022\u2022");
    // Counts characters and not bytes: 8 for the prefix and 16 bullets make 24, while in UTF-8, at
    // three bytes a bullet, the same text is 56 bytes long.
    EXPECT_EQ(unicode::characterCount(masked), 24);
}

TEST(EndpointToken, FileFormIsACompactObjectWithSecretFirst) {
    // The extra 900 milliseconds show that the file form drops fractions: they are missing from
    // the text, and the token read back equals one issued on the whole second.
    const EndpointToken token{"quorvel_abc", tokenIssuedAt + std::chrono::milliseconds(900)};
    EXPECT_EQ(token.encodeFile(), R"({"secret":"quorvel_abc","issuedAt":"2025-03-04T05:06:07Z"})");
    EXPECT_EQ(EndpointToken::decodeFile(token.encodeFile()), (EndpointToken{"quorvel_abc", tokenIssuedAt}));
    // Reading is looser than writing: the members may come in another order, and an unknown one is
    // passed over.
    EXPECT_EQ(EndpointToken::decodeFile(R"({"issuedAt":"2025-03-04T05:06:07Z","secret":"s","extra":[1]})"),
              (EndpointToken{"s", tokenIssuedAt}));
}

TEST(EndpointToken, DocumentsThatAreNoToken) {
    // Covers a missing member, a date that is no date or has a space in place of the T, a secret
    // that is a number, a document that is not an object, and text that is not complete JSON.
    const char* texts[] = {
        R"({"issuedAt":"2025-03-04T05:06:07Z"})",
        R"({"secret":"s"})",
        R"({"secret":"s","issuedAt":"yesterday"})",
        R"({"secret":"s","issuedAt":"2025-03-04 05:06:07"})",
        R"({"secret":1,"issuedAt":"2025-03-04T05:06:07Z"})",
        R"(["s"])",
        "{",
        "",
    };
    for (const char* text : texts) {
        // Broken JSON and a wrong member must both surface as DecodingError, so a caller has one
        // type to catch for a bad token file.
        EXPECT_THROW(EndpointToken::decodeFile(text), DecodingError) << text;
    }
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The creation time given to the stored connections below; the rows must carry it over unchanged.
const Instant paneT0 = utcInstant(2026, 3, 11, 9, 30, 0);

HTTPConnection paneConnection(std::string id, ConnectionName name, CredentialKind kind) {
    // The hash and the creation time are the same for each connection made here, so tests can tell
    // them apart by id, name and kind alone.
    return HTTPConnection{std::move(id), std::move(name), kind, CredentialHash::hashing("x"),
                          paneT0,        std::nullopt};
}

Session paneSession(std::int64_t id, std::optional<std::string> connection) {
    // Without a connection id, via keeps its default, which the tests use as a session that did
    // not come over HTTP. With one, the session is tied to its row by that id; the name "Client"
    // matches no row.
    Session session;
    session.id = id;
    if (connection) {
        session.via = Session::Via::http(*connection, ConnectionName::other("Client"));
    }
    return session;
}

TEST(ConnectionsPaneRecord, MakeTurnsConnectionsIntoRowsAndMarksTheLiveOnes) {
    const std::vector<HTTPConnection> connections{
        paneConnection("a", ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken),
        paneConnection("b", ConnectionName::other("  \n "), CredentialKind::oauthToken),
        paneConnection("c", ConnectionName::other(" Remote "), CredentialKind::accessKey),
        paneConnection("d", ConnectionName::assistant(Assistant::zed), CredentialKind::unkeyed),
    };
    // Two sessions on "a" mark it once; one on an id no row has marks nothing; a socket session adds nothing.
    const std::vector<Session> sessions{paneSession(1, "a"), paneSession(2, "a"), paneSession(3, "gone"),
                                        paneSession(4, std::nullopt)};
    // After the address come the failure, whether an invitation is out, whether the address is
    // switched on, and the mode. The two flags are neighbours of the same type, so swapping them
    // would still compile.
    const ConnectionsPane pane = ConnectionsPane::make(connections, sessions, "http://127.0.0.1:1/mcp",
                                                       std::nullopt, false, true, EndpointAuth::token);
    struct Case {
        const char* id;
        std::optional<Assistant> assistant;
        const char* name;
        bool nameChecked;
        bool isConnected;
    };
    // Names from access keys and endpoint tokens count as checked; those from approved or unkeyed
    // connections do not. A blank name falls back to "Other assistant", and spaces around "Remote"
    // are trimmed. Row "a" is live once, although two sessions use it.
    const Case cases[] = {
        {"a", Assistant::cursor, "Cursor", true, true},
        {"b", std::nullopt, "Other assistant", false, false},
        {"c", std::nullopt, "Remote", true, false},
        {"d", Assistant::zed, "Zed", false, false},
    };
    // Stops the test on a wrong count, since the loop below indexes both lists and the connections
    // with the same i.
    ASSERT_EQ(pane.rows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const ConnectionsPane::Row& row = pane.rows[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(row.id, c.id);
        EXPECT_EQ(row.assistant, c.assistant);
        EXPECT_EQ(row.name, c.name);
        EXPECT_EQ(row.nameChecked, c.nameChecked);
        EXPECT_EQ(row.isConnected, c.isConnected);
        // Comparing with connections[i] also pins that the rows keep the order of the connections.
        EXPECT_EQ(row.credential, connections[i].credential);
        EXPECT_EQ(row.createdAt, paneT0);
    }
    // Sessions 1, 2 and 3 count, the last although no row has its id. Session 4 did not come over
    // HTTP and is left out.
    EXPECT_EQ(pane.httpSessions, 3);
    // With the address switched on, the local way lists each stored row, while the direct way has
    // none of its own.
    EXPECT_EQ(pane.rowsOn(ConnectionsPane::Way::local), pane.rows);
    EXPECT_TRUE(pane.rowsOn(ConnectionsPane::Way::direct).empty());
}

TEST(ConnectionsPaneRecord, TheAddressIsGatedButAFailureShowsWheneverItIsSet) {
    struct Case {
        bool isLocalOpen;
        bool isInviting;
        EndpointAuth auth;
        // The address shows when it is switched on, or when an invitation is out in approval mode.
        // So {false, true, approval} has an address although the switch is off, while {false,
        // true, token} has none.
        bool address;
        bool invitationShown;
    };
    // Only approval mode lets an assistant register, so an invitation left from it is shown in no other.
    const Case cases[] = {
        {false, false, EndpointAuth::token, false, false}, {true, false, EndpointAuth::token, true, false},
        {false, true, EndpointAuth::token, false, false},  {true, true, EndpointAuth::token, true, false},
        {false, true, EndpointAuth::approval, true, true}, {true, true, EndpointAuth::approval, true, true},
        {false, true, EndpointAuth::open, false, false},   {true, true, EndpointAuth::open, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "open=" << c.isLocalOpen << " inviting=" << c.isInviting << " auth=" << int(c.auth));
        const ConnectionsPane pane = ConnectionsPane::make({}, {}, "http://127.0.0.1:1/mcp", "port taken",
                                                           c.isInviting, c.isLocalOpen, c.auth);
        EXPECT_EQ(pane.address.has_value(), c.address);
        // The failure is passed on in each combination, even where the address itself is held
        // back.
        EXPECT_EQ(pane.failure, "port taken");
        EXPECT_EQ(pane.isInviting, c.invitationShown);
        // No connections are stored in these cases, so an invitation on show is the one thing that
        // keeps the pane from being empty.
        EXPECT_EQ(pane.isEmpty(), !c.invitationShown);
        EXPECT_EQ(pane.isOn(ConnectionsPane::Way::local), c.isLocalOpen);
        // The direct way has no switch: it is on whatever the flags and the mode say.
        EXPECT_TRUE(pane.isOn(ConnectionsPane::Way::direct));
    }
}

TEST(ConnectionsPaneRecord, LinesOfTheWaysCountTheLiveSessionsTheSummaryCountsForThem) {
    // Takes the pane by value, so the failure is set on a copy and the helper can wrap a freshly
    // built pane inside the table.
    const auto failingPane = [](ConnectionsPane made) {
        made.failure = "port taken";
        return made;
    };
    // Fills in the fields directly and does not go through make, which allows pairs such as three
    // rows with no live session. The rows are blank, because here their number is what matters.
    const auto pane = [](std::size_t rows, std::int64_t http, bool open, EndpointAuth auth) {
        ConnectionsPane made;
        made.rows.resize(rows);
        made.httpSessions = http;
        made.isLocalOpen = open;
        made.auth = auth;
        return made;
    };
    struct Case {
        ConnectionsPane pane;
        ConnectionsPane::Way way;
        std::int64_t direct;
        const char* line;
    };
    // For the local way the first match decides: switched off, then failed to open, then open
    // mode, then the session count. So a failure in open mode reads "could not open", and a
    // failure with the switch off still reads "off". The direct line takes its number from the
    // argument: 12, not the 4 HTTP sessions.
    const Case cases[] = {
        {pane(0, 0, false, EndpointAuth::token), ConnectionsPane::Way::direct, 0,
         "always on \u00b7 0 using it"},
        {pane(0, 0, false, EndpointAuth::token), ConnectionsPane::Way::direct, 1,
         "always on \u00b7 1 using it"},
        {pane(0, 4, false, EndpointAuth::token), ConnectionsPane::Way::direct, 12,
         "always on \u00b7 12 using it"},
        {pane(3, 1, false, EndpointAuth::token), ConnectionsPane::Way::local, 0, "off"},
        {pane(3, 1, true, EndpointAuth::open), ConnectionsPane::Way::local, 0, "on \u00b7 open to anything"},
        {pane(0, 0, true, EndpointAuth::token), ConnectionsPane::Way::local, 2, "on \u00b7 nothing using it"},
        // One session on the shared token and nothing stored: the summary's one is the address's one.
        {pane(0, 1, true, EndpointAuth::token), ConnectionsPane::Way::local, 0, "on \u00b7 1 using it"},
        // Stored connections nobody is using right now use nothing.
        {pane(3, 0, true, EndpointAuth::approval), ConnectionsPane::Way::local, 0,
         "on \u00b7 nothing using it"},
        {pane(1, 3, true, EndpointAuth::token), ConnectionsPane::Way::local, 0, "on \u00b7 3 using it"},
        // Switched on, but the door did not open: nothing can be using it.
        {failingPane(pane(0, 0, true, EndpointAuth::token)), ConnectionsPane::Way::local, 0,
         "on \u00b7 could not open"},
        {failingPane(pane(0, 0, true, EndpointAuth::open)), ConnectionsPane::Way::local, 0,
         "on \u00b7 could not open"},
        {failingPane(pane(0, 0, false, EndpointAuth::token)), ConnectionsPane::Way::local, 0, "off"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.pane.line(c.way, c.direct), c.line);
        // Limited to the local rows that are switched on and not in open mode, because the open
        // line gives no number that could be matched against the summary.
        if (c.way == ConnectionsPane::Way::local && c.pane.isLocalOpen && c.pane.auth != EndpointAuth::open) {
            // The summary adds both ways together: 2 direct and 0 over HTTP must show as 2. This
            // looks for the digits anywhere in the line; the full wording is pinned in a test of
            // its own.
            EXPECT_NE(c.pane.summaryLine(c.direct).find(std::to_string(c.direct + c.pane.httpSessions)),
                      std::string::npos);
        }
    }
}

TEST(ConnectionsPaneRecord, StatsOfTheWays) {
    using Tone = ConnectionsPane::Stat::Tone;
    ConnectionsPane pane;
    pane.rows.resize(1);
    pane.isLocalOpen = true;
    // The direct way ignores the port it is given: 13579 appears in none of its figures. Its count
    // is the 2 passed in, not the one stored row.
    EXPECT_EQ(pane.stats(ConnectionsPane::Way::direct, 2, 13579),
              (std::vector<ConnectionsPane::Stat>{{"2", "assistants", Tone::plain},
                                                  {"Built in", "how it connects", Tone::plain},
                                                  {"None", "setup needed", Tone::positive}}));
    // Open mode is the one that asks for attention; the two modes that require a credential get
    // the positive tone.
    const std::pair<EndpointAuth, ConnectionsPane::Stat> modes[] = {
        {EndpointAuth::open, {"Open", "who gets in", Tone::attention}},
        {EndpointAuth::token, {"Token", "who gets in", Tone::positive}},
        {EndpointAuth::approval, {"Approval", "who gets in", Tone::positive}},
    };
    for (const auto& [auth, third] : modes) {
        pane.auth = auth;
        // Here the count is the single stored row and not the 2 direct sessions, so the label is
        // in the singular. The port is shown as text.
        EXPECT_EQ(pane.stats(ConnectionsPane::Way::local, 2, 45121),
                  (std::vector<ConnectionsPane::Stat>{{"1", "assistant", Tone::plain},
                                                      {"45121", "port on this computer", Tone::plain},
                                                      third}));
    }
}

TEST(ConnectionsPaneRecord, TheAssistantsFigureCountsWhatItsPageListsInItsNumber) {
    struct Case {
        const char* name;
        ConnectionsPane::Way way;
        std::size_t rows;
        bool open;
        std::int64_t direct;
        // The rows leave the tone out, and the check below does not look at it.
        ConnectionsPane::Stat first;
    };
    using Stat = ConnectionsPane::Stat;
    // The direct way counts the sessions passed in, so three stored rows with no session give 0.
    // The local way counts rows, so one row beside five direct sessions gives 1. The label is
    // singular for exactly one, and 0 takes the plural.
    const Case cases[] = {
        {"OneSessionIsOneAssistant", ConnectionsPane::Way::direct, 0, false, 1, {"1", "assistant"}},
        {"NoSession", ConnectionsPane::Way::direct, 3, true, 0, {"0", "assistants"}},
        {"OneRowListed", ConnectionsPane::Way::local, 1, true, 5, {"1", "assistant"}},
        {"TwoRowsListed", ConnectionsPane::Way::local, 2, true, 0, {"2", "assistants"}},
        // With the address off the page lists none of the stored rows.
        {"AddressOffListsNone", ConnectionsPane::Way::local, 2, false, 0, {"0", "assistants"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionsPane pane;
        pane.rows.resize(c.rows);
        pane.isLocalOpen = c.open;
        pane.auth = EndpointAuth::token;
        // Kept as a copy: stats returns a temporary vector, and a reference to its front element
        // would dangle after this statement.
        const Stat first = pane.stats(c.way, c.direct, 45121).front();
        // Joining value and label makes a failure show the whole figure, such as "1 assistants",
        // and not just half of it.
        EXPECT_EQ(first.value + " " + first.label, c.first.value + " " + c.first.label);
    }
}

TEST(ConnectionsPaneRecord, TheSummaryCountsTheBridgeAndEveryLiveHTTPSession) {
    // One connection is stored in each case, yet the second case reads "0 connected now": the
    // summary counts sessions, not rows.
    const std::vector<HTTPConnection> connections{
        paneConnection("a", ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken)};
    struct Case {
        bool open;
        std::vector<Session> sessions;
        std::int64_t direct;
        const char* line;
    };
    // The number is HTTP sessions plus direct ones: 1 + 2 gives 3 in the third case and 3 + 1
    // gives 4 in the last. The words in front depend on the switch alone, even while nothing is
    // connected.
    const Case cases[] = {
        {false, {}, 0, "Direct only \u00b7 0 connected now"},
        {true, {}, 0, "Direct + address \u00b7 0 connected now"},
        {true, {paneSession(1, "a")}, 2, "Direct + address \u00b7 3 connected now"},
        // Open and token mode's sessions belong to no row, and count all the same.
        {true,
         {paneSession(1, "unkeyed"), paneSession(2, "unkeyed"), paneSession(3, "a")},
         1,
         "Direct + address \u00b7 4 connected now"},
    };
    for (const Case& c : cases) {
        const ConnectionsPane pane = ConnectionsPane::make(connections, c.sessions, "u", std::nullopt, false,
                                                           c.open, EndpointAuth::token);
        EXPECT_EQ(pane.summaryLine(c.direct), c.line);
    }
}

TEST(ConnectionsPaneRecord, ProvenanceWaysAndModes) {
    // Two kinds share a text: an access key and an endpoint token were both handed out by Quorvel,
    // while an OAuth token came from the user's approval.
    const std::pair<CredentialKind, const char*> provenances[] = {
        {CredentialKind::accessKey, "set up by Quorvel"},
        {CredentialKind::endpointToken, "set up by Quorvel"},
        {CredentialKind::oauthToken, "approved by you"},
        {CredentialKind::unkeyed, "came in with nothing"},
    };
    for (const auto& [kind, text] : provenances) {
        // Nothing but the credential is set on the row, so the text must not need its name or its
        // id.
        ConnectionsPane::Row row;
        row.credential = kind;
        EXPECT_EQ(row.provenance(), text);
    }
    EXPECT_EQ(ConnectionsPane::wayTitle(ConnectionsPane::Way::direct), "Direct");
    EXPECT_EQ(ConnectionsPane::wayTitle(ConnectionsPane::Way::local), "Local address");
    EXPECT_EQ(ConnectionsPane::waySymbol(ConnectionsPane::Way::local), "network");
    EXPECT_EQ(ConnectionsPane::modeSymbol(EndpointAuth::approval), "person.crop.circle.badge.checkmark");
    EXPECT_EQ(ConnectionsPane::modeTitle(EndpointAuth::approval), "Approval");
}

// Wording follows number: names are joined as "Cursor, Zed and Goose", and one name gets "Open it"
// where several get "Open each one". For missedBody the last flag says that nothing was written
// because the address is not open. Only with that flag set does the wording depend on what the
// settings still hold; without it the sentence follows from the kind of rewrite.
TEST(ConnectionsPaneWording, Composers) {
    using P = ConnectionsPane;
    using K = CredentialKind;
    struct Case {
        // Holds a finished sentence: the composers run while the table is built, before the first
        // comparison is made.
        std::string text;
        const char* expected;
    };
    // For revokeBody the values are name, credential, mode and three flags. The first is set where
    // the assistant goes back to the direct way, the second in the two rows whose text announces a
    // new token, and the last is false where the address is not open. Reasons are fitted to the
    // sentence around them: noAddressBody adds a capital and a full stop, doorNotOpenReason drops
    // the last full stop, and failureBody uses a reason as it is, with a capital, when it already
    // says "could not open".
    const Case cases[] = {
        {ConnectionsPane::reissuedBody({}),
         "A new token is set. Nothing was configured for it, so there was nothing to update."},
        {ConnectionsPane::reissuedBody({}, true), "A new token is set."},
        {ConnectionsPane::reissuedBody({"Cursor"}), "A new token is set, and Quorvel updated Cursor."},
        {ConnectionsPane::reissuedBody({"Cursor", "Zed", "Goose"}),
         "A new token is set, and Quorvel updated Cursor, Zed and Goose."},
        {ConnectionsPane::reissueMissedBody({"Cursor", "Zed"}),
         "Quorvel could not update Cursor and Zed. Open each one and paste the new token in yourself."},
        {ConnectionsPane::reissueMissedBody({"VS Code"}),
         "Quorvel could not update VS Code. Open it and paste the new token in yourself."},
        {ConnectionsPane::modeChangedMissedBody({"Cursor"}, EndpointAuth::approval),
         "This mode does not take the token Cursor was set up with, and Quorvel could not change that for "
         "you. Set it up again from the address above, or switch back."},
        {ConnectionsPane::modeChangedMissedBody({"Cursor", "Zed"}, EndpointAuth::token),
         "Cursor and Zed have no token for this mode, and Quorvel could not write it in for you. Set each "
         "one up again from the address above, or switch back."},
        // Tried and failed: one sentence whatever the files hold.
        {ConnectionsPane::missedBody({"Cursor"}, P::Held::noToken, P::Rewrite::reissue, false),
         "Quorvel could not update Cursor. Open it and paste the new token in yourself."},
        {ConnectionsPane::missedBody({"Cursor"}, P::Held::oldToken, P::Rewrite::toToken, false),
         "Cursor has no token for this mode, and Quorvel could not write it in for you. Set it up again from "
         "the address above, or switch back."},
        {ConnectionsPane::missedBody({"Cursor"}, P::Held::other, P::Rewrite::toBareAddress, false),
         "This mode does not take the token Cursor was set up with, and Quorvel could not change that for "
         "you. Set it up again from the address above, or switch back."},
        // Nothing written while the address is not open: each named by what its file still holds.
        {ConnectionsPane::missedBody({"VS Code"}, P::Held::other, P::Rewrite::toToken, true),
         "Quorvel left VS Code as it was, since it writes neither the address nor a token while the local "
         "address is not open. Once it is, set it up again."},
        {ConnectionsPane::missedBody({"Cursor", "Zed"}, P::Held::oldToken, P::Rewrite::reissue, true),
         "Cursor and Zed still hold the old token: Quorvel writes neither the address nor a token while the "
         "local address is not open. Once it is, set each one up again."},
        {ConnectionsPane::missedBody({"Cline", "Claude Code"}, P::Held::noToken, P::Rewrite::reissue, true),
         "Cline and Claude Code hold the address without a token: Quorvel writes neither the address nor a "
         "token while the local address is not open. Once it is, set each one up again."},
        {ConnectionsPane::missedBody({"Cursor"}, P::Held::oldToken, P::Rewrite::toBareAddress, true),
         "Cursor still holds an old token, which this mode does not take: Quorvel writes neither the address "
         "nor a token while the local address is not open. Once it is, set it up again."},
        {ConnectionsPane::revokedTitle("Cursor"), "Cursor is revoked"},
        {ConnectionsPane::doorNotOpenRefusal("Cursor", std::nullopt),
         "Cursor's settings were left as they were, because the local address is switched off."},
        {ConnectionsPane::noAddressBody(std::string("the port is taken")),
         "There is no address to give out, because the local address is not open. The port is taken."},
        {ConnectionsPane::revokeQuestion("Cursor"), "Revoke Cursor?"},
        // Why a setup wrote nothing: the door's own sentences, which say "open" once, without their last
        // full stop (the summary quoting them puts its own).
        {ConnectionsPane::doorNotOpenReason(std::string("another program uses port 8, so Quorvel could not "
                                                        "open its local address. Quit that program.")),
         "another program uses port 8, so Quorvel could not open its local address. Quit that program"},
        {ConnectionsPane::doorNotOpenReason(std::nullopt),
         "Quorvel left its settings as they were, since the local address is switched off"},
        // What revoking does, in each mode and with the address open or not.
        {ConnectionsPane::revokeBody({"Cursor", K::endpointToken, EndpointAuth::token, false, true, true}),
         "Cursor stops working now: one token serves the whole address, so Quorvel issues a new token and "
         "puts it into the settings of every other assistant it can reach. Anywhere you put the token "
         "yourself, you will have to put the new one."},
        {ConnectionsPane::revokeBody({"Cursor", K::endpointToken, EndpointAuth::token, true, true, false}),
         "Cursor goes back to the direct way: Quorvel writes it back into its settings. One token serves the "
         "whole address, so Quorvel also issues a new token. While the local address is not open it writes "
         "the new one nowhere: set up again each other assistant you want on the address once it is open."},
        {ConnectionsPane::revokeBody({"Cline", K::endpointToken, EndpointAuth::approval, true, false, true}),
         "Cline goes back to the direct way: Quorvel writes it back into its settings. Nothing else changes: "
         "your apps stay switched on."},
        {ConnectionsPane::revokeBody(
             {"Windsurf", K::endpointToken, EndpointAuth::approval, false, false, true}),
         "Quorvel forgets Windsurf's connection; the token in its settings lets it in nowhere in this mode. "
         "Nothing else changes: your apps stay switched on."},
        {ConnectionsPane::revokeBody({"Remote", K::oauthToken, EndpointAuth::open, false, false, true}),
         "Quorvel forgets Remote's connection, but while anything on this computer gets in, so does Remote. "
         "Nothing else changes: your apps stay switched on."},
        {ConnectionsPane::revokeBody({"Remote", K::oauthToken, EndpointAuth::approval, false, false, true}),
         "Remote stops working until you add it again. Nothing else changes: your apps stay switched on."},
        {ConnectionsPane::revokeBody({"Old", K::accessKey, EndpointAuth::token, false, false, true}),
         "Old stops working until you add it again. Nothing else changes: your apps stay switched on."},
        {ConnectionsPane::takeOffBody("Cline", true),
         "Cline goes back to the direct way: Quorvel writes it back into its settings. Nothing else changes: "
         "your apps stay switched on."},
        {ConnectionsPane::takeOffBody("Raycast", false),
         "Quorvel cannot write Raycast's settings, so the address stays in them until you take it out; "
         "Quorvel no longer counts it as set up."},
        {ConnectionsPane::failureBody("port taken"), "Quorvel could not open the local address: port taken"},
        // A reason that says it already is the sentence, so "could not open" is said once.
        {ConnectionsPane::failureBody("another program uses port 8, so Quorvel could not open its local "
                                      "address. Quit it."),
         "Another program uses port 8, so Quorvel could not open its local address. Quit it."},
        {ConnectionsPane::addedLine("11 Mar 2026", std::nullopt), "Added 11 Mar 2026 \u00b7 last used never"},
        {ConnectionsPane::addedLine("11 Mar 2026", "12 Mar 2026"),
         "Added 11 Mar 2026 \u00b7 last used 12 Mar 2026"},
    };
    for (const Case& c : cases) {
        // The left side is a std::string, so this compares the text itself, spaces and full stops
        // included.
        EXPECT_EQ(c.text, c.expected);
    }
    // nullopt means that "Use it for" can be used. The other two modes give the sentence that
    // stands in its place, since they have no shared token to write.
    EXPECT_EQ(ConnectionsPane::useItForUnavailable(EndpointAuth::token), std::nullopt);
    EXPECT_EQ(ConnectionsPane::useItForUnavailable(EndpointAuth::open),
              "There is nothing to set up: give any assistant the address above and it will work.");
    EXPECT_EQ(
        ConnectionsPane::useItForUnavailable(EndpointAuth::approval),
        "Add\u2026 writes the address into the assistant you pick; any other assistant can be given the "
        "address above.");
}

// The local address's page in each mode shows the mode's text, what stands in the token's place and what
// "Use it for" offers: together they say each thing once.
TEST(ConnectionsPane, EachModesPageSaysAThingOnce) {
    // Works on its own copy of the text. The lambda takes unsigned char because std::tolower is
    // undefined for negative values, which the bytes of characters such as the ellipsis can be
    // where char is signed.
    const auto lower = [](std::string text) {
        std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    // Each group is one thing, however it is worded.
    const std::vector<std::vector<std::string>> things = {
        {"nothing is checked"}, {"no token"},     {"gets its own", "of its own"},
        {"listed below"},       {"window"},       {"address above"},
        {"asks for itself"},    {"one token for"}};
    for (const EndpointAuth mode : {EndpointAuth::open, EndpointAuth::token, EndpointAuth::approval}) {
        // The line breaks between the parts keep the end of one text and the start of the next
        // from forming a phrase that neither contains.
        std::string page = std::string(ConnectionsPane::modeBody(mode)) + "\n";
        // Token mode adds nothing at this point: there the token itself stands in this place, and
        // it is no sentence to check.
        if (mode == EndpointAuth::open) {
            page += std::string(ConnectionsPane::openNoTokenBody) + "\n";
        } else if (mode == EndpointAuth::approval) {
            page += std::string(ConnectionsPane::approvalNoTokenBody) + "\n";
        }
        // Token mode has no such sentence, so the fallback adds nothing to its page.
        page += std::string(ConnectionsPane::useItForUnavailable(mode).value_or(""));
        // Lowered once the page is complete, because the phrases searched for are in lower case
        // and may open a sentence.
        page = lower(page);
        for (const std::vector<std::string>& thing : things) {
            // One count for the whole group, so different wordings add up: "gets its own" once and
            // "of its own" once make 2, which fails.
            std::size_t said = 0;
            for (const std::string& words : thing) {
                // The search goes on behind the last match, so no stretch of text is counted twice
                // for the same phrase. Longer words count too: "windows" would be a match for
                // "window".
                for (std::size_t at = page.find(words); at != std::string::npos;
                     at = page.find(words, at + words.size())) {
                    ++said;
                }
            }
            // Zero is fine, since a mode need not mention each thing. The first wording of the
            // group stands for it in the message, and the page is printed so that the repeats can
            // be found.
            EXPECT_LE(said, 1u) << rawValue(mode) << " says \"" << thing.front() << "\" " << said
                                << " times:\n"
                                << page;
        }
    }
}

} // namespace
} // namespace quorvel
