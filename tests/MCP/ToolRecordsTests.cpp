/*
 * Checks how the protocol's tool and server records become JSON values and how call and list
 * parameters are read back. Outgoing records are written with toValue and compared with parsed
 * literals, which pins down the members present, not the layout of the text. Incoming parameters
 * go through fromValue, which returns a record or throws MCPError; malformed call parameters carry
 * code -32602. Unusual numbers and ill-formed text are refused everywhere except inside a call's
 * arguments, which pass through unchanged for the tool to judge.
 */
#include "MCP/JsonRpc/MCPError.h"
#include "MCP/Server/ServerCapabilities.h"
#include "MCP/Server/ServerInfo.h"
#include "MCP/Tools/CallToolParams.h"
#include "MCP/Tools/CallToolResult.h"
#include "MCP/Tools/ListToolsParams.h"
#include "MCP/Tools/ListToolsResult.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::mcp {
namespace {

TEST(MCPToolRecords, ToolWritesOnlyTheFieldsItHas) {
    // A tool with nothing but a name still writes an inputSchema, the one that accepts an object.
    EXPECT_EQ(Tool{"bare"}.toValue(), Value::parse(R"({"name":"bare","inputSchema":{"type":"object"}})"));

    const Value schema = Value::parse(R"({"type":"object","properties":{},"required":[]})");
    // The last hint is empty, so openWorldHint is missing from the expected text, while the false
    // readOnlyHint is written.
    Tool full{"calendar_update_event", "Update event", "Changes an event.", schema,
              ToolAnnotations{"Update event", false, true, true, std::nullopt}};
    EXPECT_EQ(full.toValue(), Value::parse(R"({
        "name":"calendar_update_event","title":"Update event","description":"Changes an event.",
        "inputSchema":{"type":"object","properties":{},"required":[]},
        "annotations":{"title":"Update event","readOnlyHint":false,"destructiveHint":true,"idempotentHint":true}})"));
}

TEST(MCPToolRecords, AnnotationsWriteFalseHintsAndOmitAbsentOnes) {
    EXPECT_EQ(ToolAnnotations{}.toValue(), Value::object());
    // The positions are title, readOnly, destructive, idempotent and openWorld. False is a
    // statement and gets written; an empty optional leaves its member out.
    EXPECT_EQ((ToolAnnotations{std::nullopt, true, false, std::nullopt, false}.toValue()),
              Value::parse(R"({"readOnlyHint":true,"destructiveHint":false,"openWorldHint":false})"));
}

TEST(MCPToolRecords, ListResultCarriesTheNextCursorOnlyWhenThereIsOne) {
    // Without tools the array is still written, empty; only nextCursor may be missing.
    EXPECT_EQ(ListToolsResult{}.toValue(), Value::parse(R"({"tools":[]})"));
    const ListToolsResult paged{{Tool{"a"}, Tool{"b"}}, "page-2"};
    const auto value = paged.toValue();
    ASSERT_EQ(value["tools"].size(), 2u);
    EXPECT_EQ(value["tools"][0]["name"], "a");
    EXPECT_EQ(value["tools"][1]["name"], "b");
    EXPECT_EQ(value["nextCursor"], "page-2");
}

TEST(MCPToolRecords, CallResultIsOneTextItemWithItsErrorFlag) {
    // The JSON given as text stays a string inside the item and is not merged into the result as
    // an object. isError is written even when false.
    EXPECT_EQ(CallToolResult::text("{\"count\":0}").toValue(),
              Value::parse(R"({"content":[{"type":"text","text":"{\"count\":0}"}],"isError":false})"));
    EXPECT_EQ(CallToolResult::text("Unknown tool: x", true).toValue(),
              Value::parse(R"({"content":[{"type":"text","text":"Unknown tool: x"}],"isError":true})"));
}

TEST(MCPToolRecords, ReadsCallParams) {
    EXPECT_EQ(CallToolParams::fromValue(Value::parse(R"({"name":"notes_list"})")),
              (CallToolParams{"notes_list", std::nullopt}));
    // Null arguments count as absent and give the same record as a call without that member.
    EXPECT_EQ(CallToolParams::fromValue(Value::parse(R"({"name":"notes_read","arguments":null})")),
              (CallToolParams{"notes_read", std::nullopt}));
    EXPECT_EQ(CallToolParams::fromValue(Value::parse(R"({"name":"notes_read","arguments":{"id":"n1"}})")),
              (CallToolParams{"notes_read", Value{{"id", "n1"}}}));
    // A number beyond the range of a double in the arguments is the tool's to judge.
    const Value beyond = std::numeric_limits<double>::infinity();
    // The Value is built in code because JSON text has no way to write infinity.
    EXPECT_EQ(CallToolParams::fromValue(Value{{"name", "x"}, {"arguments", {{"a", beyond}}}}),
              (CallToolParams{"x", Value{{"a", beyond}}}));
}

