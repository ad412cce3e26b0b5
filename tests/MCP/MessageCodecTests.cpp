/*
 * Pins what MessageCodec reads and writes, as exact values and exact bytes. Decoding tests feed
 * raw JSON-RPC text and check the kind of message, its id and, for a refusal, the code or wording;
 * they also follow numbers beyond a double, halves of surrogate pairs and bytes that are not UTF-8
 * into the decoded values. Encoding tests compare output strings, in part against nlohmann::json's
 * own dump(). The tests share no state, so each can run alone.
 */
#include "MCP/JsonRpc/MessageCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quorvel::mcp {
namespace {

struct MalformedCase {
    std::string name;
    std::string text;
    int code;
    Value id; // null when the answer carries no id
};

// GoogleTest prints a parameter with this operator, so a failure shows the case's name instead of
// its text, which may be 200,000 brackets or hold a NUL.
std::ostream& operator<<(std::ostream& out, const MalformedCase& c) {
    return out << c.name;
}

class MCPMessageCodecMalformed : public ::testing::TestWithParam<MalformedCase> {};

// A refused text still gives exactly one message, whose reply holds the error to answer with. Even
// "[]" comes back as a single error and not as an empty batch, which is why batch is expected to
// be false for every case.
TEST_P(MCPMessageCodecMalformed, AnswersWithTheErrorAndTheIdItCouldRead) {
    const auto& c = GetParam();
    const auto decoded = MessageCodec::decode(c.text);
    ASSERT_EQ(decoded.messages.size(), 1u);
    EXPECT_FALSE(decoded.batch);
    const auto* invalid = std::get_if<InvalidMessage>(&decoded.messages.front());
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->reply.code, c.code);
    // An absent id is compared as JSON null, the form in which the encoder writes it in an error,
    // so the table can give nullptr for an id that could not be read.
    EXPECT_EQ(invalid->reply.id ? invalid->reply.id->toValue() : Value(nullptr), c.id);
    EXPECT_FALSE(invalid->reply.message.empty());
}

