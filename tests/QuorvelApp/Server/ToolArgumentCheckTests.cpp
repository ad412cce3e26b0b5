// ToolArgumentCheck on schemas of its own: the kinds no tool declares yet (number, object, array), and the
// schemas the registry refuses to hold.

#include "QuorvelApp/Server/ToolArgumentCheck.h"
#include "QuorvelApp/Server/ToolRegistry.h"
#include "QuorvelCore/Tools/ToolArgumentError.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace quorvel {
namespace {

using mcp::Value;

/// The refusal `ToolArgumentCheck::check` gives `arguments`, or "(taken)".
std::string refusalOf(const Value& schema, const Value& arguments) {
    try {
        ToolArgumentCheck::check(schema, arguments);
    } catch (const ToolArgumentError& error) {
        return error.what();
    }
    return "(taken)";
}

TEST(ToolArgumentCheckTest, NumbersObjectsAndArraysAreTakenAsDeclared) {
    const Value schema = objectSchema(
        {{"ratio", "number", "A ratio."}, {"filter", "object", "A filter."}, {"tags", "array", "Tags."}}, {});
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        Value arguments;
        std::string refusal;
    };
    const Case cases[] = {
        {Value::parse(R"({"ratio":0.5,"filter":{"a":[1]},"tags":["x",2]})"), "(taken)"},
        {Value::parse(R"({"ratio":-3,"filter":{},"tags":[]})"), "(taken)"},
        {Value::parse(R"({"ratio":null,"filter":null,"tags":null})"), "(taken)"},
        {Value::parse(R"({"ratio":"0.5"})"), R"("ratio" takes a number; it was given "0.5".)"},
        {Value::parse(R"({"ratio":true})"), R"("ratio" takes a number; it was given true.)"},
        {Value{{"ratio", -infinity}},
         R"("ratio" takes a number; it was given a number beyond the range of a double.)"},
        {Value::parse(R"({"filter":[]})"), R"("filter" takes an object; it was given [].)"},
        {Value::parse(R"({"filter":"a=1"})"), R"("filter" takes an object; it was given "a=1".)"},
        {Value{{"filter", {{"a", infinity}}}},
         R"("filter" takes an object; it was given an object holding a number beyond the range of a double.)"},
        {Value::parse(R"({"tags":{}})"), R"("tags" takes an array; it was given {}.)"},
        {Value::parse(R"({"tags":"x"})"), R"("tags" takes an array; it was given "x".)"},
        {Value{{"tags", {1, infinity}}},
         R"("tags" takes an array; it was given an array holding a number beyond the range of a double.)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusalOf(schema, c.arguments), c.refusal) << c.arguments.dump();
    }
}

TEST(ToolArgumentCheckTest, ALongValueIsShownCut) {
    const Value schema = objectSchema({{"flag", "boolean", "A flag."}}, {});
    EXPECT_EQ(refusalOf(schema, Value{{"flag", std::string(100, 'y')}}),
              "\"flag\" takes true or false; it was given \"" + std::string(39, 'y') + "….");
}

TEST(ToolArgumentCheckTest, TheRegistryHoldsOnlySchemasTheCheckCanJudge) {
    const auto fault = [](const Value& schema) -> std::string {
        try {
            ToolArgumentCheck::requireCheckable("t", schema);
        } catch (const std::logic_error& error) {
            return error.what();
        }
        return "(checkable)";
    };
    EXPECT_EQ(fault(objectSchema({{"a", "string", "A."}, {"n", "integer", "N.", 1, 5, {}}}, {"a"})),
              "(checkable)");
    EXPECT_EQ(fault(objectSchema({{"a", "date", "A."}}, {})),
              "The input schema of t gives \"a\" no type the check knows.");
    EXPECT_EQ(fault(objectSchema({{"a", "number", "A.", 0, 1, {}}}, {})),
              "The input schema of t bounds \"a\", which is no integer.");
    EXPECT_EQ(fault(objectSchema({{"a", "boolean", "A.", std::nullopt, std::nullopt, {"yes", "no"}}}, {})),
              "The input schema of t lists choices of \"a\", which is no text.");
    Value numberedChoices = objectSchema({{"a", "string", "A."}}, {});
    numberedChoices["properties"]["a"]["enum"] = {1, 2};
    EXPECT_EQ(fault(numberedChoices), "The input schema of t lists choices of \"a\" that are not texts.");
    EXPECT_EQ(fault(objectSchema({{"a", "string", "A."}}, {"b"})),
              "The input schema of t requires \"b\", which it does not declare.");
}

} // namespace
} // namespace quorvel
