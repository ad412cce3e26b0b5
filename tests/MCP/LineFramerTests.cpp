// Splitting a byte stream into lines, and the answer to a line past the limit.
#include "MCP/JsonRpc/MessageCodec.h"
#include "MCP/Transport/LineFramer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvel::mcp {
namespace {

// Taken from the framer itself, so the boundary cases below move with the default limit.
constexpr std::size_t kLimit = LineFramer::defaultLineLimit;

/// Texts made when their case runs: the test program builds the whole table at every start, for whichever
/// test it runs, and several cases hold lines of the limit's 4 MiB.
using Texts = std::function<std::vector<std::string>()>;

// The texts are captured by value and so live in the table from the start. That suits short ones;
// a long text needs its own lambda that builds it on each call.
Texts given(std::vector<std::string> texts) {
    return [texts = std::move(texts)] { return texts; };
}

struct FramingCase {
    std::string name;
    // Each text is passed to one feed() call, so the split between texts is the split of the
    // stream.
    Texts feeds;
    Texts lines;
    bool overflowed = false;
    // Bytes still held after the last feed because no newline has ended them. The overflow cases
    // leave this at 0: an overflowed framer holds nothing back.
    std::size_t pending = 0;
};

// With an extra of 1 this gives 4,194,305 bytes, the shortest text past the limit.
std::string limitOf(char filler, std::size_t extra = 0) {
    return std::string(kLimit + extra, filler);
}

// GoogleTest prints a case through this operator; without it, a failure would show the raw bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const FramingCase& c) {
    return out << c.name;
}

// manyLines(2, true) gives {"n":0} and {"n":1}, each followed by a newline.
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

// The expected lines for the overload above. Both must build the same text for an index, or the
// cases that pair them fail.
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
    // The vector returned by feeds() lives until the loop ends. The handler copies each line, as a
    // view need not stay valid after the call. Only the last answer of feed() is kept, which is
    // enough because an overflow is final.
    for (const auto& feed : c.feeds()) {
        accepting = framer.feed(feed, [&](std::string_view line) { lines.emplace_back(line); });
    }
    const auto expected = c.lines();
    EXPECT_EQ(lines.size(), expected.size());
    // EXPECT_TRUE keeps the lines out of a failure message, where EXPECT_EQ would print texts of
    // up to 4 MiB. The size check above still tells how many lines came out.
    EXPECT_TRUE(lines == expected);
    EXPECT_EQ(framer.overflowed(), c.overflowed);
    EXPECT_EQ(accepting, !c.overflowed);
    EXPECT_EQ(framer.pendingSize(), c.pending);
}

