// The bridge reads the assistant's lines as the application does: the limits both state are equal, and for
// each line of a table the bridge's reading tells what the application's framer, decoder and session
// answer to it, in each state of the session.

#include "MCP/JsonRpc/MessageCodec.h"
#include "MCP/Server/ProtocolVersion.h"
#include "MCP/Server/Server.h"
#include "MCP/Server/ServerSession.h"
#include "MCP/Transport/InMemoryTransport.h"
#include "MCP/Transport/LineFramer.h"
#include "QuorvelApp/Socket/SocketLimits.h"
#include "QuorvelCore/Bridge/MessageIDScan.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {
namespace {

using Found = MessageIDScan::Found;

// The two sides keep these limits in separate constants. If one moved alone, a line near the limit
// would be read by one side and refused by the other, and the bridge would expect the wrong
// answers.
TEST(BridgeReadsLinesAsTheAppTest, TheLimitsBothStateAreEqual) {
    struct Limit {
        const char* name;
        std::size_t bridge;
        std::size_t application;
    };
    // The line limit stands twice because the framer's default and the socket's own setting are
    // separate values, and each has to equal the bridge's.
    const std::vector<Limit> limits = {
        {"line (framer)", MessageIDScan::lineLimit, mcp::LineFramer::defaultLineLimit},
        {"line (socket)", MessageIDScan::lineLimit, SocketLimits{}.lines.own},
        {"nesting", MessageIDScan::maxNestingDepth, mcp::MessageCodec::maxNestingDepth},
        {"batch members", MessageIDScan::maxBatchMembers, mcp::ServerSession::maxBatchSize},
    };
    for (const Limit& limit : limits) {
        EXPECT_EQ(limit.bridge, limit.application) << limit.name;
    }

    // Besides the supported versions, this tries strings a client may ask for that are not plain
    // matches: empty, unknown, with a trailing space, and from the future. The bridge is given
    // only the requested text, so its answer must agree with the version that negotiation settles
    // on, not with the one asked for.
    std::vector<std::string> versions = mcp::ProtocolVersion::supported();
    versions.insert(versions.end(), {"", "2024-10-07", "2025-03-26 ", "2099-01-01"});
    for (const std::string& version : versions) {
        EXPECT_EQ(MessageIDScan::negotiatesBatches(version),
                  mcp::ProtocolVersion::allowsBatches(mcp::ProtocolVersion::negotiate(version)))
            << '"' << version << '"';
    }
}

/// What the application answers to one line: the ids it answers under (inside a batch's answer too), the
/// errors it answers under a null id alone on their line, and the calls its session takes as cancelled.
struct Answered {
    // Compared in order, so the bridge must find the calls in the same order in which the
    // application answers them.
    std::vector<std::string> keys;
    int refusals = 0;
    // Holds the ids named by cancellations in the form keyOf gives them, whether or not a call
    // with that id is on the line.
    std::vector<std::string> cancelled;