// The code tells how far reading got: -32700 when the text is no JSON or nests too deep, -32600
// when it is JSON but no valid message, and only then can an id be kept. 18446744073709551615 is
// 2^64 - 1, past the signed 64-bit maximum, so it is no id; the error code 4294967297 is 2^32 + 1
// and would turn into 1 if cut to 32 bits. The NUL cases join '\0' as a char, since a string
// literal would end there. Names become test names, so they must be unique and hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, MCPMessageCodecMalformed,
    ::testing::Values(
        MalformedCase{"NotJson", "hello", -32700, nullptr}, MalformedCase{"Empty", "", -32700, nullptr},
        MalformedCase{"Truncated", R"({"jsonrpc":"2.0","id":1,"method":"ping")", -32700, nullptr},
        MalformedCase{"EmptyBatch", "[]", -32600, nullptr}, MalformedCase{"Number", "42", -32600, nullptr},
        MalformedCase{"String", R"("ping")", -32600, nullptr},
        MalformedCase{"NoVersion", R"({"id":1,"method":"ping"})", -32600, 1},
        MalformedCase{"WrongVersion", R"({"jsonrpc":"1.0","id":"a","method":"ping"})", -32600, "a"},
        MalformedCase{"NumericVersion", R"({"jsonrpc":2.0,"id":3,"method":"ping"})", -32600, 3},
        MalformedCase{"MethodNotString", R"({"jsonrpc":"2.0","id":1,"method":5})", -32600, 1},
        MalformedCase{"FractionalId", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", -32600, nullptr},
        MalformedCase{"BooleanId", R"({"jsonrpc":"2.0","id":true,"method":"ping"})", -32600, nullptr},
        MalformedCase{"NullId", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", -32600, nullptr},
        MalformedCase{"IdBeyond64Bits", R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})",
                      -32600, nullptr},
        MalformedCase{"ParamsString", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":"x"})", -32600, 1},
        MalformedCase{"ParamsNumber", R"({"jsonrpc":"2.0","id":"p","method":"ping","params":7})", -32600,
                      "p"},
        MalformedCase{"NoMethodNoResult", R"({"jsonrpc":"2.0","id":7})", -32600, 7},
        MalformedCase{"ResultAndError",
                      R"({"jsonrpc":"2.0","id":7,"result":{},"error":{"code":1,"message":"m"}})", -32600, 7},
        MalformedCase{"ErrorWithoutCode", R"({"jsonrpc":"2.0","id":8,"error":{"message":"m"}})", -32600, 8},
        MalformedCase{"ResultWithoutId", R"({"jsonrpc":"2.0","result":{}})", -32600, nullptr},
        MalformedCase{"ErrorCodeBeyondInt",
                      R"({"jsonrpc":"2.0","id":8,"error":{"code":4294967297,"message":"m"}})", -32600, 8},
        // A number beyond the range of a double is read, and its message judged as any other.
        MalformedCase{"IdBeyondDouble", R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})", -32600, nullptr},
        MalformedCase{"BareNumberBeyondDouble", "1e400", -32600, nullptr},
        MalformedCase{"IntegerOf400Digits", std::string(400, '7'), -32600, nullptr},
        MalformedCase{"MemberBeyondDouble", R"({"jsonrpc":"2.0","id":5,"method":"ping","x":[-1E+309]})",
                      -32600, 5},
        MalformedCase{"ErrorCodeBeyondDouble",
                      R"({"jsonrpc":"2.0","id":6,"error":{"code":1e400,"message":"m"}})", -32600, 6},
        MalformedCase{"NoJSONNumberBeyondDouble",
                      R"({"jsonrpc":"2.0","id":1,"method":"m","params":[-.5e999]})", -32700, nullptr},
        MalformedCase{"LeadingZeroBeyondDouble", R"({"jsonrpc":"2.0","id":1,"method":"m","params":[01e999]})",
                      -32700, nullptr},
        MalformedCase{"TextAfterNumberBeyondDouble",
                      R"({"jsonrpc":"2.0","id":1,"method":"m","params":[1e999x]})", -32700, nullptr},
        // Half of a surrogate pair alone: no id when the id holds it, else a refusal under the id.
        MalformedCase{"IdHoldsHalfOfAPair", R"({"jsonrpc":"2.0","id":"\ud83d","method":"ping"})", -32600,
                      nullptr},
        MalformedCase{"ResultIdHoldsHalfOfAPair", R"({"jsonrpc":"2.0","id":"a\udc00","result":{}})", -32600,
                      nullptr},
        MalformedCase{"MethodHoldsHalfOfAPair", R"({"jsonrpc":"2.0","id":4,"method":"pi\udbffng"})", -32600,
                      4},
        MalformedCase{"MemberHoldsHalfOfAPair",
                      R"({"jsonrpc":"2.0","id":"k","method":"ping","x":["\ud83d"]})", -32600, "k"},
        MalformedCase{"MemberNameHoldsHalfOfAPair", R"({"jsonrpc":"2.0","id":5,"method":"ping","\ud83d":1})",
                      -32600, 5},
        MalformedCase{"VersionHoldsHalfOfAPair", R"({"jsonrpc":"2.0\ud83d","id":6,"method":"ping"})", -32600,
                      6},
        // A byte that is not UTF-8 in a string alike; outside a string, no JSON.
        MalformedCase{"IdHoldsAByteNotUTF8", "{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\",\"method\":\"ping\"}",
                      -32600, nullptr},
        MalformedCase{"ResultIdHoldsAByteNotUTF8", "{\"jsonrpc\":\"2.0\",\"id\":\"\xC0\xAF\",\"result\":{}}",
                      -32600, nullptr},
        MalformedCase{"MethodHoldsAByteNotUTF8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}", -32600,
                      1},
        MalformedCase{"MemberHoldsAByteNotUTF8",
                      "{\"jsonrpc\":\"2.0\",\"id\":\"k\",\"method\":\"ping\",\"x\":[\"\xC3(\"]}", -32600,
                      "k"},
        MalformedCase{"MemberNameHoldsAByteNotUTF8",
                      "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\",\"\xF4\x90\x80\x80\":1}", -32600, 5},
        MalformedCase{"VersionHoldsAByteNotUTF8", "{\"jsonrpc\":\"2.0\xA0\",\"id\":6,\"method\":\"ping\"}",
                      -32600, 6},
        MalformedCase{"ByteNotUTF8OutsideAString", "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\xff",
                      -32700, nullptr},
        MalformedCase{"ByteNotUTF8AsAValue",
                      "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"m\",\"params\":[\xff]}", -32700, nullptr},
        MalformedCase{"ByteNotUTF8AsAnEscape",
                      "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"m\",\"params\":[\"\\\xff\"]}", -32700,
                      nullptr},
        MalformedCase{"HalfOfAPairCutShort",
                      R"({"jsonrpc":"2.0","id":7,"method":"m","params":["\ud83d\u12"]})", -32700, nullptr},
        MalformedCase{"NestedTooDeep", std::string(100'000, '[') + std::string(100'000, ']'), -32700,
                      nullptr},
        MalformedCase{"NulAfterTheMessage", std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + '\0',
                      -32700, nullptr},
        MalformedCase{"NulAndTextAfterTheMessage",
                      std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"} )") + '\0' + "[1,", -32700,
                      nullptr},
        MalformedCase{"NulBeforeTheMessage",
                      '\0' + std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), -32700, nullptr}),
    [](const auto& info) { return info.param.name; });

