#include "QuorvelCore/Bridge/MessageIDReader.h"
#include "QuorvelCore/Bridge/MessageIDScan.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {

void PrintTo(const MessageIDScan::Found& found, std::ostream* out) {
    static constexpr const char* kinds[] = {"call", "answer", "cancellation", "unattributed", "unreadable"};
    *out << kinds[static_cast<int>(found.kind)] << " " << found.key << " batch " << found.batch;
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Found = MessageIDScan::Found;

Found call(std::string key, std::uint64_t batch = 0) {
    return Found{Found::Kind::call, std::move(key), batch};
}
Found answer(std::string key, std::uint64_t batch = 0) {
    return Found{Found::Kind::answer, std::move(key), batch};
}
Found cancellation(std::string key) {
    return Found{Found::Kind::cancellation, std::move(key), 0};
}
const Found unattributedFinding{Found::Kind::unattributed, {}, 0};
const Found unreadableFinding{Found::Kind::unreadable, {}, 0};

/// What one line holds, given whole.
std::vector<Found> scanLine(std::string_view line) {
    MessageIDScan::Scanner scanner;
    std::vector<Found> found;
    scanner.feed(line);
    scanner.finish(found);
    return found;
}

TEST(MessageIDScanTest, FindsTheIDOfCallsAndAnswersWhereverItSits) {
    struct Case {
        std::string line;
        std::vector<Found> found;
    };
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {call("n1")}},
        {R"({"jsonrpc":"2.0","id":"1","method":"ping"})", {call("s1")}},
        {R"({"jsonrpc":"2.0","id":"\u0031","method":"ping"})", {call("s1")}},
        {R"({"id":"a\"b\\","method":"m"})", {call("sa\"b\\")}},
        {R"({"id":"\ud83d\ude00","method":"m"})", {call("s\xF0\x9F\x98\x80")}},
        {R"({"id":-9223372036854775808,"method":"m"})", {call("n-9223372036854775808")}},
        {R"({"id":-0,"method":"m"})", {call("n0")}},
        {"  { \"id\" : 2 ,\t\"method\" : \"x\" }\r", {call("n2")}},
        // Ids of nested objects are not the message's.
        {R"({"method":"x","params":{"id":5,"list":["id",{"id":6}]},"id":7})", {call("n7")}},
        {R"({"params":{"text":"a \"}\" { [ \\"},"method":"x","id":3})", {call("n3")}},
        {R"({"\u0069d":8,"method":"x"})", {call("n8")}},
        {R"({"id":1,"method":"x","id":2})", {call("n2")}}, // the later one counts, as for the application
        {R"({"jsonrpc":"2.0","id":1,"result":{"content":[]}})", {answer("n1")}},
        {R"({"error":{"code":-32600,"message":"x"},"id":"a","jsonrpc":"2.0"})", {answer("sa")}},
        {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
         {unattributedFinding}},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"reason":"x","requestId":"r"}})",
         {cancellation("sr")}},
        {R"({"params":{"requestId":4},"method":"notifications\/cancelled","jsonrpc":"2.0"})",
         {cancellation("n4")}},
        {R"([{"jsonrpc":"2.0","id":1,"method":"a"},{"jsonrpc":"2.0","method":"n"},{"id":"x","method":"b"}])",
         {call("n1", 1), call("sx", 1)}},
        {R"([{"id":1,"result":{}}, 7, {"id":2,"error":{"code":1}},{"id":null,"error":{}}])",
         {answer("n1", 1), answer("n2", 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(scanLine(c.line), c.found);
    }
}

TEST(MessageIDScanTest, TellsTheLinesTheApplicationCannotReadFromThoseWithNothingToPair) {
    const std::vector<std::string> nothing = {
        "",
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1.5}})",
        R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"requestId":1}})",
        R"({"id":4})",
        R"({"id":9223372036854775808,"result":{}})",
        R"([1,2])",
    };
    for (const std::string& line : nothing) {
        SCOPED_TRACE(line);
        EXPECT_THAT(scanLine(line), IsEmpty());
    }

    const std::string deep(MessageIDScan::maxNestingDepth, '[');
    const std::vector<std::string> unreadableLines = {
        R"({"id":1,"method":"m",})",
        R"({"id":1,"method":"m"} x)",
        R"({"id":1,"method":"m")",
        R"({"id":1,"method":"m","params":{"a":tru}})",
        R"({"id":1,"method":"m","params":{"a":01}})",
        R"({"id":1,"method":"m","params":{"a":1.}})",
        R"({"id":1,"method":"m","params":{"a":-}})",
        R"({"id":1,"method":"m","params":{"a":1e400}})",
        R"({"id":1,"method":"m","params":{"a":)" + std::string(309, '9') + "}}",
        R"({"id":1,"method":"m","params":{"a":"\q"}})",
        R"({"id":1,"method":"m","params":{"a":"\ud83d"}})",
        R"({"id":1,"method":"m","params":{"a":"\ude00"}})",
        R"({"id":1,"method":"m","params":{"a":"\u12G4"}})",
        "{\"id\":\"a\x01z\",\"method\":\"m\"}",
        "{\"id\":\"\xC3(\",\"method\":\"m\"}",
        "{\"id\":\"\xED\xA0\x80\",\"method\":\"m\"}", // an encoded surrogate
        "{\"id\":\"\xC0\xAF\",\"method\":\"m\"}",     // an overlong form
        R"({"id":1,"method":"m","params":)" + deep + std::string(deep.size(), ']') + "}",
        R"({"id":1.5,"method":"m"})",
        R"({"id":null,"method":"m"})",
        R"({"id":{"n":1},"method":"m"})",
        R"([])",
        R"("id")",
        "7",
        " ",
        "not json",
        R"([{"id":1,"method":"m"} {"id":2,"method":"m"}])",
        R"({"id":1,"method":"m"]})",
    };
    for (const std::string& line : unreadableLines) {
        SCOPED_TRACE(line);
        EXPECT_THAT(scanLine(line), ElementsAre(unreadableFinding));
    }
    // The deepest nesting the application reads, and numbers just inside a double's range.
    const std::string deepest(MessageIDScan::maxNestingDepth - 1, '[');
    for (const std::string& line :
         {R"({"id":1,"method":"m","params":)" + deepest + std::string(deepest.size(), ']') + "}",
          std::string(
              R"({"id":1,"method":"m","params":[1.7976931348623157e308,-1.7976931348623158e308,1e-400,)"
              R"(0.000000000000000000000000000001e330,1e308,18446744073709551616]})")}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(nlohmann::json::accept(line));
        EXPECT_THAT(scanLine(line), ElementsAre(call("n1")));
    }
}

