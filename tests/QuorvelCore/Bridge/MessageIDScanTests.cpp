/*
 * Feeds JSON-RPC lines, well formed and broken, to the scanner and to the line reader built around
 * blocks of bytes, and compares the findings with expected lists in which the order counts. Small
 * builders make the expected findings. A finding carries a key, "n" before a number's digits or
 * "s" before a string's decoded characters, and a batch number that is 0 for a message standing
 * alone. The scanner tests go through scanLine, which takes one line without its newline; the
 * reader tests split whole streams at chosen places. Lines::assistant looks for calls and
 * cancellations, Lines::application for answers.
 */
#include "QuorvelCore/Bridge/MessageIDReader.h"
#include "QuorvelCore/Bridge/MessageIDScan.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {

// GoogleTest finds this printer by argument-dependent lookup in the namespace of MessageIDScan. It
// therefore stands in quorvel itself: the lookup does not enter the unnamed namespace below, and a
// failed comparison would then print raw bytes or whatever fallback the library picks.
void PrintTo(const MessageIDScan::Found& found, std::ostream* out) {
    // Indexed by the numeric value of the kind, so the words must keep the order of the
    // enumerators. A kind added to the enumeration without a word here would read past the end of
    // the array.
    static constexpr const char* kinds[] = {"call",         "answer",  "cancellation",
                                            "unattributed", "refused", "batch"};
    // Indexed in the same way by what the call negotiates. The first entry is empty because most
    // findings negotiate nothing and should print without a remark.
    static constexpr const char* negotiations[] = {"", " negotiating batches", " negotiating no batches"};
    *out << kinds[static_cast<int>(found.kind)] << " " << found.key << " batch " << found.batch
         << negotiations[static_cast<int>(found.negotiates)] << (found.error ? " error" : "")
         << (found.message.empty() ? "" : " saying " + found.message);
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Found = MessageIDScan::Found;
using Lines = MessageIDScan::Scanner::Lines;

Found call(std::string key, std::uint64_t batch = 0) {
    return Found{Found::Kind::call, std::move(key), batch};
}
// The batch number is fixed at 0, for a negotiation is expected only from an initialize that
// stands alone. Inside a batch the tests expect a plain call() for the same message.
Found initialize(std::string key, bool batches) {
    return Found{Found::Kind::call, std::move(key), 0,
                 batches ? Found::Negotiates::batches : Found::Negotiates::noBatches};
}
Found answer(std::string key, std::uint64_t batch = 0) {
    return Found{Found::Kind::answer, std::move(key), batch};
}
// An answer whose message carried an error instead of a result. The fourth value has to be written
// out as "nothing" to reach the error flag behind it in the aggregate.
Found failure(std::string key) {
    return Found{Found::Kind::answer, std::move(key), 0, Found::Negotiates::nothing, true};
}
Found cancellation(std::string key, std::uint64_t batch = 0) {
    return Found{Found::Kind::cancellation, std::move(key), batch};
}
Found batchLine(std::uint64_t number = 1) {
    return Found{Found::Kind::batch, {}, number};
}
// The same kind as refusedLine, told apart by its number: with a number other than 0 the refusal
// covers the calls found under that batch, with 0 it is a line on its own.
Found refusedBatch(std::uint64_t number = 1) {
    return Found{Found::Kind::refused, {}, number};
}
// Has an empty message, which is also what the tests expect when the error's text is too long to
// keep.
const Found unattributedFinding{Found::Kind::unattributed, {}, 0};
Found unattributed(std::string message) {
    Found found = unattributedFinding;
    found.message = std::move(message);
    return found;
}
const Found refusedLine{Found::Kind::refused, {}, 0};

/// What one line holds, given whole.
std::vector<Found> scanLine(std::string_view line, Lines lines = Lines::assistant) {
    // A new scanner for each line, so that neither state nor batch numbers carry over from one
    // case to the next.
    MessageIDScan::Scanner scanner(lines);
    std::vector<Found> found;
    scanner.feed(line);
    // The findings are handed over here and not by feed(), since the end of the line decides
    // whether it was complete JSON.
    scanner.finish(found);
    return found;
}

/// A batch of `count` pings with ids from 1, and the calls it holds.
std::pair<std::string, std::vector<Found>> pings(int count, const std::string& extra = "") {
    // Each member is written with a comma behind it, and the last comma is then overwritten by the
    // closing bracket: one ping gives "[{...}," and then "[{...}]". With a count of 0 and no extra
    // member the opening bracket itself would be overwritten, so one of the two must be given.
    std::string line = "[";
    std::vector<Found> calls;
    for (int id = 1; id <= count; ++id) {
        line += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"},)";
        // The calls carry batch 1, as the line is scanned alone. The finding for the line itself
        // is left to the caller, who knows whether the batch is taken or refused.
        calls.push_back(call("n" + std::to_string(id), 1));
    }
    // The extra member is put in the line but not among the calls, so a caller that passes one
    // must add whatever finding it expects from it.
    line += extra.empty() ? "" : extra + ",";
    line.back() = ']';
    return {line, calls};
}

// Covers lines of the assistant that yield a call, a cancellation or a batch, and some near them
// that are refused or yield nothing. A malformed message with a readable id still counts as a
// call, because the application sends an error under that id and the answer needs something to
// pair with.
TEST(MessageIDScanTest, FindsTheIDOfTheCallsTheApplicationAnswersWhereverItSits) {
    struct Case {
        std::string line;
        std::vector<Found> found;
    };
    // Kept by itself because it is used twice, plain and behind a byte-order mark, and both must
    // give the same finding.
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::vector<Case> cases = {
        {ping, {call("n1")}},
        {R"({"jsonrpc":"2.0","id":"1","method":"ping"})", {call("s1")}},
        {R"({"jsonrpc":"2.0","id":"\u0031","method":"ping"})", {call("s1")}},
        {R"({"jsonrpc":"2.0","id":"a\"b\\","method":"m"})", {call("sa\"b\\")}},
        {R"({"jsonrpc":"2.0","id":"\ud83d\ude00","method":"m"})", {call("s\xF0\x9F\x98\x80")}},
        {R"({"jsonrpc":"2.0","id":-9223372036854775808,"method":"m"})", {call("n-9223372036854775808")}},
        {R"({"jsonrpc":"2.0","id":-0,"method":"m"})", {call("n0")}},
        {"  { \"jsonrpc\":\"2.0\", \"id\" : 2 ,\t\"method\" : \"x\" }\r", {call("n2")}},
        // Ids of nested objects are not the message's.
        {R"({"jsonrpc":"2.0","method":"x","params":{"id":5,"list":["id",{"id":6}]},"id":7})", {call("n7")}},
        {R"({"jsonrpc":"2.0","params":{"text":"a \"}\" { [ \\"},"method":"x","id":3})", {call("n3")}},
        {R"({"\u006asonrpc":"\u0032.0","\u0069d":8,"\u006d\u0065\u0074\u0068\u006f\u0064":"x"})",
         {call("n8")}},
        // A member written twice counts as written last, as for the application.
        {R"({"jsonrpc":"2.0","id":1,"method":"x","id":2})", {call("n2")}},
        {R"({"jsonrpc":"2.0","id":{},"method":"x","id":2})", {call("n2")}},
        // An id longer than any the bridge kept before.
        {R"({"jsonrpc":"2.0","id":")" + std::string(70000, 'i') + R"(","method":"ping"})",
         {call("s" + std::string(70000, 'i'))}},
        // A line that starts with a byte-order mark, which the application skips.
        {"\xEF\xBB\xBF" + ping, {call("n1")}},
        // Malformed messages whose id the application reads are answered under it.
        {R"({"id":4})", {call("n4")}},
        {R"({"jsonrpc":"1.0","id":4,"method":"m"})", {call("n4")}},
        {R"({"jsonrpc":"2.0","id":4})", {call("n4")}},
        {R"({"jsonrpc":"2.0","id":4,"method":7})", {call("n4")}},
        {R"({"jsonrpc":"2.0","id":4,"method":"m","params":"p"})", {call("n4")}},
        {R"({"jsonrpc":"2.0","id":4,"result":{},"error":{}})", {call("n4")}},
        {R"({"jsonrpc":"2.0","id":4,"error":5})", {call("n4")}},
        {R"({"jsonrpc":"2.0","id":4,"error":{"code":1.0,"message":"x"}})", {call("n4")}},
        {R"({"jsonrpc":"2.0","id":4,"error":{"code":2147483648,"message":"x"}})", {call("n4")}},
        {R"({"jsonrpc":"2.0","id":4,"error":{"code":1,"message":2}})", {call("n4")}},
        // Numbers beyond the range of a double, which the application reads and refuses under the id.
        {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":1e400}})", {call("n1")}},
        {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":-)" + std::string(309, '9') + "}}",
         {call("n1")}},
        {R"({"jsonrpc":"2.0","id":1,"method":"m","extra":1E+999})", {call("n1")}},
        {R"({"jsonrpc":"2.0","id":4,"error":{"code":1e400,"message":"x"}})", {call("n4")}},
        // Half of a surrogate pair alone (a text cut inside an emoji), which the application reads and
        // refuses under the id, wherever it stands but in the id.
        {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":"\ud83d"}})", {call("n1")}},
        {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":"\ude00"}})", {call("n1")}},
        {R"({"jsonrpc":"2.0","id":1,"method":"m","params":["\ud83d\n","\ud83d\"x","\ud83d\ud83d\ude00"]})",
         {call("n1")}},
        {R"({"jsonrpc":"2.0","id":1,"method":"m","params":["\ud83d\u0041","\udbff\ud800","\ud83d"]})",
         {call("n1")}},
        {R"({"jsonrpc":"2.0","method":"m\ud83d","id":2,"\ud83d":"\ud83d"})", {call("n2")}},
        {R"({"jsonrpc":"\ud83d","id":3,"method":"m"})", {call("n3")}},
        {R"({"jsonrpc":"2.0","id":"\ud83d","method":"m"})", {refusedLine}},
        {R"({"jsonrpc":"2.0","id":"a\udc00","result":{}})", {refusedLine}},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"\ud83d"}})", {}},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"reason":"\ud83d","requestId":5}})",
         {cancellation("n5")}},
        // A byte that is not UTF-8 (a text in another encoding), which the application reads and refuses
        // under the id, wherever it stands but in the id.
        {"{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":{\"name\":\"mail_search\","
         "\"arguments\":{\"query\":\"a\xff"
         "b\"}}}",
         {call("n7")}},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":[\"\xC3(\",\"\xC3\",\"\xC0\xAF\","
         "\"\xED\xA0\x80\","
         "\"\xF4\x90\x80\x80\",\"\xE0\x9F\xBF\",\"\xF0\x9F\x98\",\"\x80\xBF\",\"\xFE\\n\","
         "\"\xE2\x82\\u0041\"]}",
         {call("n1")}},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"m\xff\",\"id\":2,\"\xF5\":\"\xF5\"}", {call("n2")}},
        {"{\"jsonrpc\":\"2.0\xA0\",\"id\":3,\"method\":\"m\"}", {call("n3")}},
        {"{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\",\"method\":\"m\"}", {refusedLine}},
        {"{\"jsonrpc\":\"2.0\",\"id\":\"\xE2\x82\",\"result\":{}}", {refusedLine}},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":\"\xff\"}}",
         {}},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"notifications/"
         "cancelled\",\"params\":{\"reason\":\"\xff\",\"requestId\":5}}",
         {cancellation("n5")}},
        // Cancellations.
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"reason":"x","requestId":"r"}})",
         {cancellation("sr")}},
        {R"({"params":{"requestId":4},"method":"notifications\/cancelled","jsonrpc":"2.0"})",
         {cancellation("n4")}},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":4},"params":{}})", {}},
        // Initialize, and what its success negotiates.
        {R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
         {initialize("n0", true)}},
        {R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"\u0070rotocolVersion":"2024-11-05"}})",
         {initialize("n0", true)}},
        {R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
         {initialize("n0", false)}},
        {R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
         {initialize("n0", false)}},
        {R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":["2025-03-26"]})",
         {initialize("n0", false)}},
        {R"({"jsonrpc":"1.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
         {call("n0")}},
        // Batches: the members' calls, then the line.
        {R"([{"jsonrpc":"2.0","id":1,"method":"a"},{"jsonrpc":"2.0","method":"n"},{"jsonrpc":"2.0","id":"x","method":"b"}])",
         {call("n1", 1), call("sx", 1), batchLine()}},
        {R"([{"id":1,"result":{}}, 7, {"jsonrpc":"2.0","id":2,"error":{"code":1}},{"id":null,"error":{}}])",
         {call("n1", 1), call("n2", 1), batchLine()}},
        {R"([{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9}}])",
         {cancellation("n9", 1), batchLine()}},
        {R"([{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}}])",
         {call("n0", 1), batchLine()}},
    };
    for (const Case& c : cases) {
        // Cut to 200 characters, for some ids are 70000 characters long and would bury the message
        // of a failure.
        SCOPED_TRACE(c.line.substr(0, 200));
        EXPECT_EQ(scanLine(c.line), c.found);
    }
}