TEST(MCPMessageCodec, DecodesEachKindOfMessage) {
    struct Case {
        std::string text;
        DecodedMessage expected;
    };
    // Absent params and "params":null both decode to a null Value, and an error whose id is null
    // gets std::nullopt. Braces build JSON here: Value{1, 2} is the array [1,2], Value{1} the
    // array [1], and a pair led by a string, as in Value{{"ok", true}}, makes an object.
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", Request{RequestId(1), "tools/list", nullptr}},
        {R"({"jsonrpc":"2.0","id":"req-1","method":"tools/call","params":{"name":"x"}})",
         Request{RequestId("req-1"), "tools/call", Value{{"name", "x"}}}},
        {R"({"jsonrpc":"2.0","id":2,"method":"ping","params":null})", Request{RequestId(2), "ping", nullptr}},
        {R"({"jsonrpc":"2.0","id":3,"method":"sum","params":[1,2]})",
         Request{RequestId(3), "sum", Value{1, 2}}},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
         Notification{"notifications/initialized", nullptr}},
        {R"({"jsonrpc":"2.0","id":4,"result":{"ok":true}})", Response{RequestId(4), Value{{"ok", true}}}},
        {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"no","data":[1]}})",
         ErrorResponse{std::nullopt, -32000, "no", Value{1}}},
    };
    for (const auto& c : cases) {
        const auto decoded = MessageCodec::decode(c.text);
        ASSERT_EQ(decoded.messages.size(), 1u) << c.text;
        EXPECT_EQ(decoded.messages.front(), c.expected) << c.text;
    }
}

