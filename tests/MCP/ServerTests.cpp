/*
 * Runs a Server against a scripted client and checks the JSON-RPC traffic that comes back. A
 * typical test builds a server, registers its handlers, starts it on the transport end that
 * TestClient hands out, sends requests and compares the collected answers. Handlers have to be
 * registered before start, because start closes registration. Tables of cases cover version
 * negotiation, strictness, handler failures and malformed input, and later tests look at batches,
 * message metadata and the start and stop rules. Two tests replace the client's transport with one
 * of their own to see the calls the server makes on it.
 */
#include "MCP/JsonRpc/MCPError.h"
#include "MCP/Server/Server.h"
#include "MCPTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quorvel::mcp {
namespace {

using testing::errorCode;
using testing::TestClient;

// The false becomes "listChanged":false in the capabilities that the initialize answers are
// compared with below.
ServerCapabilities toolsCapability() {
    ServerCapabilities capabilities;
    capabilities.tools = ServerCapabilities::Tools{false};
    return capabilities;
}

// Both nullopt arguments matter to the expected answers: without a title and instructions, the
// initialize result must have neither member. Callers override single settings with designated
// initializers such as {.strict = true} and leave the rest at their defaults.
std::unique_ptr<Server> makeServer(ServerConfiguration configuration = {}) {
    return std::make_unique<Server>(ServerInfo{"Test Server", "1.2.3", std::nullopt}, toolsCapability(),
                                    std::nullopt, std::move(configuration));
}

// Takes a Value and not a string so that a test can also put a wrong type, such as the number
// 20250618, in the version's place.
Value initializeParams(const Value& protocolVersion) {
    return {{"protocolVersion", protocolVersion},
            {"capabilities", Value::object()},
            {"clientInfo", {{"name", "Test Client"}, {"version", "0.9"}}}};
}

TEST(MCPServer, InitializeAnswersWithVersionCapabilitiesAndServerInfo) {
    TestClient client;
    auto server = makeServer();
    server->start(client.serverEnd());
    // The whole answer is compared, so an unexpected extra member fails the test just as a missing
    // one does.
    EXPECT_EQ(client.initialize("2025-06-18", 1), Value::parse(R"({"jsonrpc":"2.0","id":1,"result":{
        "protocolVersion":"2025-06-18",
        "capabilities":{"tools":{"listChanged":false}},
        "serverInfo":{"name":"Test Server","version":"1.2.3"}}})"));
    EXPECT_EQ(server->protocolVersion(), "2025-06-18");
    EXPECT_EQ(server->clientInfo(), (ClientInfo{"Test Client", "0.9", std::nullopt}));
}

TEST(MCPServer, InitializeAnswerCarriesTitleAndInstructionsWhenGiven) {
    TestClient client;
    // Built by hand because makeServer leaves out the title and the instructions, the two things
    // this test needs.
    Server server(ServerInfo{"Test Server", "1.2.3", "Test Server Deluxe"}, toolsCapability(),
                  "Use the tools.");
    server.start(client.serverEnd());
    EXPECT_EQ(client.initialize("2025-03-26", "init")["result"], Value::parse(R"({
        "protocolVersion":"2025-03-26",
        "capabilities":{"tools":{"listChanged":false}},
        "serverInfo":{"name":"Test Server","version":"1.2.3","title":"Test Server Deluxe"},
        "instructions":"Use the tools."})"));
}

TEST(MCPServer, NegotiatesTheProtocolVersion) {
    // Pairs of requested and answered version. The first four are supported and come back
    // unchanged; anything else, older, newer or empty, is answered with 2025-11-25. The last row
    // has a trailing space and falls back too, so the match is exact and nothing is trimmed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"},  {"2025-03-26", "2025-03-26"},
        {"2024-11-05", "2024-11-05"}, {"2024-10-07", "2025-11-25"},  {"2099-01-01", "2025-11-25"},
        {"", "2025-11-25"},           {"2025-06-18 ", "2025-11-25"},
    };
    for (const auto& [requested, expected] : cases) {
        // Every row needs its own client and server, since a session accepts only one successful
        // initialize.
        TestClient client;
        std::string seenByHook;
        auto server = makeServer();
        server->start(client.serverEnd(),
                      [&](const ClientInfo&, const std::string& version) { seenByHook = version; });
        EXPECT_EQ(client.initialize(requested)["result"]["protocolVersion"], expected) << requested;
        // The hook is given the negotiated version, not the requested one: for a request of
        // 2099-01-01 it must see 2025-11-25.
        EXPECT_EQ(seenByHook, expected) << requested;
    }
}

