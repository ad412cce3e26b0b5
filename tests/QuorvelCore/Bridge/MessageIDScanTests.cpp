#include "QuorvelCore/Bridge/MessageIDReader.h"
#include "QuorvelCore/Bridge/MessageIDScan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {

void PrintTo(const MessageIDScan::Found& found, std::ostream* out) {
    *out << (found.kind == MessageIDScan::Found::Kind::call ? "call " : "answer ") << found.key << " as "
         << found.text;
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Found = MessageIDScan::Found;

Found call(std::string key, std::string text) {
    return Found{Found::Kind::call, std::move(key), std::move(text)};
}
Found answer(std::string key, std::string text) {
    return Found{Found::Kind::answer, std::move(key), std::move(text)};
}

std::vector<Found> scanWhole(std::string_view line) {
    std::vector<Found> found;
    EXPECT_TRUE(MessageIDScan::scan(line, true, found)) << "a whole line is always decided";
    return found;
}

TEST(MessageIDScanTest, FindsTheTopLevelIDOfCallsAndAnswers) {
    struct Case {
        std::string line;
        std::vector<Found> found;
    };
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {call("n1", "1")}},
        {R"({"jsonrpc":"2.0","id":"1","method":"ping"})", {call("s1", R"("1")")}},
        {R"({"jsonrpc":"2.0","id":"\u0031","method":"ping"})", {call("s1", R"("\u0031")")}},
        {R"({"id":"a\"b\\","method":"m"})", {call("sa\"b\\", R"("a\"b\\")")}},
        {R"({"id":"\ud83d\ude00","method":"m"})", {call("s\xF0\x9F\x98\x80", R"("\ud83d\ude00")")}},
        {R"({"id":-9223372036854775808,"method":"m"})",
         {call("n-9223372036854775808", "-9223372036854775808")}},
        {R"({"id":-0,"method":"m"})", {call("n0", "-0")}},
        {R"(  { "id" : 2 ,  "method" : "x" }  )", {call("n2", "2")}},
        // Values before the id are skipped whole, whatever they hold.
        {R"({"method":"x","params":{"id":5,"list":["id",{"id":6}]},"id":7})", {call("n7", "7")}},
        {R"({"params":{"text":"a \"}\" { [ \\"},"method":"x","id":3})", {call("n3", "3")}},
        {R"({"jsonrpc":"2.0","id":1,"result":{"content":[]}})", {answer("n1", "1")}},
        {R"({"error":{"code":-32600,"message":"x"},"id":"a","jsonrpc":"2.0"})", {answer("sa", R"("a")")}},
        {R"({"id":4})", {answer("n4", "4")}},
        {R"([{"jsonrpc":"2.0","id":1,"method":"a"},{"jsonrpc":"2.0","method":"n"},{"id":"x","method":"b"}])",
         {call("n1", "1"), call("sx", R"("x")")}},
        {R"([{"id":1,"result":{}}, 7, {"id":2,"error":{"code":1}}])", {answer("n1", "1"), answer("n2", "2")}},
        // The kind is known before the end: the rest is not read.
        {R"({"id":1,"method":"x","params":{"a":)", {call("n1", "1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(scanWhole(c.line), c.found);
    }
}

TEST(MessageIDScanTest, MessagesWithoutAPairableIDGiveNothing) {
    const std::vector<std::string> lines = {
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
        R"({"id":1.0,"method":"m"})",
        R"({"id":1e3,"method":"m"})",
        R"({"id":01,"method":"m"})",
        R"({"id":9223372036854775808,"method":"m"})",
        R"({"id":true,"method":"m"})",
        R"({"id":{"n":1},"method":"m"})",
        R"({"id":"\ud83d","method":"m"})",
        R"({"id":"\q","method":"m"})",
        R"({"id":1,"params":{"a":)",
        R"({"id" 1,"method":"m"})",
        R"([{"id":1,"method":"m"} {"id":2,"method":"m"}])",
        R"("id")",
        "not json",
        "",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_THAT(scanWhole(line), IsEmpty());
    }
}

TEST(MessageIDScanTest, AnUnfinishedStartAsksForMoreUntilItsKindIsKnown) {
    struct Case {
        std::string start;
        bool decided;
    };
    const std::vector<Case> cases = {
        {"", false},
        {R"({"jsonrpc":"2.0","id":1)", false}, // the number may go on
        {R"({"jsonrpc":"2.0","id":1,)", false},
        {R"({"jsonrpc":"2.0","id":1,"method":"to)", true},
        {R"({"jsonrpc":"2.0","method":"to)", false},
        {R"({"method":"x","params":{"text":"})", false},
        {R"([{"id":1,"method":"x"},)", false},
        {R"({"id":1,"method":"x",)", true},
        {R"({"id":1,"result":{"huge)", true},
        {"xyz", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        std::vector<Found> found;
        EXPECT_EQ(MessageIDScan::scan(c.start, false, found), c.decided);
        if (!c.decided) {
            EXPECT_THAT(found, IsEmpty());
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
    const std::string stream = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x"}})"
                               "\n"
                               R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                               "\n\n"
                               R"({"jsonrpc":"2.0","id":"a","result":{}})"
                               "\n"
                               R"([{"id":2,"method":"m"},{"id":3,"method":"m"}])"
                               "\n";
    const std::vector<Found> expected = {call("n1", "1"), answer("sa", R"("a")"), call("n2", "2"),
                                         call("n3", "3")};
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
    EXPECT_THAT(found, ElementsAre(answer("n1", "1")));

    // A line cut short by the stream's restart is never told.
    found.clear();
    reader.read(R"({"id":2,"result":{"te)", found);
    reader.restart();
    reader.read("{\"id\":3,\"result\":{}}\n", found);
    EXPECT_THAT(found, ElementsAre(answer("n3", "3")));
}

TEST(MessageIDReaderTest, ReadsOnlyTheFirstScanLimitBytesOfALine) {
    const std::string body(200000, 'x');
    struct Case {
        std::string name;
        std::string stream;
        std::vector<Found> found;
    };
    const std::vector<Case> cases = {
        {"an id after a long value within the limit",
         R"({"params":")" + std::string(MessageIDScan::scanLimit - 100, 'x') + R"(","id":9,"method":"m"})" +
             "\n",
         {call("n9", "9")}},
        {"an id beyond the limit", R"({"params":")" + body + R"(","id":9,"method":"m"})" + "\n", {}},
        {"an id before a long body, and the next line",
         R"({"id":1,"result":{"text":")" + body + "\"}}\n" + R"({"id":2,"result":{}})" + "\n",
         {answer("n1", "1"), answer("n2", "2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t size :
             {std::size_t{1000}, std::size_t{4096}, std::size_t{65536}, c.stream.size()}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(readInBlocks(c.stream, size), c.found);
        }
    }
}

} // namespace
} // namespace quorvel