TEST(MCPMessageCodec, KeepsRequestIdsExactlyAsSent) {
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold: read through a
    // double it would become 9007199254740992, and the answer would miss its request. The two
    // after it are the ends of the signed 64-bit range. "01" and "7" are strings and must not turn
    // into numbers.
    const std::vector<std::pair<std::string, RequestId>> cases = {
        {R"("01")", RequestId("01")},
        {R"("7")", RequestId("7")},
        {"0", RequestId(0)},
        {"-4", RequestId(-4)},
        {"9007199254740993", RequestId(9007199254740993)},
        {"9223372036854775807", RequestId(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", RequestId(std::numeric_limits<std::int64_t>::min())},
    };
    for (const auto& [idText, expected] : cases) {
        const auto decoded = MessageCodec::decode(R"({"jsonrpc":"2.0","method":"ping","id":)" + idText + "}");
        const auto* request = std::get_if<Request>(&decoded.messages.front());
        ASSERT_NE(request, nullptr) << idText;
        EXPECT_EQ(request->id, expected) << idText;
        // The answer must repeat the id byte for byte, because a client matches answers to
        // requests by it: the quotes stay around "01", and -4 stays a bare number.
        const auto answer = MessageCodec::encode(Message(Response{request->id, Value::object()}));
        EXPECT_EQ(answer, R"({"jsonrpc":"2.0","id":)" + idText + R"(,"result":{}})");
    }
    EXPECT_NE(RequestId(7), RequestId("7"));
}

TEST(MCPMessageCodec, ReadsNestingUpToTheLimitOnly) {
    // The message object is level 1, so params may nest 127 levels.
    const auto message = [](const std::string& params) {
        return R"({"jsonrpc":"2.0","id":1,"method":"m","params":)" + params + "}";
    };
    // Gives `depth` empty arrays one inside another: arrays(3) is [[[]]].
    const auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        std::string name;
        std::string text;
        bool readable;
    };
    // The limit is 128 levels, counted over the whole text. In the objects case the outer message
    // is level 1, the object holding "a" 2, the inner message 3, and 126 arrays end at 129. A
    // batch's own bracket is level 1 and its message level 2, so 126 arrays reach 128 and 127 go
    // past. Brackets in a string do not count, and an escaped quote does not end the string, or
    // the 500 brackets after it would count.
    const std::vector<Case> cases = {
        {"arrays at the limit", message(arrays(127)), true},
        {"arrays past the limit", message(arrays(128)), false},
        {"objects past the limit", message(R"({"a":)" + message(arrays(126)) + "}"), false},
        {"brackets inside strings", message(R"({"s":"[[[{{{\"[[[[{{{{)" + std::string(500, '[') + R"("})"),
         true},
        {"batch at the limit", "[" + message(arrays(126)) + "]", true},
        {"batch past the limit", "[" + message(arrays(127)) + "]", false},
    };
    for (const auto& c : cases) {
        const auto decoded = MessageCodec::decode(c.text);
        ASSERT_EQ(decoded.messages.size(), 1u) << c.name;
        const auto* invalid = std::get_if<InvalidMessage>(&decoded.messages.front());
        EXPECT_EQ(invalid == nullptr, c.readable) << c.name;
        // Past the limit nothing of the message is kept: id 1 stands before the deep params, yet
        // the reply has no id.
        if (invalid) {
            EXPECT_EQ(invalid->reply.code, -32700) << c.name;
            EXPECT_EQ(invalid->reply.id, std::nullopt) << c.name;
        }
    }
}

TEST(MCPMessageCodec, ReadsNumbersBeyondTheRangeOfADoubleAsInfinitiesInTheirPlaces) {
    const double infinity = std::numeric_limits<double>::infinity();
    // The raw string pieces and the runs of nines form one text with 13 params, numbered from 0
    // below. 1e400 stands again inside a string, with a bracket after it, to show that strings are
    // left alone and that what follows keeps its place.
    const auto decoded = MessageCodec::decode(
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":[1,1e400,"1e400 [",-1E+309,2.5,1e-400,)"
        R"(1.7976931348623157e308,1.7976931348623159e308,0e999,)" +
        std::string(309, '9') + "," + std::string(308, '9') + R"(,{"k":-1e999},[0.001e312]]})");
    ASSERT_EQ(decoded.messages.size(), 1u);
    const auto* request = std::get_if<Request>(&decoded.messages.front());
    ASSERT_NE(request, nullptr);
    const Value& params = request->params;
    ASSERT_EQ(params.size(), 13u) << params.dump();
    EXPECT_EQ(params[0], 1);
    EXPECT_EQ(params[1].get<double>(), infinity);
    EXPECT_EQ(params[2], "1e400 [");
    EXPECT_EQ(params[3].get<double>(), -infinity);
    EXPECT_EQ(params[4], 2.5);
    EXPECT_EQ(params[5].get<double>(), 0.0);
    // The largest double is about 1.7976931348623157e308, so the first text reads as exactly that.
    // The second, ending in 9, lies past the point near 1.7976931348623158e308 up to which values
    // still round down to it, and becomes infinity.
    EXPECT_EQ(params[6].get<double>(), std::numeric_limits<double>::max());
    EXPECT_EQ(params[7].get<double>(), infinity);
    // The value decides, not the exponent alone: 0e999 is zero, while 0.001e312 in the last param
    // is 1e309 and overflows. Likewise 309 nines come to about 1e309 and overflow, and 308 nines
    // to about 1e308, which fits.
    EXPECT_EQ(params[8].get<double>(), 0.0);
    EXPECT_EQ(params[9].get<double>(), infinity);
    EXPECT_TRUE(std::isfinite(params[10].get<double>()));
    EXPECT_EQ(params[11]["k"].get<double>(), -infinity);
    EXPECT_EQ(params[12][0].get<double>(), infinity);
    // Nested values are searched too: params[11] is the object {"k":-1e999}. The 308 nines of
    // params[10] are large but finite, so they do not count.
    EXPECT_TRUE(MessageCodec::holdsNumberBeyondDouble(params));
    EXPECT_FALSE(MessageCodec::holdsNumberBeyondDouble(params[10]));
    EXPECT_TRUE(MessageCodec::holdsNumberBeyondDouble(params[11]));

    // In a batch, each member is judged alone.
    const auto batch =
        MessageCodec::decode(R"([{"jsonrpc":"2.0","id":1,"method":"m","params":[1e400]},1e400])");
    EXPECT_TRUE(batch.batch);
    ASSERT_EQ(batch.messages.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<Request>(batch.messages[0]));
    EXPECT_EQ(std::get<Request>(batch.messages[0]).params[0].get<double>(), infinity);
    // The bare 1e400 is a number and no message, hence a refusal for it alone, while the request
    // beside it stays a request.
    ASSERT_TRUE(std::holds_alternative<InvalidMessage>(batch.messages[1]));
    EXPECT_EQ(std::get<InvalidMessage>(batch.messages[1]).reply.code, -32600);
    // A notification's and a response's are theirs to carry.
    EXPECT_TRUE(std::holds_alternative<Notification>(
        MessageCodec::decode(R"({"jsonrpc":"2.0","method":"n","x":1e400})").messages.front()));
    EXPECT_TRUE(std::holds_alternative<Response>(
        MessageCodec::decode(R"({"jsonrpc":"2.0","id":2,"result":[1e400]})").messages.front()));
}

TEST(MCPMessageCodec, KeepsHalfOfASurrogatePairAloneWhereItStands) {
    // UTF-8 does not allow surrogates, so high and low are ill-formed alone; grin is the character
    // the two make together: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
    const std::string high = "\xED\xA0\xBD"; // U+D83D as UTF-8 would write it
    const std::string low = "\xED\xB8\x80";  // U+DE00
    const std::string grin = "\xF0\x9F\x98\x80";
    const auto decoded = MessageCodec::decode(
        R"({"jsonrpc":"2.0","id":12,"method":"m","params":{"query":"\ud83d","pair":"a\ud83d\ude00b",)"
        R"("\ud83d\"k":["\ude00\ud83d","x\ud83d\n","\ud83d\ud83d\ude00","\u00e9\ud83d\u0041",1e400],)"
        R"("plain":"\u00e9\/\t"}})");
    ASSERT_EQ(decoded.messages.size(), 1u);
    const auto* request = std::get_if<Request>(&decoded.messages.front());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->id, RequestId(std::int64_t{12}));
    const Value& params = request->params;
    EXPECT_EQ(params["query"], high);
    EXPECT_EQ(params["pair"], "a" + grin + "b");
    const std::string key = high + "\"k";
    // dump() throws on ill-formed UTF-8 by default; the replace handler keeps the failure message
    // itself from throwing.
    ASSERT_TRUE(params.contains(key)) << params.dump(-1, ' ', false, Value::error_handler_t::replace);
    const Value& list = params[key];
    // A low half before a high one is no pair, so both stay apart. In list[2] the first high half
    // has no partner and the second joins the low half after it: three bytes, then the four of
    // grin.
    EXPECT_EQ(list[0], low + high);
    EXPECT_EQ(list[1], "x" + high + "\n");
    EXPECT_EQ(list[2], high + grin);
    EXPECT_EQ(list[3], "\xC3\xA9" + high + "A");
    EXPECT_TRUE(std::isinf(list[4].get<double>()));
    EXPECT_EQ(params["plain"], "\xC3\xA9/\t");
    EXPECT_EQ(params.size(), 4u);

    // The second field is the fault in readable form: for a lone half, its JSON escape in
    // lowercase hex.
    const auto half = [](const char* shown) { return IllFormedText{IllFormedText::Kind::loneHalf, shown}; };
    EXPECT_EQ(MessageCodec::illFormedText(params["query"]), half("\\ud83d"));
    EXPECT_EQ(MessageCodec::illFormedText(list[0]), half("\\ude00"));
    // Here the half is the name of a member, in an object in an array in an object: names are
    // searched as well as values.
    EXPECT_EQ(MessageCodec::illFormedText(Value{{"a", Value::array({1, Value{{high, 2}}})}}),
              half("\\ud83d"));
    EXPECT_EQ(MessageCodec::illFormedText(params["pair"]), std::nullopt);
    EXPECT_EQ(MessageCodec::illFormedText(params["plain"]), std::nullopt);
    // What the codec writes back is well-formed: each of a half's bytes is U+FFFD, as any ill-formed byte is.
    EXPECT_EQ(MessageCodec::encode(params["query"]), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");

    // The refusals say what holds it.
    const auto member = MessageCodec::decode(R"({"jsonrpc":"2.0","id":1,"method":"m","x":{"y":"\udfff"}})");
    // The refusal names the message's own member "x", though the half stands deeper, in "y".
    const auto* invalid = std::get_if<InvalidMessage>(&member.messages.front());
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->reply.message,
              R"(Invalid Request: "x" holds half of a surrogate pair (\udfff) without its other half)");
    const auto id = MessageCodec::decode(R"({"jsonrpc":"2.0","id":"\ud83d","method":"m"})");
    invalid = std::get_if<InvalidMessage>(&id.messages.front());
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->reply.message,
              R"(Invalid Request: "id" holds half of a surrogate pair (\ud83d) without its other half)");

    // A notification's and a response's are theirs to carry.
    EXPECT_TRUE(std::holds_alternative<Notification>(
        MessageCodec::decode(R"({"jsonrpc":"2.0","method":"n\ud83d","x":"\ud83d"})").messages.front()));
    EXPECT_TRUE(std::holds_alternative<Response>(
        MessageCodec::decode(R"({"jsonrpc":"2.0","id":2,"result":["\ud83d"]})").messages.front()));
}

// JSON text is UTF-8: a byte that is not is kept in its string, as a half of a surrogate pair is, so that its
// message is refused under its id by what holds it.
TEST(MCPMessageCodec, KeepsAByteThatIsNotUTF8WhereItStands) {
    const auto decoded = MessageCodec::decode(
        "{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"m\",\"params\":{\"query\":\"a\xff"
        "b\",\"cut\":\"\xC3(\","
        "\"k\\u00e9\xFE\":[\"\xC0\xAF\",\"\xF4\x90\x80\x80\",\"\xED\xA0\x80\",\"\xE0\x9F\xBF\","
        "\"\\ud83d\xA0\"],"
        "\"escapes\":\"\xF5\\n\\\"\\u0041\",\"plain\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\",\"n\":1e400}}");
    ASSERT_EQ(decoded.messages.size(), 1u);
    const auto* request = std::get_if<Request>(&decoded.messages.front());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->id, RequestId(std::int64_t{9}));
    const Value& params = request->params;
    EXPECT_EQ(params["query"], "a\xff"
                               "b");
    EXPECT_EQ(params["cut"], "\xC3(");
    const std::string key = "k\xC3\xA9\xFE";
    ASSERT_TRUE(params.contains(key)) << params.dump(-1, ' ', false, Value::error_handler_t::replace);
    const Value& list = params[key];
    // The last entry joins an escaped half, kept as ED A0 BD, with the raw A0 byte after it.
    EXPECT_EQ(list, Value::array({"\xC0\xAF", "\xF4\x90\x80\x80", "\xED\xA0\x80", "\xE0\x9F\xBF",
                                  "\xED\xA0\xBD\xA0"}));
    EXPECT_EQ(params["escapes"], "\xF5\n\"A");
    EXPECT_EQ(params["plain"], "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_TRUE(std::isinf(params["n"].get<double>()));
    EXPECT_EQ(params.size(), 6u);

    const auto byte = [](const char* shown) { return IllFormedText{IllFormedText::Kind::byte, shown}; };
    const auto half = [](const char* shown) { return IllFormedText{IllFormedText::Kind::loneHalf, shown}; };
    struct Case {
        Value value;
        std::optional<IllFormedText> found;
    };
    // The byte reported is the one that starts the bad sequence: C3 needs a byte from 80 to BF
    // next and gets (, which is 28, so C3 is named; where E2 82 is cut at the end, E2 is. C0 AF
    // would be 2F spelt in two bytes, E0 9F BF U+07FF in three, and F4 90 80 80 is U+110000. ED A0
    // 80 spells U+D800 and so is reported as a half. The last case holds U+FFFF, U+10FFFF and
    // U+D7FF, all allowed.
    const std::vector<Case> cases = {
        {params["query"], byte("0xFF")},
        {params["cut"], byte("0xC3")},
        {list[0], byte("0xC0")},                            // an overlong form
        {list[1], byte("0xF4")},                            // past U+10FFFF
        {list[2], half("\\ud800")},                         // a surrogate written as UTF-8 would give it
        {list[3], byte("0xE0")},                            // an overlong form of three bytes
        {list[4], half("\\ud83d")},                         // the first fault found
        {Value::array({1, Value{{key, 2}}}), byte("0xFE")}, // in a name
        {params["escapes"], byte("0xF5")},
        {Value("\xBF"), byte("0xBF")},                   // a continuation byte alone
        {Value(std::string("a\xE2\x82")), byte("0xE2")}, // cut at the end
        {params["plain"], std::nullopt},
        {Value("\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xED\x9F\xBF"), std::nullopt}, // the edges of UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageCodec::illFormedText(c.value), c.found)
            << c.value.dump(-1, ' ', false, Value::error_handler_t::replace);
    }

    // The refusals say what holds it.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"x\":{\"y\":\"a\xff\"}}",
              R"(Invalid Request: "x" holds a byte that is not UTF-8 (0xFF))"},
             {"{\"jsonrpc\":\"2.0\",\"id\":\"\xC3(\",\"method\":\"m\"}",
              R"(Invalid Request: "id" holds a byte that is not UTF-8 (0xC3))"},
             {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"\x80\":1}",
              R"(Invalid Request: the name of a member holds a byte that is not UTF-8 (0x80))"},
         }) {
        const auto refused = MessageCodec::decode(text);
        const auto* invalid = std::get_if<InvalidMessage>(&refused.messages.front());
        ASSERT_NE(invalid, nullptr) << message;
        EXPECT_EQ(invalid->reply.message, message);
    }
    // A notification's and a response's are theirs to carry.
    EXPECT_TRUE(std::holds_alternative<Notification>(
        MessageCodec::decode("{\"jsonrpc\":\"2.0\",\"method\":\"n\xff\",\"x\":\"\xff\"}").messages.front()));
    EXPECT_TRUE(std::holds_alternative<Response>(
        MessageCodec::decode("{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":[\"\xff\"]}").messages.front()));
    // What the codec writes back is well-formed.
    EXPECT_EQ(MessageCodec::encode(params["query"]), "\"a\xEF\xBF\xBD"
                                                     "b\"");
}

TEST(MCPMessageCodec, DecodesABatchElementByElement) {
    // The 5 in the middle is JSON but no message: it yields a refusal in its own place, and the
    // messages on both sides are still read, in order.
    const auto decoded = MessageCodec::decode(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},5,
        {"jsonrpc":"2.0","method":"notifications/initialized"}])");
    EXPECT_TRUE(decoded.batch);
    ASSERT_EQ(decoded.messages.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Request>(decoded.messages[0]));
    ASSERT_TRUE(std::holds_alternative<InvalidMessage>(decoded.messages[1]));
    EXPECT_EQ(std::get<InvalidMessage>(decoded.messages[1]).reply.code, -32600);
    EXPECT_TRUE(std::holds_alternative<Notification>(decoded.messages[2]));
}