TEST(MCPServer, InitializeHookSeesTheClientBeforeTheAnswerLeaves) {
    TestClient client;
    std::optional<ClientInfo> seen;
    // Starts at a value other than the expected 0, so a hook that never runs cannot pass the check
    // at the end.
    std::size_t messagesBeforeAnswer = 99;
    auto server = makeServer();
    server->start(client.serverEnd(), [&](const ClientInfo& info, const std::string&) {
        seen = info;
        // Counts what has been sent while the hook is still running. Zero here means the hook can
        // still turn the client away, as nothing has been promised to it yet.
        messagesBeforeAnswer = client.sink().texts().size();
    });
    // Uses the general call because the client info needs a title, which initializeParams does not
    // supply.
    const auto answer =
        client.call(1, "initialize",
                    {{"protocolVersion", "2025-06-18"},
                     {"capabilities", Value::object()},
                     {"clientInfo", {{"name", "claude-ai"}, {"title", "Claude"}, {"version", "0.1.0"}}}});
    EXPECT_TRUE(answer.contains("result"));
    EXPECT_EQ(seen, (ClientInfo{"claude-ai", "0.1.0", "Claude"}));
    EXPECT_EQ(messagesBeforeAnswer, 0u);
}

TEST(MCPServer, InitializeHookRefusesByThrowing) {
    struct Case {
        // A callable and not a stored exception, because the rows throw unrelated types, one of
        // them a plain int.
        std::function<void()> refuse;
        int code;
        std::string message;
    };
    // An MCPError keeps its own code and message. Any other std::exception becomes -32603 with its
    // what() text, and a thrown value that is no exception, such as 42, has no text to pass on and
    // gets the fixed "Internal error".
    const std::vector<Case> cases = {
        {[] { throw MCPError(-32001, "not allowed"); }, -32001, "not allowed"},
        {[] { throw MCPError::invalidParams("bad client"); }, -32602, "bad client"},
        {[] { throw std::runtime_error("registry full"); }, -32603, "registry full"},
        {[] { throw 42; }, -32603, "Internal error"},
    };
    for (const auto& c : cases) {
        TestClient client;
        int calls = 0;
        // Strict mode makes the uninitialized state visible from outside: tools/list has no
        // handler here, so a lenient server would answer -32601, whereas a strict one that is not
        // yet initialized answers -32600.
        auto server = makeServer({.strict = true});
        server->start(client.serverEnd(), [&](const ClientInfo&, const std::string&) {
            // Only the first call refuses, so the same session can try again and be accepted.
            if (++calls == 1) {
                c.refuse();
            }
        });
        const auto refused = client.initialize("2025-06-18", 1);
        EXPECT_EQ(errorCode(refused), c.code);
        EXPECT_EQ(refused["error"]["message"], c.message);
        // A refused client must leave no trace: its info is not kept although it was parsed and
        // shown to the hook.
        EXPECT_EQ(server->clientInfo(), std::nullopt);
        // Still uninitialized: a strict server keeps refusing other requests.
        EXPECT_EQ(errorCode(client.call(2, "tools/list")), -32600);
        // A later initialize that the hook accepts succeeds.
        EXPECT_TRUE(client.initialize("2025-06-18", 3).contains("result"));
        EXPECT_EQ(server->clientInfo()->name, "Test Client");
    }
}

TEST(MCPServer, InitializeWithBadParamsIsInvalidParams) {
    // Each row breaks the params in its own way: missing altogether, the wrong container, or a
    // required field that is absent or of the wrong type.
    const std::vector<std::pair<std::string, Value>> cases = {
        {"no params", nullptr},
        {"params an array", Value::array({1})},
        {"no protocol version",
         {{"capabilities", Value::object()}, {"clientInfo", {{"name", "c"}, {"version", "1"}}}}},
        {"numeric protocol version", initializeParams(20250618)},
        {"no client info", {{"protocolVersion", "2025-06-18"}, {"capabilities", Value::object()}}},
        {"client info without version",
         {{"protocolVersion", "2025-06-18"},
          {"capabilities", Value::object()},
          {"clientInfo", {{"name", "c"}}}}},
        {"client name not a string",
         {{"protocolVersion", "2025-06-18"}, {"clientInfo", {{"name", 1}, {"version", "1"}}}}},
    };
    for (const auto& [name, params] : cases) {
        TestClient client;
        bool hookCalled = false;
        auto server = makeServer();
        server->start(client.serverEnd(), [&](const ClientInfo&, const std::string&) { hookCalled = true; });
        const auto answer = client.call(1, "initialize", params);
        EXPECT_EQ(errorCode(answer), -32602) << name;
        // Only the params are bad; the id could be read, so the error must go back under it and
        // not under null.
        EXPECT_EQ(answer["id"], 1) << name;
        // The params are checked before the hook is called, so a hook can rely on getting a
        // complete ClientInfo.
        EXPECT_FALSE(hookCalled) << name;
    }
}