    bool operator==(const Answered&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Answered. Without it a failed comparison would not show the keys in readable form.
void PrintTo(const Answered& answered, std::ostream* out) {
    *out << "keys " << ::testing::PrintToString(answered.keys) << ", " << answered.refusals
         << " refusals, cancelled " << ::testing::PrintToString(answered.cancelled);
}

/// The key the bridge compares an id by: "s" + a string, "n" + an integer. A string holding half of a
/// surrogate pair alone, or a byte that is not UTF-8, is no id the application answers under, nor one a call
/// of its can have.
std::optional<std::string> keyOf(const nlohmann::json& id) {
    // The prefix keeps a string and a number with the same digits apart: "7" becomes s7 and 7
    // becomes n7. The check for ill-formed text comes first, so such a string falls through to no
    // key at all.
    if (id.is_string() && !mcp::MessageCodec::illFormedText(id)) {
        return "s" + id.get<std::string>();
    }
    // True for signed and unsigned integers alike, but not for 1.0 or 1e2, which are parsed as
    // floating point. The number is written out again from its value, so -0 gives n0.
    if (id.is_number_integer()) {
        return "n" + id.dump();
    }
    // Null, booleans, fractions, arrays and objects end here, as does an ill-formed string.
    // Callers take the empty result to mean an id nobody can be answered under.
    return std::nullopt;
}

/// Collects the application's answers, each a line of text.
class AnswerSink final : public mcp::TransportSink {
public:
    void receive(std::string text, std::uint64_t) override {
        std::lock_guard guard(mutex_);
        texts_.push_back(std::move(text));
    }
    // Only text is collected. A message handed over already decoded would not show up in take().
    void receiveDecoded(std::vector<mcp::DecodedMessage>, std::uint64_t) override {}
    void closed() override {}

    // Hands over the texts and leaves the list empty, so each call returns just what arrived since
    // the one before. That is how the answer to the setup initialize is kept out of the result.
    std::vector<std::string> take() {
        std::lock_guard guard(mutex_);
        return std::exchange(texts_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

/// The session's state before the line: no version negotiated, or the one an initialize asked for.
using SessionState = std::optional<std::string>;

/// Sends `line` through the application's framer to a fresh session in `state`: what it answers. Its
/// methods have no handlers, so every request is answered at once.
Answered applicationAnswers(const std::string& line, const SessionState& state) {
    Answered answered;
    // Given the socket's own limit explicitly, so an overlong line is turned away at the length
    // the application's socket uses.
    mcp::LineFramer framer(SocketLimits{}.lines.own);
    std::vector<std::string> framed;
    // The added newline ends the line for the framer. When feed reports an overflow the function
    // returns before a server exists: such a line counts as one refusal with no keys and no
    // cancellations.
    if (!framer.feed(line + "\n", [&](std::string_view text) { framed.emplace_back(text); })) {
        answered.refusals = 1; // the overflow's answer, under a null id
        return answered;
    }
    auto [clientEnd, serverEnd] = mcp::InMemoryTransport::makePair();
    auto sink = std::make_shared<AnswerSink>();
    // The sink is connected before the server starts and before anything is sent, so there is a
    // receiver for the first answer.
    clientEnd->connect(sink);
    mcp::Server server(mcp::ServerInfo{"Quorvel", "1", std::nullopt}, mcp::ServerCapabilities{});
    server.start(serverEnd);
    // Brings the session into the wanted state with a real initialize. Without a state this is
    // skipped, and the line under test is the first thing the session sees.
    if (state) {
        clientEnd->sendText(
            R"({"jsonrpc":"2.0","id":"setup","method":"initialize","params":{"protocolVersion":")" + *state +
            R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
        // Holds only if the server supports the version asked for; for another one it would settle
        // on a different version and the comparison would run in the wrong state.
        EXPECT_EQ(server.protocolVersion(), *state);
        // Throws away the answer to the setup request; otherwise its id would appear as the key
        // ssetup in the result for each line.
        sink->take();
    }
    for (const std::string& text : framed) {
        clientEnd->sendText(text);
        // The cancellations the session takes, as its decoder reads them.
        const mcp::DecodedText decoded = mcp::MessageCodec::decode(text);
        for (const mcp::DecodedMessage& message : decoded.messages) {
            // Null for anything but a notification. A request that carries an id and the method
            // notifications/cancelled is therefore a call to be answered and cancels nothing.
            const auto* notification = std::get_if<mcp::Notification>(&message);
            // The order of the checks matters: params may be an array, and reading a missing
            // member of a const JSON object with [] is undefined, so contains must come before the
            // lookup below.
            if (notification != nullptr && notification->method == "notifications/cancelled" &&
                notification->params.is_object() && notification->params.contains("requestId")) {
                // A requestId such as 7.5 or null has no key and is left out, since no call can
                // have it.
                if (const auto key = keyOf(notification->params["requestId"])) {
                    answered.cancelled.push_back(*key);
                }
            }
        }
    }
    bool refusedWhole = false;
    // Read at once, without waiting, so this relies on the answers having reached the sink by the
    // time sendText returns. A handler that answered later would be missed here.
    for (const std::string& text : sink->take()) {
        const nlohmann::json answer = nlohmann::json::parse(text);
        // A single answer is wrapped in an array so that it and a batch's answer go through the
        // same loop. Which of the two it was is still asked of the unwrapped value below.
        const nlohmann::json members = answer.is_array() ? answer : nlohmann::json::array({answer});
        for (const nlohmann::json& member : members) {
            // A null id has no key. Inside a batch's answer it is passed over, because it concerns
            // one member only; alone on its line it means the whole line was refused and counts as
            // a refusal.
            if (const auto key = keyOf(member["id"])) {
                answered.keys.push_back(*key);
            } else if (!answer.is_array()) {
                ++answered.refusals;
                refusedWhole = true;
            }
        }
    }
    // The cancellations above were decoded without regard to whether the session takes batches.
    // For a batch cancelling 3 in a session on 2025-06-18 the decoding may yield n3, yet the
    // session answers with one refusal, so the list is emptied.
    if (refusedWhole) {
        answered.cancelled.clear(); // a batch refused whole cancels nothing
    }
    server.stop();
    return answered;
}

/// What the bridge's reading of `line` says the application answers, in `state`.
Answered bridgeExpects(const std::string& line, const SessionState& state) {
    // The scanner gets the line without its newline; finish marks the end of the line and delivers
    // the findings. It knows nothing of the session, so the state is applied to the findings
    // afterwards.
    MessageIDScan::Scanner scanner;
    std::vector<Found> found;
    scanner.feed(line);
    scanner.finish(found);
    // Without a negotiated version a batch is not taken, whatever it holds.
    const bool batchesTaken = state && MessageIDScan::negotiatesBatches(*state);
    Answered expected;
    for (const Found& message : found) {
        switch (message.kind) {
        case Found::Kind::call:
            expected.keys.push_back(message.key);
            break;
        case Found::Kind::cancellation:
            expected.cancelled.push_back(message.key);
            break;
        // A refused finding is a refusal in any state. A batch finding is one only where batches
        // are not taken; where they are, it adds nothing and the findings of its members stand.
        case Found::Kind::refused:
        case Found::Kind::batch:
            if (message.kind == Found::Kind::refused || !batchesTaken) {
                ++expected.refusals;
                // A non-zero batch means the refusal concerns a whole batch, so what its members
                // contributed is dropped. For a batch of one ping on 2025-06-18 the key n1 is
                // collected, then cleared, and one refusal remains. This relies on the finding
                // coming after those of the members. Clearing everything is right because only one
                // line is scanned.
                if (message.batch != 0) {
                    expected.keys.clear();
                    expected.cancelled.clear();
                }
            }
            break;
        // These kinds belong to the other direction of traffic. The failure is not fatal, so the
        // rest of the findings are still compared.
        case Found::Kind::answer:
        case Found::Kind::unattributed:
            ADD_FAILURE() << "an application's finding in an assistant's line";
            break;
        }
    }
    return expected;
}

/// A batch of `count` pings with ids from 1.
std::string pings(int count) {
    // The empty string marks the first turn, which opens the array; later turns add a comma. The
    // count must be at least 1, since 0 would yield a lone closing bracket.
    std::string line;
    for (int id = 1; id <= count; ++id) {
        line += (line.empty() ? "[" : ",") + std::string(R"({"jsonrpc":"2.0","id":)") + std::to_string(id) +
                R"(,"method":"ping"})";
    }
    return line + "]";
}

TEST(BridgeReadsLinesAsTheAppTest, TellsWhatTheApplicationAnswersToEachLine) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    // Built by length, because a plain literal would end at the NUL and add nothing to the lines
    // below.
    const std::string nul(1, '\0');
    // Inside params the message's own object is one more level, so the line reaches exactly
    // maxNestingDepth. The entry that wraps this in a further array goes one level beyond.
    const std::string nested = std::string(MessageIDScan::maxNestingDepth - 1, '[') +
                               std::string(MessageIDScan::maxNestingDepth - 1, ']');
    const std::vector<std::string> lines = {
        // Ids.
        ping,
        R"({"jsonrpc":"2.0","id":"a\"\u0062","method":"tools/call","params":{"name":"x"}})",
        R"({"jsonrpc":"2.0","id":-0,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":-9223372036854775808,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":9223372036854775807,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":9223372036854775808,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":1.0,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":1e2,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
        R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping","id":3})",
        R"({"jsonrpc":"2.0","id":3,"method":"ping","id":{"a":1}})",
        R"({"jsonrpc":"2.0","id":")" + std::string(70000, 'i') + R"(","method":"ping"})",
        // Byte-order marks.
        bom + ping,
        bom + "  " + ping,
        " " + bom + ping,
        bom + bom + ping,
        "\xEF\xBB" + ping,
        "\xEF" + ping,
        bom,
        bom + "[" + ping + "]",
        // NUL bytes: JSON has no place for one, after the message included.
        ping + nul,
        ping + " " + nul + " ",
        ping + nul + "{}",
        ping + nul + "\r",
        nul + ping,
        nul,
        R"({"jsonrpc":"2.0","id":1,"method":"m)" + nul + R"("})",
        R"({"jsonrpc":"2.0","id":1,)" + nul + R"("method":"m"})",
        "[" + ping + "]" + nul,
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})" + nul,
        // Whitespace, carriage returns, nesting, numbers, strings.
        " ",
        "\r",
        ping + "\r",
        "\t" + ping + " ",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":)" + nested + "}",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":[)" + nested + "]}",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":[1.7976931348623157e308,1e-400,-0.0e+1]})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":[1.7976931348623159e308]})",
        // Numbers beyond the range of a double, wherever they stand.
        R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":)" + std::string(400, '9') + R"(,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"x":-1E+400}})",
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"x","arguments":{"n":1e999}}})",
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"x","_meta":{"n":1e999}}})",
        R"({"jsonrpc":"2.0","id":5,"method":"ping","x":[0.001e312]})",
        R"({"jsonrpc":1e400,"id":6,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":7,"method":1e400})",
        R"({"jsonrpc":"2.0","id":8,"method":"m","params":1e400})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1e400}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9,"reason":1e400}})",
        R"({"jsonrpc":"2.0","method":"n","x":1e400})",
        R"({"jsonrpc":"2.0","id":10,"result":[1e400]})",
        R"({"jsonrpc":"2.0","id":1e400,"result":{}})",
        R"({"jsonrpc":"2.0","id":11,"error":{"code":1e400,"message":"x"}})",
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{"x":1e400},"clientInfo":{"name":"a","version":"1"}}})",
        R"([{"jsonrpc":"2.0","id":12,"method":"ping","params":[1e400]},1e400,{"jsonrpc":"2.0","id":1e400,"method":"ping"}])",
        "1e400",
        "[" + std::string(400, '9') + "]",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":[01]})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":["\ud83d\ude00","\u0000"]})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":["\ud83d"]})",
        // Half of a surrogate pair alone, wherever it stands.
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":["\ud83d\n","\ud83d\"x","\ud83d\ud83d\ude00"]})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"\ud83d\u0041":"\udbff\ud800","\udc00":1}})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":["\ud83d\u12"]})",
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":["\ud83d\q"]})",
        R"({"jsonrpc":"2.0","id":2,"method":"m\ud83d"})",
        R"({"jsonrpc":"2.0","id":2,"method":"ping","\ud83d":1})",
        R"({"jsonrpc":"2.0","id":2,"method":"ping","x":["\ude00"]})",
        R"({"jsonrpc":"\ud83d","id":3,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":"\ud83d","method":"ping"})",
        R"({"jsonrpc":"2.0","id":"a\udc00","result":{}})",
        R"({"jsonrpc":"2.0","id":"a\udc00","error":{"code":1,"message":"x"}})",
        R"({"jsonrpc":"2.0","id":4,"result":{"\ud83d":"\ud83d"}})",
        R"({"jsonrpc":"2.0","id":4,"error":{"code":1,"message":"\ud83d"}})",
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"x","arguments":{"q":"\ud83d"}}})",
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"x\ud83d"}})",
        R"({"jsonrpc":"2.0","method":"n\ud83d","params":{"x":"\ud83d"}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"\ud83d"}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9,"reason":"\ud83d"}})",
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26\ud83d","capabilities":{},"clientInfo":{"name":"a","version":"1"}}})",
        R"([{"jsonrpc":"2.0","id":6,"method":"ping","x":"\ud83d"},{"jsonrpc":"2.0","id":"\ud83d","method":"ping"},{"jsonrpc":"2.0","id":7,"method":"m","params":["\ud83d"]}])",
        // A byte that is not UTF-8, wherever it stands.
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":[\"\xF4\x90\x80\x80\"]}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":[\"\xE0\x9F\xBF\"]}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":[\"a\xff"
        "b\",\"\xC3(\",\"\xC3\",\"\xC0\xAF\",\"\xED\xA0\x80\",\"\xF0\x9F\x98\",\"\x80\xBF\",\"\xFE\\n\","
        "\"\xE2\x82\\u0041\"]}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":{\"\xF5\":\"\\ud83d\xA0\"}}",
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"m\xff\"}",
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\",\"\xff\":1}",
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\",\"x\":[\"\xC3\"]}",
        "{\"jsonrpc\":\"2.0\xA0\",\"id\":3,\"method\":\"ping\"}",
        "{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}",
        "{\"jsonrpc\":\"2.0\",\"id\":\"a\xC3\",\"result\":{}}",
        "{\"jsonrpc\":\"2.0\",\"id\":\"\xED\xB0\x80\",\"error\":{\"code\":1,\"message\":\"x\"}}",
        "{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":{\"\xff\":\"\xff\"}}",
        "{\"jsonrpc\":\"2.0\",\"id\":4,\"error\":{\"code\":1,\"message\":\"\xff\"}}",
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"tools/"
        "call\",\"params\":{\"name\":\"x\",\"arguments\":{\"q\":\"a\xff"
        "b\"}}}",
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"tools/call\",\"params\":{\"name\":\"x\xff\"}}",
        "{\"jsonrpc\":\"2.0\",\"method\":\"n\xff\",\"params\":{\"x\":\"\xff\"}}",
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":\"\xff\"}}",
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/"
        "cancelled\",\"params\":{\"requestId\":9,\"reason\":\"\xff\"}}",
        "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-03-"
        "26\xff\","
        "\"capabilities\":{},\"clientInfo\":{\"name\":\"a\xff\",\"version\":\"1\"}}}",
        "[{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"ping\",\"x\":\"\xff\"},{\"jsonrpc\":\"2.0\",\"id\":"
        "\"\xff\",\"method\":"
        "\"ping\"},{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"m\",\"params\":[\"\xff\"]}]",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\"}\xff",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":[\xff]}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":[\"\\\xff\"]}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":[\"\xC3\x01\"]}",
        "\xff",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":[\"a\tb\"]}",
        R"({"jsonrpc":"2.0","id":1,"method":"m"} {})",
        R"({"jsonrpc":"2.0","id":1,"method":"m",})",
        "not json",
        "7",
        "null",
        R"("text")",
        // Messages the decoder refuses, under their id or a null one.
        "{}",
        R"({"id":4})",
        R"({"jsonrpc":"2.0"})",
        R"({"jsonrpc":"2.0","id":4})",
        R"({"jsonrpc":"1.0","id":4,"method":"ping"})",
        R"({"jsonrpc":2.0,"id":4,"method":"ping"})",
        R"({"jsonrpc":"\u0032.0","id":4,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":4,"method":5})",
        R"({"jsonrpc":"2.0","id":4,"method":"m","params":5})",
        R"({"jsonrpc":"2.0","id":4,"method":"m","params":null})",
        R"({"jsonrpc":"2.0","id":4,"method":"m","params":"x","params":[]})",
        R"({"jsonrpc":"2.0","method":"n","params":5})",
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","id":4,"result":null})",
        R"({"jsonrpc":"2.0","id":1.5,"result":{}})",
        R"({"jsonrpc":"2.0","result":{}})",
        R"({"jsonrpc":"2.0","id":4,"result":{},"error":{}})",
        R"({"jsonrpc":"2.0","id":4,"error":{"code":-32000,"message":"x"}})",
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-0,"message":"x","data":[]}})",
        R"({"jsonrpc":"2.0","error":{"code":1,"message":"x"}})",
        R"({"jsonrpc":"2.0","id":1.5,"error":{"code":1,"message":"x"}})",
        R"({"jsonrpc":"2.0","id":4,"error":[]})",
        R"({"jsonrpc":"2.0","id":4,"error":{"code":1.0,"message":"x"}})",
        R"({"jsonrpc":"2.0","id":4,"error":{"code":2147483647,"message":"x"}})",
        R"({"jsonrpc":"2.0","id":4,"error":{"code":-2147483649,"message":"x"}})",
        R"({"jsonrpc":"2.0","id":4,"error":{"code":1,"message":null}})",
        R"({"jsonrpc":"2.0","id":4,"error":{"code":1,"message":"x","code":"1"}})",
        R"({"jsonrpc":"2.0","error":{"message":"x"}})",
        // Cancellations.
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})",
        R"({"jsonrpc":"2.0","method":"notifications\/cancelled","params":{"reason":"x","requestId":"\u0037"}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7.5}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":null}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":[7]})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7},"params":{}})",
        R"({"jsonrpc":"1.0","method":"notifications/cancelled","params":{"requestId":7}})",
        R"({"jsonrpc":"2.0","id":8,"method":"notifications/cancelled","params":{"requestId":7}})",
        // Initialize, alone and in a batch.
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"a","version":"1"}}})",
        // Batches.
        "[]",
        "[" + ping + "]",
        R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])",
        R"([{"jsonrpc":"2.0","id":1,"method":"ping"},7,{"id":2},{"jsonrpc":"2.0","id":null,"method":"m"},[]])",
        R"([{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}}])",
        R"([{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}},{"jsonrpc":"2.0","id":3,"method":"tools/call"}])",
        pings(static_cast<int>(MessageIDScan::maxBatchMembers)),
        pings(static_cast<int>(MessageIDScan::maxBatchMembers) + 1),
        pings(static_cast<int>(MessageIDScan::maxBatchMembers) + 1).substr(0, 2000),
    };
    // Covers the three cases that matter to a batch: nothing negotiated, a version with batches
    // (2025-03-26) and one without (2025-06-18). Both versions must stay supported by the server,
    // or the setup in applicationAnswers fails.
    const std::vector<SessionState> states = {std::nullopt, "2025-03-26", "2025-06-18"};
    for (const std::string& line : lines) {
        // Cut to 300 bytes because some lines are huge, such as the one with an id of 70000
        // characters.
        SCOPED_TRACE(line.substr(0, 300));
        for (const SessionState& state : states) {
            SCOPED_TRACE(state.value_or("no version negotiated"));
            // Each comparison builds a new scanner and a new server, so no id or cancellation
            // carries over from one line to the next, and a mismatch does not stop the others.
            EXPECT_EQ(bridgeExpects(line, state), applicationAnswers(line, state));
        }
    }

    // The longest line the application reads, and one byte more.
    const std::string call = R"({"jsonrpc":"2.0","id":9,"method":"m")";
    for (const std::size_t length : {MessageIDScan::lineLimit, MessageIDScan::lineLimit + 1}) {
        SCOPED_TRACE(length);
        // Pads with spaces before the closing brace, which JSON allows, so the message stays the
        // same at both lengths. The sum is call.size() + (length - call.size() - 1) + 1 = length.
        // At the limit both sides should report the key n9; one byte more should give a single
        // refusal.
        const std::string line = call + std::string(length - call.size() - 1, ' ') + "}";
        EXPECT_EQ(bridgeExpects(line, std::nullopt), applicationAnswers(line, std::nullopt));
    }
}