TEST(MCPMessageCodec, EncodesEachKindCompactlyWithItsVersionAndIDFirst) {
    // Null params are left out. An error without an id writes it as null, while an error without
    // data has no such member at all.
    EXPECT_EQ(MessageCodec::encode(Message(Request{RequestId("a"), "tools/list", nullptr})),
              R"({"jsonrpc":"2.0","id":"a","method":"tools/list"})");
    EXPECT_EQ(MessageCodec::encode(Message(Notification{"notifications/cancelled", Value{{"requestId", 3}}})),
              R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})");
    EXPECT_EQ(MessageCodec::encode(Message(Response{RequestId(1), Value::object()})),
              R"({"jsonrpc":"2.0","id":1,"result":{}})");
    EXPECT_EQ(MessageCodec::encode(Message(ErrorResponse{std::nullopt, -32700, "Parse error", std::nullopt})),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
    // Only the version and the id are moved to the front; members after them follow in name order,
    // here code, data, message.
    EXPECT_EQ(
        MessageCodec::encode(Message(ErrorResponse{RequestId(2), -32001, "Busy", Value{{"retry", true}}})),
        R"({"jsonrpc":"2.0","id":2,"error":{"code":-32001,"data":{"retry":true},"message":"Busy"}})");
    // A batch's answers alike; values inside keep their keys in order.
    const Value batch = Value::array(
        {MessageCodec::toValue(Message(Response{RequestId(3), Value{{"b", 1}, {"a", 2}}})),
         MessageCodec::toValue(Message(ErrorResponse{RequestId(4), -32601, "No", std::nullopt}))});
    EXPECT_EQ(
        MessageCodec::encode(batch),
        R"([{"jsonrpc":"2.0","id":3,"result":{"a":2,"b":1}},{"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"No"}}])");
}