TEST(MCPServer, RefusesASecondInitialize) {
    TestClient client;
    int hookCalls = 0;
    auto server = makeServer();
    server->start(client.serverEnd(), [&](const ClientInfo&, const std::string&) { ++hookCalls; });
    EXPECT_TRUE(client.initialize("2025-06-18", 1).contains("result"));
    // Asks for a different version that is also supported. If the refused request had any effect,
    // protocolVersion() would change to 2024-11-05 and the last check would catch it.
    EXPECT_EQ(errorCode(client.initialize("2024-11-05", 2)), -32600);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(server->protocolVersion(), "2025-06-18");
}

TEST(MCPServer, StrictnessDecidesWhetherRequestsBeforeInitializeAreServed) {
    struct Case {
        bool strict;
        bool initializeFirst;
        std::string method;
        int expectedCode; // 0: served
    };
    // Strictness is decided before the method is looked up: an unknown method sent too early gets
    // -32600 from a strict server and -32601 from a lenient one. Ping is the exception and is
    // served in either mode before initialize.
    const std::vector<Case> cases = {
        {false, false, "tools/list", 0},   {true, false, "tools/list", -32600},
        {true, true, "tools/list", 0},     {true, false, "ping", 0},
        {false, false, "ping", 0},         {true, false, "no/such", -32600},
        {false, false, "no/such", -32601},
    };
    for (const auto& c : cases) {
        TestClient client;
        auto server = makeServer({.strict = c.strict});
        // Registered for every row, so that a refusal of tools/list can only come from the strict
        // setting and never from a missing handler.
        server->registerHandler("tools/list", [](const Value&, const RequestContext&) {
            return Value{{"tools", Value::array()}};
        });
        server->start(client.serverEnd());
        if (c.initializeFirst) {
            ASSERT_TRUE(client.initialize().contains("result"));
        }
        const auto answer = client.call(7, c.method);
        EXPECT_EQ(errorCode(answer), c.expectedCode) << c.method << (c.strict ? " strict" : " lenient")
                                                     << (c.initializeFirst ? " after initialize" : "");
        EXPECT_EQ(answer["id"], 7);
    }
}

TEST(MCPServer, PingAnswersAnEmptyResult) {
    TestClient client;
    auto server = makeServer();
    server->start(client.serverEnd());
    client.sendRequest("ping-1", "ping");
    // An assertion and not an expectation, because front() on an empty list would be undefined
    // behaviour if no answer came.
    ASSERT_TRUE(client.sink().waitForTexts(1));
    // Compares the raw text, so the order of the members and the absence of whitespace count as
    // well as the content.
    EXPECT_EQ(client.sink().texts().front(), R"({"jsonrpc":"2.0","id":"ping-1","result":{}})");
}

TEST(MCPServer, UnknownMethodIsMethodNotFound) {
    TestClient client;
    auto server = makeServer();
    server->start(client.serverEnd());
    client.initialize();
    const auto answer = client.call(12, "resources/list");
    EXPECT_EQ(errorCode(answer), -32601);
    // The message repeats the requested method name, which lets a client see what was refused
    // without matching ids.
    EXPECT_EQ(answer["error"]["message"], "Method not found: resources/list");
}

TEST(MCPServer, HandlerFailuresBecomeErrorsWithTheirCodes) {
    struct Case {
        std::string method;
        std::function<Value()> body;
        int code;
        std::string message;
        // nullopt means the error must have no "data" member at all; a null one would fail the
        // contains check below.
        std::optional<Value> data;
    };
    const std::vector<Case> cases = {
        {"throws/runtime", []() -> Value { throw std::runtime_error("disk on fire"); }, -32603,
         "disk on fire", std::nullopt},
        {"throws/params", []() -> Value { throw MCPError::invalidParams("\"limit\" must be a number"); },
         -32602, "\"limit\" must be a number", std::nullopt},
        {"throws/custom",
         []() -> Value {
             // The third argument is structured data that must reach the client unchanged, next to
             // the code and message.
             throw MCPError(-32002, "Resource not found", Value{{"uri", "x://y"}});
         },
         -32002, "Resource not found", Value{{"uri", "x://y"}}},
        {"throws/other", []() -> Value { throw 3; }, -32603, "Internal error", std::nullopt},
    };
    TestClient client;
    auto server = makeServer();
    // All failing handlers share one server and one session, so damage done by an early failure
    // would show in the calls after it.
    for (const auto& c : cases) {
        server->registerHandler(c.method,
                                [body = c.body](const Value&, const RequestContext&) { return body(); });
    }
    server->start(client.serverEnd());
    client.initialize();
    int id = 100;
    for (const auto& c : cases) {
        const auto answer = client.call(++id, c.method);
        EXPECT_EQ(errorCode(answer), c.code) << c.method;
        EXPECT_EQ(answer["error"]["message"], c.message) << c.method;
        EXPECT_EQ(answer["error"].contains("data"), c.data.has_value()) << c.method;
        if (c.data) {
            EXPECT_EQ(answer["error"]["data"], *c.data) << c.method;
        }
    }
    // The session goes on after failures.
    EXPECT_TRUE(client.call("after", "ping").contains("result"));
}