// Checks both sides of the size limit: maxBatchMembers members are still an ordinary batch, one
// more turns the closing finding into a refusal.
TEST(MessageIDScanTest, TellsTheBatchesTheApplicationRefusesWholeByTheirSize) {
    auto [largest, largestCalls] = pings(static_cast<int>(MessageIDScan::maxBatchMembers));
    largestCalls.push_back(batchLine());
    // The limit is inclusive, so the full batch gives its calls followed by an ordinary batch
    // finding.
    EXPECT_EQ(scanLine(largest), largestCalls);

    // One member more: refused whole, its cancellations with it.
    auto [over, overCalls] =
        pings(static_cast<int>(MessageIDScan::maxBatchMembers),
              R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
    // The cancellation is the member that goes over the limit, and no finding is expected for it.
    // The calls are still told under batch 1, so that whoever keeps them can drop them together
    // when the refusal is answered.
    overCalls.push_back(refusedBatch());
    EXPECT_EQ(scanLine(over), overCalls);
    // The mark in front is skipped before the members are counted and must not change the verdict.
    EXPECT_EQ(scanLine("\xEF\xBB\xBF" + over), overCalls);
}

// Separates two outcomes that both lack a call: an empty list, where no answer is to be expected,
// and a refusedLine, which the application answers with an error under a null id. Mixing them up
// would pair such an error with the wrong line.
TEST(MessageIDScanTest, TellsTheLinesTheApplicationRefusesFromThoseWithNothingToPair) {
    // Answers from the assistant's side belong here, as do cancellations whose requestId cannot be
    // read: 1.5 is no integer, and an array of params has no members. The code -0 counts as an
    // integer, so that error is a well-formed answer even without an id.
    const std::vector<std::string> nothing = {
        "",
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1.5}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":[1]})",
        R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"requestId":1}})",
        R"({"jsonrpc":"2.0","id":4,"result":{}})",
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-1,"message":"x"}})",
        R"({"jsonrpc":"2.0","error":{"code":-0,"message":"x"}})",
    };
    for (const std::string& line : nothing) {
        SCOPED_TRACE(line);
        EXPECT_THAT(scanLine(line), IsEmpty());
    }

    // The brackets stand inside the message's own object, which adds a level, so this nesting
    // reaches maxNestingDepth + 1.
    const std::string deep(MessageIDScan::maxNestingDepth, '[');
    // Each line must give exactly one refusal with batch 0, even where a readable id came before
    // the fault: once the text is not JSON, the id is not used. The id 9223372036854775808 is one
    // above the largest signed 64-bit integer, while the smallest, -9223372036854775808, is
    // accepted in the test above.
    const std::vector<std::string> refusedLines = {
        R"({"jsonrpc":"2.0","id":1,"method":"m",})",
        R"({"jsonrpc":"2.0","id":1,"method":"m"} x)",
        R"({"jsonrpc":"2.0","id":1,"method":"m")",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":tru}})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":01}})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":1.}})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":-}})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":"\q"}})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":"\u12G4"}})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":"\ud83d\u12"}})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":"\ud83d\q"}})",
        "{\"jsonrpc\":\"2.0\",\"id\":\"a\x01z\",\"method\":\"m\"}",
        // An id holding a byte that is not UTF-8 is no id the application answers under.
        "{\"jsonrpc\":\"2.0\",\"id\":\"\xC3(\",\"method\":\"m\"}",
        "{\"jsonrpc\":\"2.0\",\"id\":\"\xED\xA0\x80\",\"method\":\"m\"}", // an encoded surrogate
        "{\"jsonrpc\":\"2.0\",\"id\":\"\xC0\xAF\",\"method\":\"m\"}",     // an overlong form
        "{\"jsonrpc\":\"2.0\",\"id\":\"\xF0\x9F\x98\",\"method\":\"m\"}", // cut short
        // Outside a string, a byte that is not UTF-8 is no JSON.
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\"}\xff",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":[\xff]}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":[\"\\\xff\"]}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":[\"\xC3\x01\"]}",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":)" + deep + std::string(deep.size(), ']') + "}",
        // Messages without an id the application can read, which it answers under a null id.
        R"({"jsonrpc":"2.0","id":1.5,"method":"m"})",
        R"({"jsonrpc":"2.0","id":1e400,"method":"m"})",
        R"({"jsonrpc":"2.0","id":)" + std::string(400, '9') + R"(,"method":"m"})",
        R"({"jsonrpc":"2.0","id":null,"method":"m"})",
        R"({"jsonrpc":"2.0","id":{"n":1},"method":"m"})",
        R"({"jsonrpc":"2.0","id":9223372036854775808,"method":"m"})",
        R"({"id":null,"method":"m"})",
        R"({})",
        R"({"jsonrpc":"2.0"})",
        R"({"jsonrpc":"2.0","method":"n","params":5})",
        R"({"jsonrpc":"1.0","method":"notifications/cancelled","params":{"requestId":1}})",
        R"({"jsonrpc":"2.0","id":1.5,"result":{}})",
        R"({"jsonrpc":"2.0","id":true,"error":{"code":1,"message":"x"}})",
        R"({"jsonrpc":"2.0","error":{"code":1}})",
        // No message at all, an empty batch, and byte-order marks the application does not skip.
        R"([])",
        R"("id")",
        "7",
        " ",
        "not json",
        R"([{"id":1,"method":"m"} {"id":2,"method":"m"}])",
        R"({"id":1,"method":"m"]})",
        "\xEF\xBB\xBF",
        "\xEF\xBB{}",
        " \xEF\xBB\xBF{}",
        "\xEF\xBB\xBF\xEF\xBB\xBF{}",
    };
    for (const std::string& line : refusedLines) {
        SCOPED_TRACE(line);
        // Exactly one finding, so a line that broke after its id was read must not leave a call
        // behind as well.
        EXPECT_THAT(scanLine(line), ElementsAre(refusedLine));
    }
    // The deepest nesting the application reads, and numbers just inside a double's range.
    const std::string deepest(MessageIDScan::maxNestingDepth - 1, '[');
    // 1.7976931348623158e308 rounds to the largest double and is still finite, 1e-400 becomes zero
    // without being an error, and the exponent 330 is brought back into range by the zeros after
    // the point. 18446744073709551616 is 2 to the power of 64, too large for an integer type but
    // not for a double. The second text is wrapped in std::string because the elements of the
    // braced list must have one type.
    for (
        const std::string& line :
        {R"({"jsonrpc":"2.0","id":1,"method":"m","params":)" + deepest + std::string(deepest.size(), ']') +
             "}",
         std::string(
             R"({"jsonrpc":"2.0","id":1,"method":"m","params":[1.7976931348623157e308,-1.7976931348623158e308,)"
             R"(1e-400,0.000000000000000000000000000001e330,1e308,18446744073709551616]})")}) {
        SCOPED_TRACE(line);
        // The JSON library has to accept these lines too, which keeps the scanner's limits from
        // being stricter than a real parser's.
        EXPECT_TRUE(nlohmann::json::accept(line));
        EXPECT_THAT(scanLine(line), ElementsAre(call("n1")));
    }
}