TEST(MCPMessageCodec, WritesOneLineWhateverTheStringsHold) {
    // A line break inside a string is written as a backslash and a letter, so the whole message
    // stays on one line. Parsing it back must give an equal value, which shows that nothing was
    // dropped to get there.
    const Value result = {{"text", "line one\nline two\r\n\tend"}, {"nested", {{"more", "a\nb"}}}};
    const auto text = MessageCodec::encode(Message(Response{RequestId(1), result}));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(Value::parse(text)["result"], result);
}

TEST(MCPMessageCodec, ReplacesInvalidUtf8InsteadOfFailing) {
    // The library's dump() throws on such a byte by default; the encoder must still give an
    // answer, with U+FFFD in the byte's place.
    const auto text =
        MessageCodec::encode(Message(Response{RequestId(1), Value{{"text", std::string("a\xff"
                                                                                       "b")}}}));
    EXPECT_EQ(Value::parse(text)["result"]["text"], "a\xEF\xBF\xBD"
                                                    "b");
}

// The encoder's own writing must give, byte for byte, what nlohmann::json writes.
std::string reference(const Value& value) {
    // -1 means compact, so the indent character is unused; false leaves characters beyond ASCII
    // unescaped; replace puts U+FFFD in place of ill-formed bytes where the default would throw.
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

TEST(MCPMessageCodec, EncodesEveryValueExactlyAsTheJsonLibraryWouldWriteIt) {
    std::string everyControl;
    for (int c = 0; c < 0x20; ++c) {
        everyControl.push_back(static_cast<char>(c));
    }
    // The cases sit at the borders where a hand-written encoder could differ: the ends of the
    // integer types, -0.0, and the first and last characters of each UTF-8 length. No value here
    // holds "jsonrpc" and "id" together, since the encoder puts those first where the library
    // sorts them, and the comparison would fail.
    const std::vector<std::pair<const char*, Value>> cases = {
        {"scalars",
         Value::array({nullptr, true, false, 0, -1, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max()})},
        {"floats", Value::array({0.1, 1.0, -0.0, 1e300, 2.5e-8, -123.456})},
        {"empty containers", Value{{"a", Value::array()}, {"o", Value::object()}, {"s", ""}}},
        {"members in key order, nested",
         Value{{"z", 1}, {"a", {{"y", Value::array({1, "x", {{"k", nullptr}}})}}}}},
        {"every control character", Value(everyControl)},
        {"quotes, backslashes, slash and delete", Value("say \"hi\" \\ a/b \x7f end")},
        {"two-, three- and four-byte characters", Value("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")},
        {"the edges of UTF-8", Value("\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF "
                                     "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF")},
        // One fault to a string: a string with any fault is written by the library whole.
        {"overlong two bytes", Value("a\xC0\x80 b")},
        {"overlong three bytes", Value("c\xE0\x9F\xBF d")},
        {"overlong four bytes", Value("d\xF0\x8F\xBF\xBF e")},
        {"a high surrogate", Value("x \xED\xA0\x80 y")},
        {"a low surrogate", Value("x \xED\xBF\xBF y")},
        {"past U+10FFFF", Value("x \xF4\x90\x80\x80 y")},
        {"a lead byte past F4", Value("x \xF5\x80\x80\x80 y")},
        {"a cut sequence", Value("x \xE2\x82 y")},
        {"a cut sequence at the end", Value("end \xC3")},
        {"a stray continuation byte", Value("x \x80 y")},
        {"a bad key", Value{{"ke\xFFy", "v\xFE"}}},
    };
    for (const auto& [name, value] : cases) {
        EXPECT_EQ(MessageCodec::encode(value), reference(value)) << name;
    }
    // A message as the library would write it, but for its version and id, which come first.
    const Value result = {
        {"content",
         Value::array({{{"type", "text"}, {"text", "{\n  \"count\": 2,\n  \"x\": \"\\u00e9\"\n}"}}})},
        {"isError", false}};
    EXPECT_EQ(MessageCodec::encode(Value{{"jsonrpc", "2.0"}, {"id", 7}, {"result", result}}),
              R"({"jsonrpc":"2.0","id":7,"result":)" + reference(result) + "}");
}

TEST(MCPMessageCodec, EncodesRandomBytesExactlyAsTheJsonLibraryWouldWriteThem) {
    // Well-formed text around one run of one to four bytes: a lead byte and continuation bytes, drawn so that
    // each kind of bad sequence (and many good ones) comes up.
    std::mt19937 random(20261214);
    const auto draw = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text = draw(0, 1) ? "caf\xC3\xA9 \"q\"\n" : "";
        // Three times in four the run starts with a byte from C0 to FF, a lead byte or one that
        // UTF-8 never uses; otherwise with one from 00 to BF, which takes in control characters,
        // quotes and stray continuation bytes.
        text.push_back(static_cast<char>(draw(0, 3) ? draw(0xC0, 0xFF) : draw(0x00, 0xBF)));
        // Up to three more bytes, about seven in eight of them drawn from 80 to BF. E2 with two
        // such bytes after it is well-formed; with only one, followed by the end or a space, it is
        // cut short.
        for (int more = draw(0, 3); more > 0; --more) {
            text.push_back(static_cast<char>(draw(0, 7) ? draw(0x80, 0xBF) : draw(0x00, 0xFF)));
        }
        // The space ends any sequence left open, and the euro sign and backslash after it show
        // that copying and escaping resume at the right byte.
        text += draw(0, 1) ? " \xE2\x82\xAC\\" : "";
        const Value value = Value{{"text", text}};
        ASSERT_EQ(MessageCodec::encode(value), reference(value)) << "round " << round;
    }
}

TEST(MCPMessageCodec, ErrorCodesHaveTheirJsonRpcNumbers) {
    const std::vector<std::pair<ErrorCode, int>> codes = {
        {ErrorCode::parseError, -32700},     {ErrorCode::invalidRequest, -32600},
        {ErrorCode::methodNotFound, -32601}, {ErrorCode::invalidParams, -32602},
        {ErrorCode::internalError, -32603},
    };
    for (const auto& [code, raw] : codes) {
        EXPECT_EQ(rawValue(code), raw);
        EXPECT_EQ(errorCodeFromRawValue(raw), code);
    }
    // -32000 can be carried by an ErrorResponse, as the decoding test shows, but has no ErrorCode
    // of its own, so the lookup gives nullopt instead of a nearby value.
    EXPECT_EQ(errorCodeFromRawValue(-32000), std::nullopt);
}

} // namespace
} // namespace quorvel::mcp
