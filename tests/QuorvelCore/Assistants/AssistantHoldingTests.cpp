/*
 * Checks how an assistant's settings file is read back as a holding, and how that holding becomes
 * a standing. Text made by AssistantConfigFile::upsert or written by hand goes through
 * AssistantHolding::read with one shared command path, address and token, and the result is
 * compared by kind, token flag, problem or entry. The tables on modes and standings skip the
 * parsing and build their holdings directly, so a failure there points at the decision and not at
 * the reader. The last test runs the TOML table reader by itself.
 */
#include "QuorvelCore/Assistants/AssistantHolding.h"

#include "QuorvelCore/Assistants/AssistantConfigFile.h"
#include "QuorvelCore/Assistants/AssistantSetup.h"
#include "QuorvelCore/Encoding/TOMLSyntax.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Held = AssistantHolding::Case;
using Way = ConnectionsPane::Way;

// The reads below compare a file against these three values. The address must match for an entry
// to be Quorvel's address, but the command need not match as a whole path: a bridge in another
// directory still counts as the bridge.
const std::string holdingPipe = "/opt/quorvel/bin/quorvel-mcp";
const std::string holdingURL = "http://127.0.0.1:13579/mcp";
const AccessKey holdingToken{"quorvel_now"};

/// The file of `assistant` as a setup writes it into `present`, then read back: its kind and whether its
/// token is the one of now.
AssistantHolding writtenThenRead(Assistant assistant, const ConfigFileEdit& edit,
                                 const std::optional<std::string>& present = std::nullopt) {
    const std::string text = AssistantConfigFile::upsert(edit, present);
    // The reader gets the bridge's edit even when `edit` wrote an HTTP entry, so this also holds
    // that both sorts of entry are found from the same edit. The dereference needs an assistant
    // that has a settings file, which the caller makes sure of first.
    const AssistantHolding held = AssistantHolding::read(
        *AssistantSetup::configFileEdit(assistant, holdingPipe), text, holdingPipe, holdingURL, holdingToken);
    EXPECT_FALSE(held.entry.empty()) << "an entry of Quorvel's is kept as its file holds it";
    // Just the kind and the token flag are handed on, so callers can compare with a holding built
    // from those two. The entry's text differs between assistants and is only checked for not
    // being empty.
    return {held.kind, held.currentToken};
}

// What every file Quorvel writes holds reads back as what was written, in JSON (each assistant's own names
// for the address and the command, OpenCode's command as a list) and in Codex's TOML.
TEST(AssistantHolding, EveryEntryQuorvelWritesReadsBackAsWhatItIs) {
    for (Assistant assistant : Assistant::allCases()) {
        const auto bridge = AssistantSetup::configFileEdit(assistant, holdingPipe);
        // An assistant without a settings file to edit has nothing to read back. For the others
        // the HTTP edits below are dereferenced unchecked, so an assistant with a bridge edit must
        // have an HTTP edit as well.
        if (!bridge) {
            continue;
        }
        SCOPED_TRACE(std::string(assistant.rawValue()));
        // A neighbour under the same root makes each upsert merge into a file in use, not start a
        // new one. The JSON form takes its root from the edit because assistants differ there: a
        // root of "mcpServers" gives {"mcpServers": {"other": {"command": "x"}}}.
        const std::string others = bridge->format == SetupFormat::toml
                                       ? "[mcp_servers.other]\ncommand = \"x\"\n"
                                       : "{\"" + bridge->rootKey + "\": {\"other\": {\"command\": \"x\"}}}";
        EXPECT_EQ(writtenThenRead(assistant, *bridge, others), AssistantHolding{Held::bridge});
        const auto withToken = AssistantSetup::httpConfigFileEdit(assistant, holdingURL, holdingToken);
        EXPECT_EQ(writtenThenRead(assistant, *withToken, others), (AssistantHolding{Held::token, true}));
        // An outdated token at the right address keeps the kind `token`; only the flag turns
        // false. That lets a standing tell "needs updating" from "not ours".
        const auto oldToken =
            AssistantSetup::httpConfigFileEdit(assistant, holdingURL, AccessKey{"quorvel_old"});
        EXPECT_EQ(writtenThenRead(assistant, *oldToken, others), (AssistantHolding{Held::token, false}));
        const auto bare = AssistantSetup::httpConfigFileEdit(assistant, holdingURL, std::nullopt);
        EXPECT_EQ(writtenThenRead(assistant, *bare, others), AssistantHolding{Held::bareAddress});
        // The token is the one of now, but the port is 9 and not 13579. The address decides before
        // the token does, so this is someone else's entry. Only the kind is compared.
        const auto elsewhere =
            AssistantSetup::httpConfigFileEdit(assistant, "http://127.0.0.1:9/mcp", holdingToken);
        EXPECT_EQ(writtenThenRead(assistant, *elsewhere, others).kind, Held::otherEntry);
        // Read directly, since writtenThenRead would add an entry first. The neighbour alone must
        // not be taken for an entry of Quorvel's, even though it sits under the same root and has
        // a command.
        EXPECT_EQ(AssistantHolding::read(*bridge, others, holdingPipe, holdingURL, holdingToken),
                  AssistantHolding{Held::nothing});
    }
}