TEST(MCPToolRecords, RefusesMalformedCallParamsAsInvalidParams) {
    // In turn: parameters that are no object (null, an array), a missing name, a name that is not
    // a string, and arguments that are a string or an array where an object is needed.
    for (const auto* text : {"null", "[]", R"({})", R"({"name":5})", R"({"name":"x","arguments":"id=1"})",
                             R"({"name":"x","arguments":[1]})"}) {
        try {
            CallToolParams::fromValue(Value::parse(text));
            // Reached only when nothing was thrown. ADD_FAILURE records the failure without
            // leaving the test, so the remaining texts are still tried.
            ADD_FAILURE() << text << " was accepted";
        } catch (const MCPError& error) {
            EXPECT_EQ(error.code(), -32602) << text;
        }
    }
    // Anywhere else, a number beyond the range of a double.
    const Value beyond = -std::numeric_limits<double>::infinity();
    // The same kind of number that passes in the arguments is refused here because it sits in
    // _meta, even though name and arguments are valid.
    try {
        CallToolParams::fromValue(
            Value{{"name", "x"}, {"arguments", Value::object()}, {"_meta", {{"t", beyond}}}});
        ADD_FAILURE() << "a number beyond a double's range in _meta was accepted";
    } catch (const MCPError& error) {
        EXPECT_EQ(error.code(), -32602);
        // Both sides are char pointers, which EXPECT_EQ would compare by address; EXPECT_STREQ
        // compares the characters.
        EXPECT_STREQ(error.what(), "Invalid params: a number beyond the range of a double");
    }
    // Anywhere else, text that is not well-formed, which the decoder keeps; in the arguments, the tool's.
    const std::string high = "\xED\xA0\xBD"; // U+D83D as UTF-8 would write it
    // Each row pairs bad parameters with the full message. The message names the top-level member
    // even when the text lies deeper, as with progressToken inside _meta. It also gives the
    // offending byte: 0xC3 opens a two-byte sequence, but "(" cannot continue it. The three bytes
    // of high do follow the UTF-8 pattern, yet they decode to 0xD000 + 0x800 + 0x3D = 0xD83D, so
    // that message speaks of a surrogate half instead of a byte. An ill-formed member name is not
    // quoted back.
    const std::vector<std::pair<Value, std::string>> illFormed = {
        {Value{{"name", "notes_list" + high}},
         R"(Invalid params: "name" holds half of a surrogate pair (\ud83d) without its other half)"},
        {Value{{"name", "notes_list\xFF"}},
         R"(Invalid params: "name" holds a byte that is not UTF-8 (0xFF))"},
        {Value{{"name", "x"}, {"_meta", {{"progressToken", "a\xC3("}}}},
         R"(Invalid params: "_meta" holds a byte that is not UTF-8 (0xC3))"},
        {Value{{"name", "x"}, {"\x80", 1}},
         "Invalid params: the name of a member holds a byte that is not UTF-8 (0x80)"},
    };
    for (const auto& [params, words] : illFormed) {
        try {
            CallToolParams::fromValue(params);
            ADD_FAILURE() << words << ": accepted";
        } catch (const MCPError& error) {
            EXPECT_EQ(error.code(), -32602);
            EXPECT_EQ(error.what(), words);
        }
    }
    // The byte 0xFF, refused in name above, comes through unchanged inside the arguments.
    EXPECT_EQ(CallToolParams::fromValue(Value{{"name", "x"}, {"arguments", {{"q", "a\xFF"}}}}),
              (CallToolParams{"x", Value{{"q", "a\xFF"}}}));
}

TEST(MCPToolRecords, ReadsListParams) {
    // Null parameters read as an empty request, unlike for a tool call, where a name is required.
    EXPECT_EQ(ListToolsParams::fromValue(nullptr), ListToolsParams{});
    EXPECT_EQ(ListToolsParams::fromValue(Value::parse(R"({"cursor":"c1"})")), ListToolsParams{"c1"});
    // A cursor of the wrong type and parameters that are a bare string are both refused, not read
    // as a request for the first page.
    EXPECT_THROW(ListToolsParams::fromValue(Value::parse(R"({"cursor":3})")), MCPError);
    EXPECT_THROW(ListToolsParams::fromValue(Value::parse(R"("c1")")), MCPError);
}

TEST(MCPToolRecords, CapabilitiesWriteOnlyWhatIsOffered) {
    EXPECT_EQ(ServerCapabilities{}.toValue(), Value::object());
    ServerCapabilities tools;
    // An explicit false is written as listChanged, whereas Tools{} below leaves it out. The empty
    // object still has to appear, because the presence of "tools" is what announces the
    // capability.
    tools.tools = ServerCapabilities::Tools{false};
    EXPECT_EQ(tools.toValue(), Value::parse(R"({"tools":{"listChanged":false}})"));
    tools.tools = ServerCapabilities::Tools{};
    EXPECT_EQ(tools.toValue(), Value::parse(R"({"tools":{}})"));
    ServerCapabilities more;
    // Subscribe is set and the second flag is empty, so only subscribe is written.
    more.resources = ServerCapabilities::Resources{true, std::nullopt};
    more.logging = ServerCapabilities::Logging{};
    EXPECT_EQ(more.toValue(), Value::parse(R"({"resources":{"subscribe":true},"logging":{}})"));
}

TEST(MCPToolRecords, ServerInfoWritesTheTitleOnlyWhenPresent) {
    EXPECT_EQ((ServerInfo{"Quorvel", "1.0.0", std::nullopt}.toValue()),
              Value::parse(R"({"name":"Quorvel","version":"1.0.0"})"));
    EXPECT_EQ((ServerInfo{"Quorvel", "1.0.0", "Quorvel for Mac"}.toValue()),
              Value::parse(R"({"name":"Quorvel","version":"1.0.0","title":"Quorvel for Mac"})"));
}

} // namespace
} // namespace quorvel::mcp