TEST(MCPServer, HandlerReceivesParamsIdAndMethod) {
    TestClient client;
    auto server = makeServer();
    // Hands back what it was given as its result, so the test can check the handler's view from
    // the client side.
    server->registerHandler("echo", [](const Value& params, const RequestContext& context) {
        return Value{{"params", params},
                     {"id", context.requestId().toValue()},
                     {"method", context.method()},
                     {"cancelled", context.isCancelled()}};
    });
    // No initialize follows, so this also relies on the default configuration being lenient: a
    // strict server would refuse "echo" with -32600.
    server->start(client.serverEnd());
    EXPECT_EQ(client.call("e1", "echo", {{"a", 1}})["result"],
              Value::parse(R"({"params":{"a":1},"id":"e1","method":"echo","cancelled":false})"));
    // A call without params still reaches the handler, which sees a null value in their place.
    EXPECT_EQ(client.call(2, "echo")["result"]["params"], nullptr);
}

// Builds balanced brackets, for example "[[[]]]" for a depth of 3.
std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Builds objects nested under "a" around a 1, for example {"a":{"a":1}} for a depth of 2. Each
// level costs six bytes, five to open and one to close, so 100,000 levels give 600,001 bytes.
std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) {
        text += R"({"a":)";
    }
    return text + "1" + std::string(depth, '}');
}