TEST(MessageIDScanTest, AnIDIsWrittenBackAsValidJSON) {
    EXPECT_EQ(MessageIDScan::idJSON("n-12"), "-12");
    EXPECT_EQ(MessageIDScan::idJSON("sa\"b"), R"("a\"b")");
    EXPECT_EQ(MessageIDScan::idJSON(std::string("s\x01\n\0", 4)), R"("\u0001\n\u0000")");
    EXPECT_EQ(MessageIDScan::idJSON("s\xC3("), "\"\xEF\xBF\xBD(\"");
}

TEST(MessageIDScanTest, AnApplicationsAnswerIsToldOnceItsIDAndKindAreKnown) {
    using Lines = MessageIDScan::Scanner::Lines;
    struct Case {
        std::string line;
        std::vector<Found> application;
        std::vector<Found> assistant;
    };
    const std::vector<Case> cases = {
        // What follows the kind is not looked at, for the application writes JSON only.
        {R"({"jsonrpc":"2.0","id":1,"result":{"text":"a)", {answer("n1")}, {unreadableFinding}},
        {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)", {unattributedFinding}, {unreadableFinding}},
        // An id after the kind is read on to.
        {R"({"error":{"code":-32601,"message":"Method not found: x"},"id":"m","jsonrpc":"2.0"})",
         {answer("sm")},
         {answer("sm")}},
        // A batch is read whole.
        {R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":2,"result":{}}])",
         {answer("n1", 1), answer("n2", 1)},
         {answer("n1", 1), answer("n2", 1)}},
        // A request of the application's has no kind to tell early.
        {R"({"jsonrpc":"2.0","id":3,"method":"roots/list","params":{}})", {call("n3")}, {call("n3")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (const auto& [lines, expected] :
             {std::pair{Lines::application, c.application}, std::pair{Lines::assistant, c.assistant}}) {
            MessageIDReader reader(lines);
            std::vector<Found> found;
            reader.read(c.line + "\n", found);
            EXPECT_EQ(found, expected) << (lines == Lines::application ? "application" : "assistant");
        }
    }
}

/// Reads `stream` in blocks of `size` bytes and gives everything found.
std::vector<Found> readInBlocks(std::string_view stream, std::size_t size) {
    MessageIDReader reader;
    std::vector<Found> found;
    for (std::size_t at = 0; at < stream.size(); at += size) {
        reader.read(stream.substr(at, size), found);
    }
    return found;
}

TEST(MessageIDReaderTest, FindsTheSameWhereverTheBlocksSplitTheLines) {
    const std::string stream = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x\u00e9"}})"
                               "\n"
                               R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                               "\n\n"
                               "{\"jsonrpc\":\"2.0\",\"result\":{\"t\":\"\xF0\x9F\x98\x80\"},\"id\":\"a\"}"
                               "\n"
                               R"([{"id":2,"method":"m"},{"id":3,"method":"m","params":[-1.5e-3]}])"
                               "\n"
                               R"({"id":4,"method":"m",})"
                               "\n";
    const std::vector<Found> expected = {call("n1"), answer("sa"), call("n2", 5), call("n3", 5),
                                         unreadableFinding};
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        MessageIDReader reader;
        std::vector<Found> found;
        reader.read(std::string_view(stream).substr(0, split), found);
        reader.read(std::string_view(stream).substr(split), found);
        EXPECT_EQ(found, expected);
    }
    EXPECT_EQ(readInBlocks(stream, 1), expected);
}

TEST(MessageIDReaderTest, TellsALineOnlyOnceItsNewlineArrives) {
    MessageIDReader reader;
    std::vector<Found> found;
    reader.read(R"({"id":1,"result":{"text":"long)", found);
    reader.read(R"( answer"}})", found);
    EXPECT_THAT(found, IsEmpty());
    reader.read("\n", found);
    EXPECT_THAT(found, ElementsAre(answer("n1")));

    // A line cut short by the stream's restart is never told.
    found.clear();
    reader.read(R"({"id":2,"result":{"te)", found);
    reader.restart();
    reader.read("{\"id\":3,\"result\":{}}\n", found);
    EXPECT_THAT(found, ElementsAre(answer("n3")));
}

TEST(MessageIDReaderTest, FindsTheIDsOfLinesOfAnyLengthUpToTheApplicationsLimit) {
    const std::string body(200000, 'x');
    struct Case {
        std::string name;
        std::string stream;
        std::vector<Found> found;
    };
    const std::vector<Case> cases = {
        {"an id after a long value",
         R"({"params":")" + body + R"(","id":9,"method":"m"})" + "\n",
         {call("n9")}},
        {"an id before a long body, and the next line",
         R"({"id":1,"result":{"text":")" + body + "\"}}\n" + R"({"id":2,"result":{}})" + "\n",
         {answer("n1"), answer("n2")}},
        {"a line longer than the application reads",
         R"({"id":9,"method":"m","params":")" + std::string(MessageIDScan::lineLimit, 'x') + "\"}\n",
         {unreadableFinding}},
        {"an id too long to pair",
         R"({"id":")" + std::string(MessageIDScan::idLimit, 'i') + R"(","method":"m"})" + "\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t size : {std::size_t{4096}, std::size_t{65536}, c.stream.size()}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(readInBlocks(c.stream, size), c.found);
        }
    }
}

} // namespace
} // namespace quorvel