// idJSON turns a key back into the text of an id: the first character chooses between a bare
// number and a quoted, escaped string.
TEST(MessageIDScanTest, AnIDIsWrittenBackAsValidJSON) {
    EXPECT_EQ(MessageIDScan::idJSON("n-12"), "-12");
    EXPECT_EQ(MessageIDScan::idJSON("sa\"b"), R"("a\"b")");
    // The length 4 is given because the key ends in a zero byte; built from the literal alone, the
    // string would stop before it.
    EXPECT_EQ(MessageIDScan::idJSON(std::string("s\x01\n\0", 4)), R"("\u0001\n\u0000")");
    // The byte C3 opens a two-byte sequence that "(" does not continue. It is replaced by U+FFFD,
    // written EF BF BD, and the bracket is kept, so the result is valid UTF-8.
    EXPECT_EQ(MessageIDScan::idJSON("s\xC3("), "\"\xEF\xBF\xBD(\"");
}

// For the application's lines the reader may stop looking early: with the id known and a result or
// an error begun, the rest of the line cannot change the finding. That is why several of these
// lines are cut off in the middle and still give an answer.
TEST(MessageIDScanTest, AnApplicationsAnswerIsToldOnceItsIDAndKindAreKnownWhateverItsLength) {
    struct Case {
        std::string line;
        std::vector<Found> found;
    };
    // As long as the limit for a whole line, so a line that contains it is over the limit whatever
    // else it holds.
    const std::string longText(MessageIDScan::lineLimit, 'x');
    // An error under a null id needs its error object finished: cut off after the code it gives
    // nothing, finished it gives the message with its escapes decoded. When the message is as long
    // as the limit, the finding is still told but without words. An error under a real id is told
    // as soon as the error begins, as for "e".
    const std::vector<Case> cases = {
        // What follows the kind is not looked at, for the application writes JSON only.
        {R"({"jsonrpc":"2.0","id":1,"result":{"text":"a)", {answer("n1")}},
        // One under a null id is read to the end of its error, whose words the bridge keeps.
        {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse \u0065rror"},"x":[)",
         {unattributed("Parse error")}},
        {R"({"error":{"code":-32603,"message":"Quorvel could not take this connection"},"id":null,"jsonrpc":"2.0"})",
         {unattributed("Quorvel could not take this connection")}},
        {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":")" + longText + R"("}})",
         {unattributedFinding}},
        {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)", {}},
        {R"({"jsonrpc":"2.0","id":"e","error":{"code":-32601,)", {failure("se")}},
        // An answer has no length limit.
        {R"({"jsonrpc":"2.0","id":2,"result":{"text":")" + longText + "\"}}", {answer("n2")}},
        // An id after the kind is read on to.
        {R"({"error":{"code":-32601,"message":"Method not found: x"},"id":"m","jsonrpc":"2.0"})",
         {failure("sm")}},
        {R"({"result":{"text":")" + longText + R"("},"id":3})", {answer("n3")}},
        // A batch is read whole, however long.
        {R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":2,"error":{}}])",
         {answer("n1", 1), Found{Found::Kind::answer, "n2", 1, Found::Negotiates::nothing, true}}},
        {R"([{"jsonrpc":"2.0","id":1,"result":")" + longText + R"("},{"jsonrpc":"2.0","id":2,"result":{}}])",
         {answer("n1", 1), answer("n2", 1)}},
        // A request of the application's is no answer; nor is an error of a batch's member with a null id.
        {R"({"jsonrpc":"2.0","id":3,"method":"roots/list","params":{}})", {}},
        {R"([{"jsonrpc":"2.0","id":null,"error":{}}])", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 200));
        MessageIDReader reader(Lines::application);
        std::vector<Found> found;
        // The newline is added because the reader tells nothing of a line before it ends, even
        // when the finding was settled long before.
        reader.read(c.line + "\n", found);
        EXPECT_EQ(found, c.found);
    }
}