TEST(MCPServer, AnswersMalformedInputWithTheJsonRpcErrorAndGoesOn) {
    // Each row holds the text sent, the expected code and the expected id. The id comes back only
    // when it could be read and is valid, so an object as id gives null. An oversized number
    // inside params is -32602, elsewhere in the message -32600. The number of 400 nines is about
    // 1e400, well above the largest double of about 1.8e308.
    const std::vector<std::tuple<std::string, int, Value>> cases = {
        {"{not json", -32700, nullptr},
        {R"({"jsonrpc":"2.0","id":"abc","method":7})", -32600, "abc"},
        {R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})", -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":5,"method":"ping","params":"p"})", -32600, 5},
        {"[]", -32600, nullptr},
        // Numbers beyond the range of a double, wherever they stand: refused under the message's id when it
        // has one.
        {R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})", -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":6,"method":"echo","params":{"x":-1e400}})", -32602, 6},
        {"1e400", -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":7,"method":"echo","params":[)" + std::string(400, '9') + "]}", -32602, 7},
        {R"({"jsonrpc":"2.0","id":"p","method":"ping","params":{"_meta":{"t":1E999}}})", -32602, "p"},
        {R"({"jsonrpc":"2.0","id":11,"method":"ping","extra":1e400})", -32600, 11},
        {R"([{"jsonrpc":"2.0","id":8,"method":"echo","params":[1e400]}])", -32600, nullptr},
        // Nesting deep enough to overflow a recursive walk (a line of about 0.6 MB).
        {R"({"jsonrpc":"2.0","id":9,"method":"echo","params":)" + nestedArrays(100'000) + "}", -32700,
         nullptr},
        {R"({"jsonrpc":"2.0","id":10,"method":"echo","params":)" + nestedObjects(100'000) + "}", -32700,
         nullptr},
        {nestedArrays(100'000), -32700, nullptr},
    };
    TestClient client;
    auto server = makeServer();
    server->registerHandler("echo", [](const Value& params, const RequestContext&) { return params; });
    server->start(client.serverEnd());
    // Answers are matched by position and not by id, because many of them carry a null id. That
    // works because the loop waits for answer index + 1 before it sends the next text.
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& [text, code, id] = cases[index];
        // Shortened for failure output, since the deeply nested rows would otherwise print
        // hundreds of kilobytes.
        const auto shown = text.substr(0, 80);
        // Sent as raw text because much of this input is not valid JSON or cannot be held in a
        // Value.
        client.sendText(text);
        ASSERT_TRUE(client.sink().waitForTexts(index + 1)) << shown;
        const auto answer = Value::parse(client.sink().texts()[index]);
        EXPECT_EQ(errorCode(answer), code) << shown;
        EXPECT_EQ(answer["id"], id) << shown;
        EXPECT_TRUE(answer.is_object()) << shown;
    }
    // Exactly one answer for each input: a second error for the same text would raise the total.
    EXPECT_EQ(client.sink().texts().size(), cases.size());
    EXPECT_EQ(client.call("after", "echo", {{"n", 1}})["result"], Value({{"n", 1}}));
}

TEST(MCPServer, NotificationsAndClientResponsesAreNeverAnswered) {
    TestClient client;
    auto server = makeServer();
    server->start(client.serverEnd());
    client.initialize();
    client.sendNotification("notifications/initialized");
    client.sendNotification("notifications/unknown", {{"x", 1}});
    // Three cancellations that match nothing: an unknown id, no id, and params that are an array.
    // Cancelling is a notification, so even the malformed ones must pass in silence.
    client.sendNotification("notifications/cancelled", {{"requestId", 999}, {"reason", "late"}});
    client.sendNotification("notifications/cancelled", {{"reason", "no id"}});
    client.sendNotification("notifications/cancelled", Value::array({999}));
    // Responses with ids the server has no request for. They must be dropped and not answered with
    // an error.
    client.send(Value::parse(R"({"jsonrpc":"2.0","id":"srv-1","result":{}})"));
    client.send(Value::parse(R"({"jsonrpc":"2.0","id":"srv-2","error":{"code":-1,"message":"no"}})"));
    // The ping goes last so that its answer marks the end of the exchange; a reply to any earlier
    // message would push the count below over two.
    client.sendRequest("last", "ping");
    ASSERT_TRUE(client.waitForAnswer("last").has_value());
    const auto messages = client.messages();
    ASSERT_EQ(messages.size(), 2u); // the initialize answer and the ping answer
    EXPECT_EQ(messages[1]["id"], "last");
}

TEST(MCPServer, AnswersABatchWithOneArrayInElementOrder) {
    TestClient client;
    auto server = makeServer();
    server->registerHandler("echo", [](const Value& params, const RequestContext&) { return params; });
    server->start(client.serverEnd());
    // The version matters: batches are refused under 2025-06-18 and 2025-11-25.
    client.initialize("2025-03-26");
    client.sendText(R"([{"jsonrpc":"2.0","id":1,"method":"echo","params":{"n":1}},
        {"jsonrpc":"2.0","method":"notifications/initialized"},
        {"jsonrpc":"2.0","id":2,"method":"no/such"},
        17,
        {"jsonrpc":"2.0","id":3,"method":"ping"}])");
    ASSERT_TRUE(client.sink().waitForTexts(2));
    const auto texts = client.sink().texts();
    ASSERT_EQ(texts.size(), 2u);
    const auto answers = Value::parse(texts[1]);
    ASSERT_TRUE(answers.is_array());
    // Five elements give four answers. The notification gets none, while the bare 17 is not a
    // request at all and gets an error with a null id in its place.
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], Value::parse(R"({"jsonrpc":"2.0","id":1,"result":{"n":1}})"));
    EXPECT_EQ(answers[1]["id"], 2);
    EXPECT_EQ(errorCode(answers[1]), -32601);
    EXPECT_EQ(answers[2]["id"], nullptr);
    EXPECT_EQ(errorCode(answers[2]), -32600);
    EXPECT_EQ(answers[3], Value::parse(R"({"jsonrpc":"2.0","id":3,"result":{}})"));
    const auto sent = client.serverEnd()->sentMessages();
    ASSERT_EQ(sent.size(), 2u);
    // The transport is told which requests a message answers. The error for 17 belongs to no id,
    // so three ids stand against four array elements.
    EXPECT_EQ(sent[1].answers, (std::vector<RequestId>{RequestId(1), RequestId(2), RequestId(3)}));
}

