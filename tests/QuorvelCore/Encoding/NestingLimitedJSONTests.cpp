// JSON parsed with a limit on how deeply it nests.
#include "QuorvelCore/Encoding/NestingLimitedJSON.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

std::string nestedArrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

TEST(NestingLimitedJSON, NestingUpToTheLimitParsesAndDeeperIsRefused) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"a scalar under a limit of 0", "3", 0, false},
        {"an array under a limit of 0", "[]", 0, true},
        {"arrays at the limit", nestedArrays(128), 128, false},
        {"arrays one level over", nestedArrays(129), 128, true},
        {"objects and arrays mixed, at the limit", R"({"a": [{"b": [1]}]})", 4, false},
        {"objects and arrays mixed, over", R"({"a": [{"b": [{}]}]})", 4, true},
        {"brackets inside texts do not count", R"(["[[[[[[", {"{{{{": "]]]]"}])", 2, false},
        {"refused before the end of the text is read", std::string(1000000, '['), 128, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const nlohmann::json parsed = parseNestingAtMost(c.text, c.limit);
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(parsed, nlohmann::json::parse(c.text));
        } catch (const JSONNestedTooDeeply& error) {
            EXPECT_TRUE(c.refused);
            EXPECT_EQ(std::string(error.what()),
                      "arrays and objects nested deeper than " + std::to_string(c.limit) + " levels");
        }
    }
}

TEST(NestingLimitedJSON, ATextThatDoesNotParseFailsAsTheParserSays) {
    EXPECT_THROW(parseNestingAtMost("[1,"), nlohmann::json::parse_error);
    EXPECT_THROW(parseNestingAtMost(""), nlohmann::json::parse_error);
    EXPECT_EQ(parseNestingAtMost(R"({"a": [true]})"), nlohmann::json::parse(R"({"a": [true]})"));
}

} // namespace
} // namespace quorvel
