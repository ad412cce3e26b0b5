// Splitting a byte stream into lines, and the answer to a line past the limit.
#include "MCP/JsonRpc/MessageCodec.h"
#include "MCP/Transport/LineFramer.h"

#include <gtest/gtest.h>

namespace quorvel::mcp {
namespace {

constexpr std::size_t kLimit = LineFramer::defaultLineLimit;

struct FramingCase {
    std::string name;
    std::vector<std::string> feeds;
    std::vector<std::string> lines;
    bool overflowed = false;
    std::size_t pending = 0;
};

std::ostream& operator<<(std::ostream& out, const FramingCase& c) {
    return out << c.name;
}

std::string manyLines(std::size_t count, bool withNewlines) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += "{\"n\":" + std::to_string(index) + "}";
        if (withNewlines) {
            text += '\n';
        }
    }
    return text;
}

std::vector<std::string> manyLines(std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < count; ++index) {
        lines.push_back("{\"n\":" + std::to_string(index) + "}");
    }
    return lines;
}

class MCPLineFramer : public ::testing::TestWithParam<FramingCase> {};

TEST_P(MCPLineFramer, YieldsCompleteLinesUpToTheLimit) {
    const auto& c = GetParam();
    LineFramer framer;
    std::vector<std::string> lines;
    bool accepting = true;
    for (const auto& feed : c.feeds) {
        accepting = framer.feed(feed, [&](std::string_view line) { lines.emplace_back(line); });
    }
    EXPECT_EQ(lines.size(), c.lines.size());
    EXPECT_TRUE(lines == c.lines);
    EXPECT_EQ(framer.overflowed(), c.overflowed);
    EXPECT_EQ(accepting, !c.overflowed);
    EXPECT_EQ(framer.pendingSize(), c.pending);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MCPLineFramer,
    ::testing::Values(
        FramingCase{"OneLine", {"{}\n"}, {"{}"}},
        FramingCase{"SplitAcrossFeeds", {"ab", "c\nde", "f", "\n"}, {"abc", "def"}},
        FramingCase{"NewlineInALaterFeed", {"abc", "", "\n"}, {"abc"}},
        FramingCase{"CarriageReturnStaysInTheLine", {"a\r\nb\r", "\n"}, {"a\r", "b\r"}},
        FramingCase{"EmptyLinesAreSkipped", {"\n\na\n", "\n", "\nb\n\n"}, {"a", "b"}},
        FramingCase{"PartialLineWaits", {"a\nbc"}, {"a"}, false, 2},
        FramingCase{"ManyLinesInOneFeed", {manyLines(10'000, true)}, manyLines(10'000)},
        FramingCase{"ManyLinesInSmallFeeds",
                    [] {
                        std::vector<std::string> feeds;
                        const auto text = manyLines(1'000, true);
                        for (std::size_t at = 0; at < text.size(); at += 7) {
                            feeds.push_back(text.substr(at, 7));
                        }
                        return feeds;
                    }(),
                    manyLines(1'000)},
        FramingCase{
            "ExactlyAtTheLimit", {std::string(kLimit, 'x') + "\nnext\n"}, {std::string(kLimit, 'x'), "next"}},
        FramingCase{"ExactlyAtTheLimitAcrossFeeds",
                    {"ok\n" + std::string(kLimit / 2, 'x'), std::string(kLimit / 2, 'x'), "\n"},
                    {"ok", std::string(kLimit, 'x')}},
        FramingCase{"PendingAtTheLimitWaits", {std::string(kLimit, 'x')}, {}, false, kLimit},
        FramingCase{"PendingOverTheLimit", {"ok\n", std::string(kLimit + 1, 'x'), "\nlater\n"}, {"ok"}, true},
        FramingCase{"PendingOverTheLimitAcrossFeeds", {std::string(kLimit, 'x'), "y", "\nlater\n"}, {}, true},
        FramingCase{"CompleteLineOverTheLimit",
                    {"first\n" + std::string(kLimit + 1, 'x') + "\nlater\n"},
                    {"first"},
                    true},
        FramingCase{"CompletedLineOverTheLimit", {std::string(kLimit, 'x'), "y\nlater\n"}, {}, true},
        FramingCase{"CarriageReturnCountsTowardsTheLimit", {std::string(kLimit, 'x') + "\r\n"}, {}, true}),
    [](const auto& info) { return info.param.name; });

TEST(MCPLineFramerLimit, ASmallerLimitAppliesTheSameWay) {
    LineFramer framer(4);
    std::vector<std::string> lines;
    const auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    EXPECT_TRUE(framer.feed("abcd\nab", collect));
    EXPECT_TRUE(framer.feed("cd", collect));
    EXPECT_FALSE(framer.feed("e\nf\n", collect));
    EXPECT_FALSE(framer.feed("g\n", collect));
    EXPECT_EQ(lines, (std::vector<std::string>{"abcd"}));
}

TEST(MCPLineFramerLimit, OverflowReplyIsOneJsonRpcErrorLine) {
    const auto reply = LineFramer::overflowReply();
    EXPECT_EQ(reply.find('\n'), std::string::npos);
    EXPECT_EQ(Value::parse(reply), Value::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,
        "message":"Invalid Request: a message longer than 4194304 bytes"}})"));
}

TEST(MCPLineFramerLimit, AFailingHandlerLeavesTheFramerUsable) {
    LineFramer framer;
    std::vector<std::string> lines;
    framer.feed("par", [](std::string_view) {});
    EXPECT_THROW(framer.feed("tial\nlost\n", [](std::string_view) { throw std::runtime_error("full"); }),
                 std::runtime_error);
    EXPECT_TRUE(framer.feed("next\n", [&](std::string_view line) { lines.emplace_back(line); }));
    EXPECT_EQ(lines, std::vector<std::string>{"next"});
}

} // namespace
} // namespace quorvel::mcp