TEST(MCPServer, ABatchHoldsNoMoreThanItsBoundOfAnswersAndAnswersTheRestWithAnError) {
    TestClient client;
    // Room for two of the three answers.
    auto server = makeServer({.batchAnswerBytes = 300});
    server->registerHandler("echo", [](const Value& params, const RequestContext&) { return params; });
    server->start(client.serverEnd());
    client.initialize("2025-03-26");
    // With 100 characters of text, an echo answer is 142 bytes of compact JSON. Two take 284 bytes
    // and fit into 300; a third would bring the total to 426.
    const std::string text(100, 't');
    std::string batch = "[";
    for (int id = 1; id <= 3; ++id) {
        batch += (id > 1 ? "," : "") +
                 Value{{"jsonrpc", "2.0"}, {"id", id}, {"method", "echo"}, {"params", {{"t", text}}}}.dump();
    }
    client.sendText(batch + "]");
    ASSERT_TRUE(client.sink().waitForTexts(2));
    const auto answers = Value::parse(client.sink().texts()[1]);
    ASSERT_EQ(answers.size(), 3u);
    // Counts successes and does not name the request that fails, so it holds whichever of the
    // three answers is the one that no longer fits.
    int echoed = 0;
    for (const Value& answer : answers) {
        if (answer.contains("result")) {
            EXPECT_EQ(answer["result"]["t"], text);
            ++echoed;
        } else {
            EXPECT_EQ(errorCode(answer), -32603);
            EXPECT_EQ(
                answer["error"]["message"],
                "Internal error: the batch's answers exceed what may be held for it (300 bytes at most)");
        }
    }
    EXPECT_EQ(echoed, 2);
    // The answer that did not fit is replaced by an error and not dropped, so all three ids are
    // still reported as answered.
    EXPECT_EQ(client.serverEnd()->sentMessages()[1].answers,
              (std::vector<RequestId>{RequestId(1), RequestId(2), RequestId(3)}));
}

TEST(MCPServer, EachMessageSaysWhatItIsAndCarriesTheNumberOfTheDeliveryItAnswers) {
    // Keeps what the server sends and lets the test deliver with numbers of its own.
    struct NumberedTransport final : Transport {
        // Keeps the sink so that the test can call receive itself and choose the delivery numbers.
        void connect(std::shared_ptr<TransportSink> given) override { sink = std::move(given); }
        void send(const OutgoingMessage& message) override {
            {
                // The inner block releases the mutex before notify_all, so a woken waiter does not
                // run straight into a held lock.
                std::lock_guard lock(mutex);
                sent.push_back(message);
            }
            changed.notify_all();
        }
        void disconnect() override {}
        // Waits until at least count messages were sent and returns the newest, or nullopt after
        // 20 seconds. The newest is the wanted one only while the test sends one text at a time
        // and waits for its answer.
        std::optional<OutgoingMessage> waitForMessage(std::size_t count) {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return sent.size() >= count; })) {
                return std::nullopt;
            }
            return sent.back();
        }
        std::shared_ptr<TransportSink> sink;
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<OutgoingMessage> sent;
    };
    using Kind = OutgoingMessage::Kind;
    // Builds 257 elements, one more than a batch may have. They are notifications, which on their
    // own would get no answer, so the single error must come from refusing the batch as a whole.
    std::string tooLongBatch = "[";
    for (int element = 0; element < 257; ++element) {
        tooLongBatch += std::string(element > 0 ? "," : "") + R"({"jsonrpc":"2.0","method":"x"})";
    }
    tooLongBatch += "]";
    struct Case {
        const char* name;
        std::string text;
        Kind kind;
        // The ids the message must report as answered. Empty where no id could be read and where a
        // batch is refused whole.
        std::vector<RequestId> answers;
    };
    const Case cases[] = {
        {"a result", R"({"jsonrpc":"2.0","id":2,"method":"ping"})", Kind::result, {RequestId(2)}},
        {"a handler's result",
         R"({"jsonrpc":"2.0","id":3,"method":"echo","params":{}})",
         Kind::result,
         {RequestId(3)}},
        {"an error of a request",
         R"({"jsonrpc":"2.0","id":4,"method":"no/such"})",
         Kind::error,
         {RequestId(4)}},
        {"an error of no readable id", "{", Kind::error, {}},
        {"a batch",
         R"([{"jsonrpc":"2.0","id":5,"method":"ping"},{"jsonrpc":"2.0","id":6,"method":"echo"}])",
         Kind::batch,
         {RequestId(5), RequestId(6)}},
        {"a batch refused whole", tooLongBatch, Kind::error, {}},
    };
    auto transport = std::make_shared<NumberedTransport>();
    auto server = makeServer();
    server->registerHandler("echo", [](const Value& params, const RequestContext&) { return params; });
    server->start(transport);
    transport->sink->receive(Value{{"jsonrpc", "2.0"},
                                   {"id", 1},
                                   {"method", "initialize"},
                                   {"params", initializeParams("2025-03-26")}}
                                 .dump(),
                             1);
    ASSERT_TRUE(transport->waitForMessage(1));
    // One number serves two purposes: each delivery causes exactly one message, so the delivery
    // number is also the count to wait for. Initialize took number 1, and the first case is sent
    // as 2.
    std::uint64_t delivery = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++delivery;
        transport->sink->receive(c.text, delivery);
        const auto message = transport->waitForMessage(delivery);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->kind, c.kind) << message->text;
        EXPECT_EQ(message->answers, c.answers);
        EXPECT_EQ(message->delivery, delivery);
    }
}