/// Reads `stream` in blocks of `size` bytes and gives everything found.
std::vector<Found> readInBlocks(std::string_view stream, std::size_t size, Lines lines = Lines::assistant) {
    // One reader serves all blocks and carries an unfinished line from one to the next, and the
    // findings pile up in one list. The size must be above 0, or the loop would never advance; the
    // last block may be shorter, as substr stops at the end of the stream.
    MessageIDReader reader(lines);
    std::vector<Found> found;
    for (std::size_t at = 0; at < stream.size(); at += size) {
        reader.read(stream.substr(at, size), found);
    }
    return found;
}

// Block borders fall wherever the pipe or socket puts them, so the findings must not depend on
// them. The stream puts the sensitive places in reach of a split: the byte-order mark, an escape,
// a four-byte character, a number with an exponent and the brackets of a batch.
TEST(MessageIDReaderTest, FindsTheSameWhereverTheBlocksSplitTheLines) {
    const std::string stream = "\xEF\xBB\xBF"
                               R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x\u00e9"}})"
                               "\n"
                               R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                               "\n\n"
                               "{\"jsonrpc\":\"2.0\",\"result\":{\"t\":\"\xF0\x9F\x98\x80\"},\"id\":\"a\"}"
                               "\n"
                               R"([{"id":2,"method":"m"},{"id":3,"method":"m","params":[-1.5e-3]}])"
                               "\n"
                               R"({"id":4,"method":"m",})"
                               "\n";
    // The batch is numbered 5 because every line counts, including the notification, the empty
    // line and the answer, which give no finding here. The sixth line has a comma too many and is
    // refused.
    const std::vector<Found> expected = {call("n1"), call("n2", 5), call("n3", 5), batchLine(5), refusedLine};
    // Runs up to and including the full length, so that an empty first block and an empty second
    // block are tried as well.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        // A new reader for each split, since line numbers continue across reads and the batch
        // would no longer be number 5.
        MessageIDReader reader;
        std::vector<Found> found;
        reader.read(std::string_view(stream).substr(0, split), found);
        reader.read(std::string_view(stream).substr(split), found);
        EXPECT_EQ(found, expected);
    }
    // With blocks of one byte, every sequence of bytes is split at every place at once, which a
    // single split cannot show.
    EXPECT_EQ(readInBlocks(stream, 1), expected);
}