// A newline does not count towards the limit but a carriage return does: 4,194,304 bytes and "\n"
// make a line, while the same bytes and "\r\n" overflow. The names become part of the test names,
// so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MCPLineFramer,
    ::testing::Values(
        FramingCase{"OneLine", given({"{}\n"}), given({"{}"})},
        FramingCase{"SplitAcrossFeeds", given({"ab", "c\nde", "f", "\n"}), given({"abc", "def"})},
        FramingCase{"NewlineInALaterFeed", given({"abc", "", "\n"}), given({"abc"})},
        FramingCase{"CarriageReturnStaysInTheLine", given({"a\r\nb\r", "\n"}), given({"a\r", "b\r"})},
        FramingCase{"EmptyLinesAreSkipped", given({"\n\na\n", "\n", "\nb\n\n"}), given({"a", "b"})},
        FramingCase{"PartialLineWaits", given({"a\nbc"}), given({"a"}), false, 2},
        FramingCase{"ManyLinesInOneFeed", [] { return std::vector{manyLines(10'000, true)}; },
                    [] { return manyLines(10'000); }},
        FramingCase{"ManyLinesInSmallFeeds",
                    [] {
                        std::vector<std::string> feeds;
                        const auto text = manyLines(1'000, true);
                        // The shortest line takes 8 bytes with its newline, so a piece of 7 holds
                        // at most one newline and no line arrives whole. The last piece may be
                        // shorter.
                        for (std::size_t at = 0; at < text.size(); at += 7) {
                            feeds.push_back(text.substr(at, 7));
                        }
                        return feeds;
                    },
                    [] { return manyLines(1'000); }},
        FramingCase{"ExactlyAtTheLimit", [] { return std::vector{limitOf('x') + "\nnext\n"}; },
                    [] {
                        return std::vector{limitOf('x'), std::string("next")};
                    }},
        FramingCase{"ExactlyAtTheLimitAcrossFeeds",
                    [] {
                        // Two halves of 2,097,152 bytes add up to the limit exactly, which needs
                        // an even limit. The "ok" line before them does not count towards it.
                        return std::vector{"ok\n" + std::string(kLimit / 2, 'x'),
                                           std::string(kLimit / 2, 'x'), std::string("\n")};
                    },
                    [] {
                        return std::vector{std::string("ok"), limitOf('x')};
                    }},
        FramingCase{"PendingAtTheLimitWaits", [] { return std::vector{limitOf('x')}; }, given({}), false,
                    kLimit},
        FramingCase{"PendingOverTheLimit",
                    [] {
                        // One byte too many overflows before any newline comes. The line completed
                        // earlier is still delivered, but "later" is not.
                        return std::vector{std::string("ok\n"), limitOf('x', 1), std::string("\nlater\n")};
                    },
                    given({"ok"}), true},
        FramingCase{"PendingOverTheLimitAcrossFeeds",
                    [] {
                        return std::vector{limitOf('x'), std::string("y"), std::string("\nlater\n")};
                    },
                    given({}), true},
        FramingCase{"CompleteLineOverTheLimit",
                    [] { return std::vector{"first\n" + limitOf('x', 1) + "\nlater\n"}; }, given({"first"}),
                    true},
        FramingCase{"CompletedLineOverTheLimit",
                    [] {
                        // The bytes already held count together with those before the newline, so
                        // "y" makes this line one byte too long even though its end is in the same
                        // feed.
                        return std::vector{limitOf('x'), std::string("y\nlater\n")};
                    },
                    given({}), true},
        FramingCase{"CarriageReturnCountsTowardsTheLimit", [] { return std::vector{limitOf('x') + "\r\n"}; },
                    given({}), true}),
    [](const auto& info) { return info.param.name; });

TEST(MCPLineFramerLimit, ASmallerLimitAppliesTheSameWay) {
    LineFramer framer(4);
    std::vector<std::string> lines;
    const auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    EXPECT_TRUE(framer.feed("abcd\nab", collect));
    // The count starts again after "abcd", so "ab" and "cd" make four held bytes, which still fit.
    EXPECT_TRUE(framer.feed("cd", collect));
    // "e" is the fifth byte of the held line. Neither that line nor "f" after it is delivered.
    EXPECT_FALSE(framer.feed("e\nf\n", collect));
    // A short line does not bring the framer back: once overflowed, it goes on refusing.
    EXPECT_FALSE(framer.feed("g\n", collect));
    EXPECT_EQ(lines, (std::vector<std::string>{"abcd"}));
}

TEST(MCPLineFramerLimit, OverflowReplyIsOneJsonRpcErrorLine) {
    const auto reply = LineFramer::overflowReply();
    // A newline inside the reply would split it in two for a peer that reads line by line.
    EXPECT_EQ(reply.find('\n'), std::string::npos);
    // Parsed values are compared, so the expected JSON may span two lines here. The id is null
    // because the request's own id is not known. 4194304 is written out and does not follow
    // kLimit.
    EXPECT_EQ(Value::parse(reply), Value::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,
        "message":"Invalid Request: a message longer than 4194304 bytes"}})"));
}

TEST(MCPLineFramerLimit, AFailingHandlerLeavesTheFramerUsable) {
    LineFramer framer;
    std::vector<std::string> lines;
    // Leaves "par" held, so the line that fails below is joined from two feeds.
    framer.feed("par", [](std::string_view) {});
    // The handler throws on "partial" and the exception leaves feed(). Neither "par" nor the
    // undelivered "lost" may turn up later, so the next feed yields "next" alone.
    EXPECT_THROW(framer.feed("tial\nlost\n", [](std::string_view) { throw std::runtime_error("full"); }),
                 std::runtime_error);
    EXPECT_TRUE(framer.feed("next\n", [&](std::string_view line) { lines.emplace_back(line); }));
    EXPECT_EQ(lines, std::vector<std::string>{"next"});
}

} // namespace
} // namespace quorvel::mcp