TEST(MCPServer, BatchOfNotificationsGetsNoAnswerAndInitializeIsRefusedInABatch) {
    TestClient client;
    int hookCalls = 0;
    auto server = makeServer();
    server->start(client.serverEnd(), [&](const ClientInfo&, const std::string&) { ++hookCalls; });
    ASSERT_TRUE(client.initialize("2025-03-26", "first").contains("result"));
    // A batch with nothing to answer must produce no message, not even an empty array. The total
    // of two texts below proves it: the first initialize and the answer to the next batch.
    client.sendText(R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])");
    client.sendText(
        R"([{"jsonrpc":"2.0","id":"i","method":"initialize","params":{"protocolVersion":"2024-11-05",
            "capabilities":{},"clientInfo":{"name":"c","version":"1"}}}])");
    ASSERT_TRUE(client.sink().waitForTexts(2));
    const auto texts = client.sink().texts();
    ASSERT_EQ(texts.size(), 2u);
    const auto answers = Value::parse(texts[1]);
    ASSERT_TRUE(answers.is_array());
    // The refusal comes back as an element of an array, because the batch itself is accepted and
    // only the initialize in it is not.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["id"], "i");
    EXPECT_EQ(errorCode(answers[0]), -32600);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(server->protocolVersion(), "2025-03-26");
}

TEST(MCPServer, BatchesNeedANegotiatedVersionThatHasThemAndAtMost256Elements) {
    struct Case {
        std::optional<std::string> version; // nullopt: no initialize
        std::size_t elements;
        bool accepted;
    };
    // Checks both sides of the size limit, 256 accepted and 257 refused. Without a negotiated
    // version, or with one that has no batches, even a single element is too many.
    const std::vector<Case> cases = {
        {std::nullopt, 1, false}, {"2025-11-25", 1, false},  {"2025-06-18", 2, false},
        {"2025-03-26", 2, true},  {"2024-11-05", 256, true}, {"2025-03-26", 257, false},
    };
    for (const auto& c : cases) {
        const auto label = c.version.value_or("no version") + ", " + std::to_string(c.elements) + " elements";
        TestClient client;
        std::atomic<int> runs{0};
        // The texts are read straight after send without waiting, so the handlers must have
        // finished and the answer must have been sent by the time send returns.
        auto server = makeServer({.executor = std::make_shared<testing::InlineExecutor>()});
        server->registerHandler("count", [&](const Value&, const RequestContext&) {
            ++runs;
            return Value::object();
        });
        server->start(client.serverEnd());
        if (c.version) {
            ASSERT_TRUE(client.initialize(*c.version, "init").contains("result")) << label;
        }
        Value batch = Value::array();
        for (std::size_t id = 1; id <= c.elements; ++id) {
            batch.push_back({{"jsonrpc", "2.0"}, {"id", id}, {"method", "count"}});
        }
        // The starting count differs from row to row: zero without an initialize, one with it.
        const auto before = client.sink().texts().size();
        client.send(batch);
        const auto texts = client.sink().texts();
        ASSERT_EQ(texts.size(), before + 1) << label;
        const auto answer = Value::parse(texts.back());
        if (c.accepted) {
            ASSERT_TRUE(answer.is_array()) << label;
            EXPECT_EQ(answer.size(), c.elements) << label;
            EXPECT_EQ(runs, static_cast<int>(c.elements)) << label;
        } else {
            ASSERT_TRUE(answer.is_object()) << label;
            EXPECT_EQ(errorCode(answer), -32600) << label;
            EXPECT_EQ(answer["id"], nullptr) << label;
            // This branch covers refusals for the version and for the size, so only the start that
            // the messages share is compared.
            EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with("Invalid Request: "))
                << label;
            // A refused batch must not run in part: the check comes before any element is handed
            // to a handler.
            EXPECT_EQ(runs, 0) << label;
        }
        // The session goes on.
        EXPECT_TRUE(client.call("after", "count").contains("result")) << label;
    }
}