TEST(MessageIDReaderTest, TellsALineOnlyOnceItsNewlineArrives) {
    MessageIDReader reader(Lines::application);
    std::vector<Found> found;
    reader.read(R"({"id":1,"result":{"text":"long)", found);
    reader.read(R"( answer"}})", found);
    // The id and the kind were already known after the first block; the finding waits for the
    // newline all the same.
    EXPECT_THAT(found, IsEmpty());
    reader.read("\n", found);
    EXPECT_THAT(found, ElementsAre(answer("n1")));

    // A line cut short by the stream's restart is never told.
    found.clear();
    reader.read(R"({"id":2,"result":{"te)", found);
    // Drops the half line. Without it the next block would continue the open string of the line
    // with id 2, and that line would be told as answered.
    reader.restart();
    reader.read("{\"id\":3,\"result\":{}}\n", found);
    EXPECT_THAT(found, ElementsAre(answer("n3")));
}

// The assistant's lines are held to lineLimit, the application's answers are not, and neither kind
// may depend on the size of the blocks.
TEST(MessageIDReaderTest, FindsTheIDsOfLinesOfAnyLengthTheApplicationReadsOrWrites) {
    // Longer than the two fixed block sizes used below, so the line spans several reads.
    const std::string body(200000, 'x');
    // A call around a long text, and the end of its line.
    const std::string callStart = R"({"id":9,"method":"m","params":[")";
    const std::string callEnd = "\"]}";
    struct Case {
        std::string name;
        Lines lines;
        std::string stream;
        std::vector<Found> found;
    };
    // The pair of cases at the limit differs by a single x: the exact length is read, one byte
    // more is refused and its id 9 is not told. The cases with a second line check that the reader
    // finds the start of the next line after a very long one.
    const std::vector<Case> cases = {
        {"an id after a long value",
         Lines::assistant,
         R"({"params":{"a":")" + body + R"("},"id":9,"method":"m","jsonrpc":"2.0"})" + "\n",
         {call("n9")}},
        {"a line as long as the application reads",
         Lines::assistant,
         callStart + std::string(MessageIDScan::lineLimit - callStart.size() - callEnd.size(), 'x') +
             callEnd + "\n",
         {call("n9")}},
        {"a line longer than the application reads",
         Lines::assistant,
         callStart + std::string(MessageIDScan::lineLimit - callStart.size() - callEnd.size() + 1, 'x') +
             callEnd + "\n",
         {refusedLine}},
        {"an id longer than 64 KiB",
         Lines::assistant,
         R"({"jsonrpc":"2.0","id":")" + std::string(70000, 'i') + R"(","method":"m"})" + "\n",
         {call("s" + std::string(70000, 'i'))}},
        {"an id before a long body, and the next line",
         Lines::application,
         R"({"id":1,"result":{"text":")" + body + "\"}}\n" + R"({"id":2,"result":{}})" + "\n",
         {answer("n1"), answer("n2")}},
        {"an answer longer than the application reads",
         Lines::application,
         R"({"result":{"text":")" + std::string(MessageIDScan::lineLimit, 'x') + R"("},"id":"a"})" + "\n" +
             R"({"id":2,"result":{}})" + "\n",
         {answer("sa"), answer("n2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 4096 and 65536 cut the long lines into many pieces, and the last size gives the stream
        // in one read. The id of 70000 characters is longer than either fixed block, so the key
        // itself is put together across reads.
        for (const std::size_t size : {std::size_t{4096}, std::size_t{65536}, c.stream.size()}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(readInBlocks(c.stream, size, c.lines), c.found);
        }
    }
}

} // namespace
} // namespace quorvel