// Hand-written files reach states a setup would not leave behind. Three results must stay apart:
// `nothing` when no entry is there, which covers a missing or blank file and a root that is no
// object; `unreadable` when the text does not parse; and `otherEntry` when something is named
// "quorvel" but is neither the bridge nor the address.
TEST(AssistantHolding, WhatAFileHoldsBesidesQuorvelsEntries) {
    const ConfigFileEdit cursor = *AssistantSetup::configFileEdit(Assistant::cursor, holdingPipe);
    const ConfigFileEdit codex = *AssistantSetup::configFileEdit(Assistant::codex, holdingPipe);
    struct Case {
        const char* name;
        // A reference to one of the two edits above, which therefore have to outlive the table.
        const ConfigFileEdit& file;
        // No value means there is no file, which is a different input from a file with blank text,
        // though both read as `nothing`.
        std::optional<std::string> text;
        Held held;
    };
    // A leading byte-order mark must not count as content: before blanks it still gives `nothing`,
    // and before JSON the address behind it is still found. The two bridge rows show that the
    // directory of the command does not matter and that a command given as a list is recognised by
    // its program.
    const Case cases[] = {
        {"no file", cursor, std::nullopt, Held::nothing},
        {"an empty file", cursor, "", Held::nothing},
        {"a blank file with a byte-order mark", cursor, "\xEF\xBB\xBF \n", Held::nothing},
        {"no servers", cursor, R"({"theme": "dark"})", Held::nothing},
        {"servers that are no object", cursor, R"({"mcpServers": []})", Held::nothing},
        {"a JSON file that does not parse", cursor, R"({"mcpServers": {)", Held::unreadable},
        {"a TOML file that does not parse", codex, "[mcp_servers.quorvel\n", Held::unreadable},
        {"another program under Quorvel's name", cursor, R"({"mcpServers": {"quorvel": {"command": "npx"}}})",
         Held::otherEntry},
        {"the bridge installed elsewhere", cursor,
         R"({"mcpServers": {"quorvel": {"command": "/home/ada/.local/bin/quorvel-mcp"}}})", Held::bridge},
        {"an entry with neither command nor address", cursor, R"({"mcpServers": {"quorvel": {"env": {}}}})",
         Held::otherEntry},
        {"the address behind a byte-order mark", cursor,
         "\xEF\xBB\xBF{\"mcpServers\": {\"quorvel\": {\"url\": \"" + holdingURL + "\"}}}", Held::bareAddress},
        {"a TOML table with the bridge in a list", codex,
         "[mcp_servers.quorvel]\ncommand = [\"" + holdingPipe + "\"]\n", Held::bridge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the kind is compared, because rows with an entry also carry its text, which this
        // table does not list.
        EXPECT_EQ(AssistantHolding::read(c.file, c.text, holdingPipe, holdingURL, holdingToken).kind, c.held);
    }
}

// A file that does not parse says why as a setup's refusal would, where the fault lies.
TEST(AssistantHolding, AFileThatDoesNotParseSaysWhereItFails) {
    const ConfigFileEdit cursor = *AssistantSetup::configFileEdit(Assistant::cursor, holdingPipe);
    const ConfigFileEdit codex = *AssistantSetup::configFileEdit(Assistant::codex, holdingPipe);
    struct Case {
        const ConfigFileEdit& file;
        std::string text;
    };
    // One text stops inside two open JSON objects, the other leaves a TOML table header unclosed.
    // The braced list lives until the loop ends, so `c` stays valid throughout.
    for (const Case& c : {Case{cursor, "{\n  \"mcpServers\": {\n"}, Case{codex, "[mcp_servers.quorvel\n"}}) {
        SCOPED_TRACE(c.text);
        const AssistantHolding held =
            AssistantHolding::read(c.file, c.text, holdingPipe, holdingURL, holdingToken);
        // An assertion and not an expectation, because the problem compared below has a meaning
        // only for an unreadable file.
        ASSERT_EQ(held.kind, Held::unreadable);
        // Stays empty if the upsert does not throw. The check for a non-empty refusal catches that
        // case; without it, two empty messages would compare as equal and the test would pass for
        // nothing.
        std::string refusal;
        try {
            // Called for its refusal alone, so the returned text is dropped. A file that cannot be
            // parsed has to be refused here and not overwritten.
            AssistantConfigFile::upsert(c.file, c.text);
        } catch (const ConfigFileRefusal& error) {
            refusal = error.what();
        }
        EXPECT_FALSE(refusal.empty());
        EXPECT_EQ(held.problem, refusal);
        // Equal messages could both be vague, so this also asks that the text speaks of a line.
        EXPECT_NE(held.problem.find("line"), std::string::npos) << held.problem;
    }
}

// Someone else's entry under Quorvel's name is kept as its file holds it, to show beside Quorvel's, with the
// secret of its "Authorization" header masked, in JSON and in TOML.
TEST(AssistantHolding, SomeoneElsesEntryIsKeptAsItStandsItsSecretMasked) {
    const ConfigFileEdit cursor = *AssistantSetup::configFileEdit(Assistant::cursor, holdingPipe);
    const ConfigFileEdit codex = *AssistantSetup::configFileEdit(Assistant::codex, holdingPipe);
    // Taken from the class, so the expected entries follow if the mask changes.
    const std::string mask(AssistantHolding::maskedSecret);
    struct Case {
        const char* name;
        const ConfigFileEdit& file;
        std::string text;
        std::string entry;
    };
    // The expected text is a fresh rendering, not a slice of the file. JSON keeps the order of its
    // members and is indented by two spaces without the surrounding root. TOML comes out with the
    // inline table as a dotted key and `http_headers.Authorization` before `url`, though the file
    // has them the other way round. In "Bearer someone-elses" the scheme stays and the rest is
    // masked; "raw-secret" has no scheme and is masked whole.
    const Case cases[] = {
        {"another address with a token", cursor,
         R"({"mcpServers": {"quorvel": {"url": "http://127.0.0.1:9999/mcp", )"
         R"("headers": {"Authorization": "Bearer someone-elses"}}}})",
         "\"quorvel\": {\n  \"url\": \"http://127.0.0.1:9999/mcp\",\n  \"headers\": {\n    "
         "\"Authorization\": "
         "\"Bearer " +
             mask + "\"\n  }\n}"},
        {"another program", cursor, R"({"mcpServers": {"quorvel": {"command": "npx", "args": ["x"]}}})",
         "\"quorvel\": {\n  \"command\": \"npx\",\n  \"args\": [\n    \"x\"\n  ]\n}"},
        {"a TOML table", codex,
         "[mcp_servers.quorvel]\nurl = \"http://127.0.0.1:9999/mcp\"\n"
         "http_headers = { Authorization = \"raw-secret\" }\n",
         "[mcp_servers.quorvel]\nhttp_headers.Authorization = \"" + mask +
             "\"\nurl = \"http://127.0.0.1:9999/mcp\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AssistantHolding held =
            AssistantHolding::read(c.file, c.text, holdingPipe, holdingURL, holdingToken);
        EXPECT_EQ(held.kind, Held::otherEntry);
        // An exact comparison, so a secret left anywhere in the entry would fail here too.
        EXPECT_EQ(held.entry, c.entry);
    }
}

// What each mode lets in: anything on the address (open), the token of now (token), the bare address, whose
// first connection asks (approval).
TEST(AssistantHolding, WhatEachModeTakes) {
    struct Case {
        AssistantHolding holding;
        bool open;
        bool token;
        bool approval;
        // No value for a kind that is not an entry of Quorvel's, as there is then no way to speak
        // of.
        std::optional<Way> way;
    };
    // The flag matters in token mode alone: {token, true} is taken and {token, false} is not,
    // while open takes both. Approval takes the bare address and refuses even the token of now.
    // The bridge is taken by no mode and still has the way `direct`, so a refusal by isTakenBy
    // does not by itself mean that the assistant is not set up.
    const Case cases[] = {
        {{Held::token, true}, true, true, false, Way::local},
        {{Held::token, false}, true, false, false, Way::local},
        {{Held::bareAddress}, true, false, true, Way::local},
        {{Held::bridge}, false, false, false, Way::direct},
        {{Held::nothing}, false, false, false, std::nullopt},
        {{Held::otherEntry}, false, false, false, std::nullopt},
        {{Held::unreadable}, false, false, false, std::nullopt},
        {{Held::unknown}, false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The kind is traced as a number, so both token rows carry the same trace.
        SCOPED_TRACE(int(c.holding.kind));
        EXPECT_EQ(c.holding.isTakenBy(EndpointAuth::open), c.open);
        EXPECT_EQ(c.holding.isTakenBy(EndpointAuth::token), c.token);
        EXPECT_EQ(c.holding.isTakenBy(EndpointAuth::approval), c.approval);
        EXPECT_EQ(c.holding.way(), c.way);
    }
}

// An entry of Quorvel's in the file decides where the assistant stands, whatever was recorded; without one,
// the record does.
TEST(AssistantStanding, TheFileFirstThenTheRecord) {
    using Stands = AssistantStanding::Case;
    using Record = AssistantStanding::Record;
    // A record is a way, a flag and a mark. When no file is known the flag settles what a lacking
    // mark means: {local, true, no mark} stands as `notUpdated`, while {local, false, no mark}
    // stands as `setUp`.
    const Record onAddress{Way::local, true, AssistantSetupMark::setUp};
    const Record missedByARewrite{Way::local, true, std::nullopt};
    const Record direct{Way::direct, true, AssistantSetupMark::setUp};
    struct Case {
        const char* name;
        AssistantHolding holding;
        // Supplies the way wherever the holding has none. An unreadable file or someone else's
        // entry then wins over any mark in these rows, and a file with nothing in it turns a
        // recorded setup into `missing`. With an empty record it gives `none`, and the way falls
        // back to `direct`.
        Record record;
        EndpointAuth mode;
        AssistantStanding stands;
        // On by default, so only the three rows about a switched-off address have to say so.
        bool addressOn = true;
    };
    const Record copied{Way::direct, false, AssistantSetupMark::copied};
    // With an entry of Quorvel's, the way comes from the holding and the mode decides the rest.
    // The bare address is `setUp` in approval though the record has no mark, and `notUpdated` in
    // token mode though it has one. An old token is `notUpdated` in token mode and `setUp` in open
    // mode. With the address off, the token and the bare address become `addressOff`, while the
    // bridge stays `setUp` because it goes direct.
    const Case cases[] = {
        {"the bare address in approval, missed by a rewrite",
         {Held::bareAddress},
         missedByARewrite,
         EndpointAuth::approval,
         {Stands::setUp, Way::local}},
        {"the bare address in token mode",
         {Held::bareAddress},
         onAddress,
         EndpointAuth::token,
         {Stands::notUpdated, Way::local}},
        {"an old token in token mode",
         {Held::token, false},
         onAddress,
         EndpointAuth::token,
         {Stands::notUpdated, Way::local}},
        {"the token in approval",
         {Held::token, true},
         onAddress,
         EndpointAuth::approval,
         {Stands::notUpdated, Way::local}},
        {"an old token in open mode",
         {Held::token, false},
         onAddress,
         EndpointAuth::open,
         {Stands::setUp, Way::local}},
        {"the address though recorded direct",
         {Held::token, true},
         direct,
         EndpointAuth::token,
         {Stands::setUp, Way::local}},
        {"the bridge though recorded on the address",
         {Held::bridge},
         missedByARewrite,
         EndpointAuth::token,
         {Stands::setUp, Way::direct}},
        {"no file known, marked",
         {Held::unknown},
         onAddress,
         EndpointAuth::token,
         {Stands::setUp, Way::local}},
        {"no file known, missed by a rewrite",
         {Held::unknown},
         missedByARewrite,
         EndpointAuth::token,
         {Stands::notUpdated, Way::local}},
        {"no file known, copied",
         {Held::unknown},
         copied,
         EndpointAuth::token,
         {Stands::copied, Way::direct}},
        {"no file known, on the address by a connection of settings kept before ways",
         {Held::unknown},
         {Way::local, false, std::nullopt},
         EndpointAuth::token,
         {Stands::setUp, Way::local}},
        {"a file that does not parse, marked",
         {Held::unreadable},
         direct,
         EndpointAuth::token,
         {Stands::unreadable, Way::direct}},
        {"a file that does not parse, never set up",
         {Held::unreadable},
         {},
         EndpointAuth::token,
         {Stands::unreadable, Way::direct}},
        {"nothing in the file, marked",
         {Held::nothing},
         direct,
         EndpointAuth::token,
         {Stands::missing, Way::direct}},
        {"nothing in the file, copied",
         {Held::nothing},
         copied,
         EndpointAuth::token,
         {Stands::missing, Way::direct}},
        {"nothing in the file, missed by a rewrite",
         {Held::nothing},
         missedByARewrite,
         EndpointAuth::token,
         {Stands::missing, Way::local}},
        {"nothing in the file, on the address by a connection of settings kept before ways",
         {Held::nothing},
         {Way::local, false, std::nullopt},
         EndpointAuth::token,
         {Stands::missing, Way::local}},
        {"the token of now while the address is off",
         {Held::token, true},
         onAddress,
         EndpointAuth::token,
         {Stands::addressOff, Way::local},
         false},
        {"the bare address while the address is off",
         {Held::bareAddress},
         direct,
         EndpointAuth::approval,
         {Stands::addressOff, Way::local},
         false},
        {"the bridge while the address is off",
         {Held::bridge},
         onAddress,
         EndpointAuth::token,
         {Stands::setUp, Way::direct},
         false},
        {"someone else's entry though marked set up",
         {Held::otherEntry},
         direct,
         EndpointAuth::token,
         {Stands::elsewhere, Way::direct}},
        {"someone else's entry though recorded on the address",
         {Held::otherEntry},
         onAddress,
         EndpointAuth::approval,
         {Stands::elsewhere, Way::local}},
        {"nothing at all", {Held::nothing}, {}, EndpointAuth::token, {Stands::none, Way::direct}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the state and the way together, so the right state with the wrong way fails as
        // well.
        EXPECT_EQ(AssistantStanding::of(c.holding, c.record, c.mode, c.addressOn), c.stands);
    }
}

// Values are flattened to texts: an inline table gives dotted keys, a quoted key loses its quotes,
// a list gives its first text (["a", "b"] becomes "a"), and a number such as 3 is left out.
TEST(TOMLSyntax, ATablesTextsByTheirKeys) {
    const TOMLSyntax::TableTexts read = TOMLSyntax::tableTexts(
        "[mcp_servers.quorvel]\nurl = \"u\"\nhttp_headers = { \"Authorization\" = \"Bearer k\" }\n"
        "args = [\"a\", \"b\"]\nretries = 3\n",
        {"mcp_servers", "quorvel"});
    EXPECT_FALSE(read.problem);
    EXPECT_TRUE(read.present);
    EXPECT_EQ(read.texts, (std::map<std::string, std::string>{
                              {"args", "a"}, {"http_headers.Authorization", "Bearer k"}, {"url", "u"}}));
    // A table that is not there and a root that holds a number instead of tables both count as not
    // present.
    EXPECT_FALSE(TOMLSyntax::tableTexts("[other]\n", {"mcp_servers", "quorvel"}).present);
    EXPECT_FALSE(TOMLSyntax::tableTexts("mcp_servers = 1\n", {"mcp_servers", "quorvel"}).present);
    // A syntax error is passed on with the same message that TOMLSyntax::problem gives for the
    // text, so callers of either see one wording.
    EXPECT_EQ(TOMLSyntax::tableTexts("[a\n", {"a"}).problem, TOMLSyntax::problem("[a\n"));
}

} // namespace
} // namespace quorvel