TEST(MCPServer, ServesTypedToolHandlers) {
    TestClient client;
    auto server = makeServer();
    std::optional<std::string> cursorSeen;
    CallToolParams callSeen;
    server->registerListTools([&](const ListToolsParams& params, const RequestContext&) {
        cursorSeen = params.cursor;
        // The two hints left as nullopt must be missing from the JSON, not null, and the closing
        // nullopt must add no member beside "tools".
        return ListToolsResult{{Tool{"notes_list", "List notes", "Lists notes.",
                                     Value::parse(R"({"type":"object","properties":{},"required":[]})"),
                                     ToolAnnotations{"List notes", true, false, std::nullopt, std::nullopt}}},
                               std::nullopt};
    });
    // Records the params it was given, so the test can check the conversion from JSON as well as
    // the result's way back.
    server->registerCallTool([&](const CallToolParams& params, const RequestContext&) {
        callSeen = params;
        return CallToolResult::text("{\"count\":0}");
    });
    server->start(client.serverEnd());
    client.initialize();

    EXPECT_EQ(client.call(2, "tools/list", {{"cursor", "abc"}})["result"], Value::parse(R"({"tools":[{
        "name":"notes_list","title":"List notes","description":"Lists notes.",
        "inputSchema":{"type":"object","properties":{},"required":[]},
        "annotations":{"title":"List notes","readOnlyHint":true,"destructiveHint":false}}]})"));
    EXPECT_EQ(cursorSeen, "abc");

    EXPECT_EQ(client.call(3, "tools/call", {{"name", "notes_read"}, {"arguments", {{"id", "n1"}}}})["result"],
              Value::parse(R"({"content":[{"type":"text","text":"{\"count\":0}"}],"isError":false})"));
    EXPECT_EQ(callSeen, (CallToolParams{"notes_read", Value{{"id", "n1"}}}));

    // Neither handler checks its input, so these errors must come from the typed layer that
    // converts the params: a missing name, arguments that are a string, and a cursor that is a
    // number.
    EXPECT_EQ(errorCode(client.call(4, "tools/call", {{"arguments", Value::object()}})), -32602);
    EXPECT_EQ(errorCode(client.call(5, "tools/call", {{"name", "x"}, {"arguments", "id=1"}})), -32602);
    EXPECT_EQ(errorCode(client.call(6, "tools/list", {{"cursor", 5}})), -32602);
}

TEST(MCPServer, RegistrationAndStartRules) {
    auto server = makeServer();
    // Both names are taken: the server answers initialize and ping itself, so no handler may
    // replace them.
    EXPECT_THROW(server->registerHandler("initialize", {}), MCPError);
    EXPECT_THROW(server->registerHandler("ping", {}), MCPError);
    TestClient client;
    server->start(client.serverEnd());
    EXPECT_THROW(server->registerHandler("late", {}), MCPError);
    TestClient other;
    // A server can be started only once, even with a transport that has not been used yet.
    EXPECT_THROW(server->start(other.serverEnd()), MCPError);

    auto stopped = makeServer();
    // Stopping before starting is final. The later start must throw, and with nothing left
    // running, a wait of zero milliseconds already reports completion.
    stopped->stop();
    EXPECT_THROW(stopped->start(other.serverEnd()), MCPError);
    EXPECT_TRUE(stopped->waitUntilCompleted(std::chrono::milliseconds(0)));
}

TEST(MCPServer, StartPassesTheTransportFailureOn) {
    struct FailingTransport final : Transport {
        void connect(std::shared_ptr<TransportSink>) override {
            throw MCPError::internalError("dup failed: errno 24");
        }
        void send(const OutgoingMessage&) override {}
        void disconnect() override { ++disconnects; }
        int disconnects = 0;
    };
    auto transport = std::make_shared<FailingTransport>();
    auto server = makeServer();
    // Written as a try block and not EXPECT_THROW because the code and the text of the exception
    // are checked too: start must pass on the transport's own error and not wrap it.
    try {
        server->start(transport);
        // Reached only if start returns normally; without it, a start that swallowed the failure
        // would not be noticed here.
        ADD_FAILURE() << "start succeeded";
    } catch (const MCPError& error) {
        EXPECT_EQ(error.code(), -32603);
        EXPECT_STREQ(error.what(), "dup failed: errno 24");
    }
    // A failed start must leave the server completed, or a caller that waits for it to finish
    // would hang.
    EXPECT_TRUE(server->waitUntilCompleted(std::chrono::milliseconds(0)));
    server->stop();
    // The transport is disconnected exactly once although connect threw, and the explicit stop
    // must not lead to a second call.
    EXPECT_EQ(transport->disconnects, 1);
}

} // namespace
} // namespace quorvel::mcp
