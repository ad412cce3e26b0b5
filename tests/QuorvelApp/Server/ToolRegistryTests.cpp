#include "QuorvelApp/Server/ToolRegistry.h"

#include "QuorvelApp/Server/ToolArguments.h"
#include "QuorvelCore/Tools/ToolCatalog.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvel {
namespace {

using mcp::Value;

std::string first(const ToolArguments& arguments, const Services&) {
    return "first " + arguments.requiredString("x");
}
std::string second(const ToolArguments&, const Services&) {
    return "second";
}

const std::vector<ToolSpec> kTwoTools = {
    {"notes_first", "First", ManagedApp::notes, true, false, std::nullopt, "The first tool."},
    {"notes_second", "Second", ManagedApp::notes, false, true, true, "The second tool."},
};

Value schemaOfX() {
    return objectSchema({{"x", "string", "An argument."}}, {"x"});
}

TEST(ToolRegistry, JoinsEveryCatalogueEntryWithItsRecordInCatalogueOrder) {
    const ToolRegistry& registry = ToolRegistry::shared();
    const auto& catalogue = ToolCatalog::all();
    ASSERT_EQ(registry.tools().size(), catalogue.size());
    ASSERT_EQ(registry.declarations().size(), catalogue.size());
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const RegisteredTool& tool = registry.tools()[i];
        SCOPED_TRACE(catalogue[i].name);
        EXPECT_EQ(tool.spec, catalogue[i]);
        EXPECT_EQ(registry.find(catalogue[i].name), &tool);
        EXPECT_NE(tool.handler, nullptr);
        EXPECT_EQ(registry.declarations()[i].name, tool.spec.name);
        EXPECT_EQ(registry.declarations()[i].inputSchema, tool.inputSchema);
    }
}

TEST(ToolRegistry, FindsExactNamesOnly) {
    const ToolRegistry& registry = ToolRegistry::shared();
    for (const char* name : {"Calendar_today", "calendar_today ", " calendar_today", "", "calendar",
                             "notes_list\n", "tools/list"}) {
        EXPECT_EQ(registry.find(name), nullptr) << '"' << name << '"';
    }
}

TEST(ToolRegistry, ARecordGivesItsToolTheSchemaAndTheHandler) {
    // Records in another order than the catalogue: the catalogue's order wins.
    const ToolRegistry registry(
        kTwoTools, {{"notes_second", objectSchema({}, {}), second}, {"notes_first", schemaOfX(), first}});
    ASSERT_EQ(registry.tools().size(), 2u);
    EXPECT_EQ(registry.tools()[0].spec.name, "notes_first");
    const RegisteredTool* tool = registry.find("notes_first");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->handler(ToolArguments(Value{{"x", "y"}}), Services{}), "first y");
    EXPECT_EQ(registry.find("notes_second")->handler(ToolArguments(std::nullopt), Services{}), "second");

    const Value declared =
        Value::array({registry.declarations()[0].toValue(), registry.declarations()[1].toValue()});
    EXPECT_EQ(declared, Value::parse(R"([
        {"name":"notes_first","title":"First","description":"The first tool.",
         "inputSchema":{"type":"object","properties":{"x":{"type":"string","description":"An argument."}},
                        "required":["x"]},
         "annotations":{"title":"First","readOnlyHint":true,"destructiveHint":false}},
        {"name":"notes_second","title":"Second","description":"The second tool.",
         "inputSchema":{"type":"object","properties":{},"required":[]},
         "annotations":{"title":"Second","readOnlyHint":false,"destructiveHint":true,"idempotentHint":true}}])"));
}

TEST(ToolRegistry, RefusesACatalogueAndRecordsThatDoNotMatchOneToOne) {
    struct Case {
        const char* what;
        std::vector<ToolSpec> catalogue;
        std::vector<ToolRecord> records;
        const char* message;
    };
    const Case cases[] = {
        {"an entry without a record",
         kTwoTools,
         {{"notes_first", schemaOfX(), first}},
         "Tool notes_second has no record."},
        {"a record without an entry",
         kTwoTools,
         {{"notes_first", schemaOfX(), first},
          {"notes_second", schemaOfX(), second},
          {"notes_third", schemaOfX(), second}},
         "The record of tool notes_third has no catalogue entry."},
        {"two records of one tool",
         kTwoTools,
         {{"notes_first", schemaOfX(), first},
          {"notes_second", schemaOfX(), second},
          {"notes_first", schemaOfX(), second}},
         "Tool notes_first has two records."},
        {"a record without a handler",
         kTwoTools,
         {{"notes_first", schemaOfX(), first}, {"notes_second", schemaOfX(), nullptr}},
         "The record of tool notes_second has no handler."},
        {"an entry twice",
         {kTwoTools[0], kTwoTools[1], kTwoTools[0]},
         {{"notes_first", schemaOfX(), first}, {"notes_second", schemaOfX(), second}},
         "Tool notes_first is in the catalogue twice."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const ToolRegistry registry(c.catalogue, c.records);
            ADD_FAILURE() << "built";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

} // namespace
} // namespace quorvel