TEST(BridgeReadsLinesAsTheAppTest, AnInitializeNegotiatesWhatTheBridgeExpects) {
    // 1999-01-01 stands for a version the server does not know. The server then chooses one
    // itself, and the bridge has to foresee from the request alone whether that choice takes
    // batches.
    for (const std::string_view version :
         {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05", "1999-01-01"}) {
        SCOPED_TRACE(version);
        const std::string line =
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"\u0070rotocolVersion":")" +
            std::string(version) + R"(","capabilities":{},"clientInfo":{"name":"a","version":"1"}}})";
        MessageIDScan::Scanner scanner;
        std::vector<Found> found;
        scanner.feed(line);
        scanner.finish(found);
        // Fatal on purpose, since found[0] is read further down.
        ASSERT_EQ(found.size(), 1u);

        auto [clientEnd, serverEnd] = mcp::InMemoryTransport::makePair();
        clientEnd->connect(std::make_shared<AnswerSink>());
        mcp::Server server(mcp::ServerInfo{"Quorvel", "1", std::nullopt}, mcp::ServerCapabilities{});
        server.start(serverEnd);
        clientEnd->sendText(line);
        // The version is read right after sendText, so the initialize must have been handled
        // within that call. The check is fatal because the value is dereferenced next.
        ASSERT_TRUE(server.protocolVersion().has_value());
        // Compares only whether batches are taken, not which version was chosen: 2025-03-26 must
        // give batches and 2025-06-18 noBatches. Any value of negotiates other than these two
        // fails as well.
        EXPECT_EQ(found[0].negotiates, mcp::ProtocolVersion::allowsBatches(*server.protocolVersion())
                                           ? Found::Negotiates::batches
                                           : Found::Negotiates::noBatches);
        server.stop();
    }
}

} // namespace
} // namespace quorvel
