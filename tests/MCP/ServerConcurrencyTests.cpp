/*
 * Exercises a Server whose requests overlap, are cancelled, are dropped by the executor or are cut
 * short by a stop, and counts the answers that reach the peer. Most tests register a handler that
 * reports its start through a Gate or promise, act while the request is still open, then let it
 * finish and look up the answers by request id. Handlers run on the executor given to the server,
 * so these signals, not sleeps, fix the order of events. Where a test must choose the moment a
 * request runs, an executor driven by the test takes the place of threads. The last tests use a
 * transport of their own to check which ids the server reports as answered or cancelled.
 */
#include "MCP/JsonRpc/MCPError.h"
#include "MCP/Server/Server.h"
#include "MCP/Server/ThreadPoolExecutor.h"
#include "MCPTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

namespace quorvel::mcp {
namespace {

using namespace std::chrono_literals;
using testing::errorCode;
using testing::Gate;
using testing::kDeadline;
using testing::ManualExecutor;
using testing::TestClient;

// Declares tools as the one capability. A null executor leaves the choice to Server, while passing
// the same executor to two calls makes both servers share it.
std::unique_ptr<Server> serverRunningOn(std::shared_ptr<Executor> executor = nullptr) {
    ServerCapabilities capabilities;
    capabilities.tools = ServerCapabilities::Tools{false};
    return std::make_unique<Server>(ServerInfo{"Test Server", "1.0.0", std::nullopt}, capabilities,
                                    std::nullopt, ServerConfiguration{false, std::move(executor)});
}

TEST(MCPServerConcurrency, RequestsOfOneSessionRunAtOnceAndEachIsAnsweredOnceWhole) {
    constexpr int kRequests = 12;
    TestClient client;
    Gate together;
    // The pool needs one thread per request, because each handler blocks its thread at the gate.
    // With 11 threads the twelfth handler would not start and the gate would never count 12
    // arrivals.
    auto server = serverRunningOn(std::make_shared<ThreadPoolExecutor>(kRequests, "mcp-test"));
    server->registerCallTool([&](const CallToolParams& params, const RequestContext& context) {
        // Every handler waits until all of them are running: this only passes when they run concurrently.
        if (!together.arriveAndWait(kRequests)) {
            // A failed wait becomes an error result, so the isError check below reports it under
            // the id concerned.
            return CallToolResult::text("not concurrent", true);
        }
        // The ids sent below are integers; for a string id this std::get would throw.
        const auto id = std::get<std::int64_t>(context.requestId().value);
        // Each answer is 64 KiB of a single letter chosen by its id: 1 gives 'b' and 12 gives 'm'.
        // With ids below 26 no two answers share a letter, so bytes of one answer inside another
        // would show.
        return CallToolResult::text(params.name + ":" +
                                    std::string(64 * 1024, static_cast<char>('a' + id % 26)));
    });
    server->start(client.serverEnd());
    client.initialize();

    // One thread per request makes the sending concurrent too, not just the handlers.
    std::vector<std::thread> senders;
    for (int id = 1; id <= kRequests; ++id) {
        senders.emplace_back([&client, id] {
            client.sendRequest(id, "tools/call", {{"name", "tool" + std::to_string(id)}});
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    // 13 texts are due: the answer to initialize and one for each of the 12 requests.
    ASSERT_TRUE(client.sink().waitForTexts(1 + kRequests));

    // A multiset keeps duplicates, so an id answered twice makes the final comparison fail; a set
    // would hide it.
    std::multiset<std::int64_t> answered;
    for (const auto& text : client.sink().texts()) {
        // A transport that frames messages by lines would split a message at a raw newline.
        EXPECT_EQ(text.find('\n'), std::string::npos);
        const auto message = Value::parse(text); // throws on a torn message
        if (message["id"] == 0) {
            continue; // the initialize answer
        }
        const auto id = message["id"].get<std::int64_t>();
        answered.insert(id);
        const auto& result = message["result"];
        // The dump is cut to 200 characters because a whole result would put 64 KiB in the failure
        // output.
        EXPECT_FALSE(result["isError"].get<bool>()) << result.dump().substr(0, 200);
        EXPECT_EQ(result["content"][0]["text"], "tool" + std::to_string(id) + ":" +
                                                    std::string(64 * 1024, static_cast<char>('a' + id % 26)));
    }
    std::multiset<std::int64_t> expected;
    for (int id = 1; id <= kRequests; ++id) {
        expected.insert(id);
    }
    EXPECT_EQ(answered, expected);
}

TEST(MCPServerConcurrency, CancelledRequestObservesItAndGetsNoResponse) {
    TestClient client;
    Gate started;
    std::promise<bool> observed;
    auto server = serverRunningOn();
    server->registerHandler("slow", [&](const Value&, const RequestContext& context) {
        started.arrive();
        // Carries the outcome to the test thread: true if the cancellation came before the
        // deadline. A promise accepts one value, so a second run of this handler would throw here.
        observed.set_value(context.waitForCancellation(kDeadline));
        return Value{{"late", true}};
    });
    server->start(client.serverEnd());
    client.initialize();

    client.sendRequest(5, "slow");
    // The handler must be running before the cancellation is sent. If the request were still
    // queued, the handler might not run at all and the promise would stay empty.
    ASSERT_TRUE(started.waitForArrivals(1));
    client.sendNotification("notifications/cancelled", {{"requestId", 5}, {"reason", "user gave up"}});
    auto observation = observed.get_future();
    ASSERT_EQ(observation.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(observation.get());

    // Drain: the input ends, and completion waits until the cancelled request has settled.
    client.sendRequest(6, "ping");
    client.clientEnd().finishSending();
    ASSERT_TRUE(server->waitUntilCompleted(kDeadline));
    // This is checked after completion because an empty list proves nothing while request 5 could
    // still produce a late answer.
    EXPECT_TRUE(client.answersTo(5).empty());
    EXPECT_EQ(client.answersTo(6).size(), 1u);
    // The transport hears of the cancelled id exactly once, so it can stop expecting an answer for
    // it.
    EXPECT_EQ(client.serverEnd()->cancelledRequests(), std::vector<RequestId>{RequestId(5)});
}

// Both requests run the same handler and return the same value, and one is cancelled. The answer
// to "keep" shows that the missing one for "drop" is due to the cancellation and not to the
// handler.
TEST(MCPServerConcurrency, CancelledRequestGetsNoResponseEvenWhenItsHandlerFinishes) {
    TestClient client;
    Gate started;
    Gate release;
    auto server = serverRunningOn();
    server->registerHandler("stubborn", [&](const Value&, const RequestContext&) {
        started.arrive();
        release.waitUntilOpen(); // ignores cancellation
        return Value{{"done", true}};
    });
    server->start(client.serverEnd());
    client.sendRequest("keep", "stubborn");
    client.sendRequest("drop", "stubborn");
    ASSERT_TRUE(started.waitForArrivals(2));
    // The in-memory transport delivers on the sending thread, so the cancellation has been handled on return.
    client.sendNotification("notifications/cancelled", {{"requestId", "drop"}});
    // Opened only after the cancellation, so neither handler can return before "drop" is marked as
    // cancelled.
    release.open();
    client.clientEnd().finishSending();
    ASSERT_TRUE(server->waitUntilCompleted(kDeadline));
    EXPECT_EQ(client.answersTo("keep").size(), 1u);
    EXPECT_TRUE(client.answersTo("drop").empty());
}

TEST(MCPServerConcurrency, RefusesTheIdOfARequestStillInProgress) {
    TestClient client;
    Gate started;
    Gate release;
    auto server = serverRunningOn();
    server->registerHandler("hold", [&](const Value&, const RequestContext&) {
        started.arrive();
        release.waitUntilOpen();
        return Value::object();
    });
    server->start(client.serverEnd());
    client.sendRequest(1, "hold");
    ASSERT_TRUE(started.waitForArrivals(1));
    client.sendRequest(1, "hold");
    // There is no initialize in this test, so the first text is already the refusal: the first
    // call is still held at the gate and cannot have answered.
    ASSERT_TRUE(client.sink().waitForTexts(1));
    // -32600 is the JSON-RPC code for an invalid request.
    EXPECT_EQ(errorCode(Value::parse(client.sink().texts().front())), -32600);
    release.open();
    // The refused duplicate carried the same id, yet the held call must still get its own result.
    ASSERT_TRUE(client.sink().waitForTexts(2));
    EXPECT_EQ(Value::parse(client.sink().texts()[1]),
              Value::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
    // Once answered, the id may be used again.
    client.sendRequest(1, "hold");
    ASSERT_TRUE(client.sink().waitForTexts(3));
    EXPECT_EQ(Value::parse(client.sink().texts()[2]),
              Value::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
}

TEST(MCPServerConcurrency, StopCancelsRequestsInFlightAndWaitsForTheirHandlers) {
    TestClient client;
    Gate started;
    // Atomic because the handlers write these flags on executor threads while the test thread
    // reads them.
    std::atomic<bool> sawCancellation{false};
    std::atomic<bool> handlerReturned{false};
    auto server = serverRunningOn();
    server->registerHandler("slow", [&](const Value&, const RequestContext& context) {
        started.arrive();
        sawCancellation = context.waitForCancellation(kDeadline);
        handlerReturned = true;
        return Value{{"late", true}};
    });
    server->start(client.serverEnd());
    client.initialize();
    client.sendRequest(1, "slow");
    client.sendRequest(2, "slow");
    ASSERT_TRUE(started.waitForArrivals(2));

    server->stop();
    // Read without a wait: stop() itself must have waited for the handlers.
    EXPECT_TRUE(handlerReturned);
    EXPECT_TRUE(sawCancellation);
    EXPECT_TRUE(client.sink().isClosed()); // the transport was disconnected
    EXPECT_TRUE(client.answersTo(1).empty());
    EXPECT_TRUE(client.answersTo(2).empty());
    // A zero timeout asks whether completion has already been reached when stop() returns.
    EXPECT_TRUE(server->waitUntilCompleted(0ms));
    // A second stop and then the destructor must both return and send nothing more.
    server->stop();
    server.reset();
    // The one message is the answer to initialize.
    EXPECT_EQ(client.messages().size(), 1u);
}

TEST(MCPServerConcurrency, StopReturnsOnlyAfterTheHandlersInFlightHaveReturned) {
    TestClient client;
    Gate started;
    Gate release;
    std::atomic<bool> stopReturned{false};
    // Starts as true so that a handler which never reaches its store makes the final check fail.
    std::atomic<bool> stopHadReturned{true};
    auto server = serverRunningOn();
    server->registerHandler("slow", [&](const Value&, const RequestContext& context) {
        started.arrive();
        // Seeing the cancellation is not enough to finish: the handler then stays at the gate,
        // which gives a stop() that waits too little the chance to return early.
        context.waitForCancellation(kDeadline);
        release.waitUntilOpen();
        // Sampled as the handler's last step; it must find that stop() has not returned yet.
        stopHadReturned = stopReturned.load();
        return Value::object();
    });
    server->start(client.serverEnd());
    client.sendRequest(1, "slow");
    ASSERT_TRUE(started.waitForArrivals(1));
    // stop() blocks until the handler ends, and the handler ends once the gate opens below. Called
    // on this thread, it would never let the test reach release.open().
    auto stopping = std::async(std::launch::async, [&] {
        server->stop();
        stopReturned = true;
    });
    // The client end closes when stop() disconnects, which it does before it waits for the handlers.
    ASSERT_TRUE(client.sink().waitForClosed());
    release.open();
    ASSERT_EQ(stopping.wait_for(kDeadline), std::future_status::ready);
    EXPECT_FALSE(stopHadReturned);
}

TEST(MCPServerConcurrency, HandlerMayStopItsOwnServer) {
    TestClient client;
    auto server = serverRunningOn();
    std::promise<void> stopped;
    server->registerHandler("quit", [&](const Value&, const RequestContext& context) {
        // Here stop() runs inside a handler in flight. If it waited for every handler, it would
        // wait for itself and the promise below would never be set.
        server->stop();
        stopped.set_value();
        return Value{{"cancelled", context.isCancelled()}};
    });
    server->start(client.serverEnd());
    client.sendRequest(1, "quit");
    ASSERT_EQ(stopped.get_future().wait_for(kDeadline), std::future_status::ready);
    ASSERT_TRUE(server->waitUntilCompleted(kDeadline));
    EXPECT_TRUE(client.sink().waitForClosed());
    server.reset(); // waits for the handler that stopped it
    // The handler did return a value, but the stop cancelled its request first, so the value is
    // not sent.
    EXPECT_TRUE(client.answersTo(1).empty());
}

TEST(MCPServerConcurrency, QueuedRequestsOutliveTheServerWithoutRunning) {
    TestClient client;
    auto executor = std::make_shared<ManualExecutor>();
    bool handlerRan = false;
    auto server = serverRunningOn(executor);
    server->registerHandler("work", [&](const Value&, const RequestContext&) {
        handlerRan = true;
        return Value::object();
    });
    server->start(client.serverEnd());
    client.sendRequest(1, "work");
    client.sendRequest(2, "work");
    // Both requests have been accepted and neither has started, which is the state the stop has to
    // deal with.
    ASSERT_EQ(executor->queued(), 2u);
    server->stop(); // does not wait for work that never started
    server.reset();
    // The queued jobs run after the server is gone. They must find that out without touching it,
    // and neither call the handler nor send an answer.
    executor->runAll();
    EXPECT_FALSE(handlerRan);
    EXPECT_TRUE(client.messages().empty());
    EXPECT_TRUE(client.serverEnd()->sentMessages().empty());
}

TEST(MCPServerConcurrency, SessionsSharingAPoolTakeTurnsForIt) {
    auto pool = std::make_shared<ThreadPoolExecutor>(1);
    Gate taken;
    Gate release;
    // Occupies the only worker until all four requests are queued. Otherwise a1, a2 and a3 could
    // run before b1 was even sent, and the order would depend on timing.
    pool->execute([&] {
        taken.arrive();
        release.waitUntilOpen();
    });
    ASSERT_TRUE(taken.waitForArrivals(1));
    std::mutex mutex;
    std::vector<std::string> ran;
    TestClient clientA;
    TestClient clientB;
    auto serverA = serverRunningOn(pool);
    auto serverB = serverRunningOn(pool);
    for (auto* server : {serverA.get(), serverB.get()}) {
        server->registerHandler("work", [&](const Value& params, const RequestContext&) {
            std::lock_guard lock(mutex);
            ran.push_back(params.at("name").get<std::string>());
            return Value::object();
        });
    }
    serverA->start(clientA.serverEnd());
    serverB->start(clientB.serverEnd());
    for (int id = 1; id <= 3; ++id) {
        clientA.sendRequest(id, "work", {{"name", "a" + std::to_string(id)}});
    }
    // Sent last on purpose: in plain arrival order b1 would run fourth.
    clientB.sendRequest(1, "work", {{"name", "b1"}});
    release.open();
    // Request 3 is the last of A's, so with B's answer this covers all four calls.
    ASSERT_TRUE(clientA.waitForAnswer(3));
    ASSERT_TRUE(clientB.waitForAnswer(1));
    pool->shutdown();
    // B's one call waited behind one of A's, not behind all three.
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1", "a2", "a3"}));
}

TEST(MCPServerConcurrency, CompletionWaitsForRequestsAcceptedBeforeTheInputEnded) {
    TestClient client;
    auto executor = std::make_shared<ManualExecutor>();
    auto server = serverRunningOn(executor);
    server->registerHandler("work", [](const Value& params, const RequestContext&) { return params; });
    server->start(client.serverEnd());
    client.sendRequest(1, "work", {{"n", 1}});
    client.clientEnd().finishSending(); // the peer half-closes, as the stdio bridge does at end of input
    // The input has ended, but request 1 is accepted and still queued, so the server is not
    // complete.
    EXPECT_FALSE(server->waitUntilCompleted(0ms));
    executor->runAll();
    // Running the queued job sends the last answer due, and completion follows without a further
    // wait.
    EXPECT_TRUE(server->waitUntilCompleted(0ms));
    EXPECT_EQ(client.messages(),
              std::vector<Value>{Value::parse(R"({"jsonrpc":"2.0","id":1,"result":{"n":1}})")});
}

TEST(MCPServerConcurrency, RequestDroppedByTheExecutorIsAnsweredWithAnInternalError) {
    TestClient client;
    auto executor = std::make_shared<ManualExecutor>();
    auto server = serverRunningOn(executor);
    server->registerHandler("work", [](const Value&, const RequestContext&) { return Value::object(); });
    server->start(client.serverEnd());
    client.sendRequest(1, "work");
    // Discards the queued job unrun. The server must notice that and answer, or the peer would
    // wait for request 1 forever.
    executor->dropAll();
    const auto answers = client.answersTo(1);
    ASSERT_EQ(answers.size(), 1u);
    // -32603 is the JSON-RPC code for an internal error.
    EXPECT_EQ(errorCode(answers.front()), -32603);
}

TEST(MCPServerConcurrency, WaitUntilCompletedReturnsWhenThePeerCloses) {
    TestClient client;
    auto server = serverRunningOn();
    server->start(client.serverEnd());
    client.initialize();
    auto waiting = std::async(std::launch::async, [&] { server->waitUntilCompleted(); });
    // No request is open at this point, so the wait can only be ended by the peer closing.
    EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
    client.clientEnd().disconnect();
    EXPECT_EQ(waiting.wait_for(kDeadline), std::future_status::ready);
    server->stop();
}

TEST(MCPServerConcurrency, WaitUntilCompletedReturnsAtOnceWithoutAStart) {
    auto server = serverRunningOn();
    // A server that was never started has nothing to wait for, with a timeout or without one.
    EXPECT_TRUE(server->waitUntilCompleted(0ms));
    server->waitUntilCompleted();
}

// A transport in the manner of an HTTP one: it decodes a body itself to learn the request ids, hands
// the messages over at once, and matches what the server sends to the pending ids.
class DecodingTransport final : public Transport {
public:
    void connect(std::shared_ptr<TransportSink> sink) override { sink_ = std::move(sink); }
    void send(const OutgoingMessage& message) override {
        std::lock_guard lock(mutex_);
        sent_.push_back(message);
    }
    void disconnect() override {
        // sink_ is emptied before closed() is called, so a repeated disconnect, or one made from
        // within closed(), finds null and does nothing.
        if (auto sink = std::exchange(sink_, nullptr)) {
            sink->closed();
        }
    }
    void requestCancelled(const RequestId& id) override {
        std::lock_guard lock(mutex_);
        cancelled_.push_back(id);
    }

    // Works only between connect() and disconnect(), while sink_ is set. A body may hold one
    // message or an array, and the whole list goes over in one call.
    void post(const std::string& body) { sink_->receiveDecoded(MessageCodec::decode(body).messages); }
    // Returns a copy made under the lock, because answers may arrive from executor threads while a
    // test inspects it.
    std::vector<OutgoingMessage> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<RequestId> cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    std::shared_ptr<TransportSink> sink_;
    mutable std::mutex mutex_;
    std::vector<OutgoingMessage> sent_;
    std::vector<RequestId> cancelled_;
};

TEST(MCPServerConcurrency, DecodedMessagesAreAnsweredOneByOneWithTheirIds) {
    auto transport = std::make_shared<DecodingTransport>();
    // Requests run within post(), so the answers are in place when it returns and the test needs
    // no waits.
    auto server = serverRunningOn(std::make_shared<testing::InlineExecutor>());
    server->registerHandler("echo", [](const Value& params, const RequestContext&) { return params; });
    server->start(transport);
    transport->post(
        R"({"jsonrpc":"2.0","id":"init","method":"initialize","params":{"protocolVersion":"2025-03-26",
        "capabilities":{},"clientInfo":{"name":"c","version":"1"}}})");
    // Three messages but two requests: the notification gets no answer. With the one for "init"
    // that makes three sends, each a message of its own and not part of an array.
    transport->post(R"([{"jsonrpc":"2.0","id":1,"method":"echo","params":{"a":1}},
        {"jsonrpc":"2.0","method":"notifications/initialized"},
        {"jsonrpc":"2.0","id":"two","method":"ping"}])");
    const auto sent = transport->sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].answers, std::vector<RequestId>{RequestId("init")});
    EXPECT_EQ(sent[1].answers, std::vector<RequestId>{RequestId(1)});
    EXPECT_EQ(Value::parse(sent[1].text), Value::parse(R"({"jsonrpc":"2.0","id":1,"result":{"a":1}})"));
    EXPECT_EQ(sent[2].answers, std::vector<RequestId>{RequestId("two")});
    server->stop();
}

TEST(MCPServerConcurrency, TellsTheTransportWhichRequestWillGetNoAnswer) {
    auto transport = std::make_shared<DecodingTransport>();
    Gate started;
    auto server = serverRunningOn();
    server->registerHandler("slow", [&](const Value&, const RequestContext& context) {
        started.arrive();
        context.waitForCancellation(kDeadline);
        return Value::object();
    });
    server->start(transport);
    transport->post(R"({"jsonrpc":"2.0","id":"pending","method":"slow"})");
    ASSERT_TRUE(started.waitForArrivals(1));
    transport->post(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"pending"}})");
    // Read without a wait, so the server must report the cancellation before post() returns.
    EXPECT_EQ(transport->cancelled(), std::vector<RequestId>{RequestId("pending")});
    // stop() waits for the handler, so the check that nothing was sent cannot be overtaken by a
    // late answer.
    server->stop();
    EXPECT_TRUE(transport->sent().empty());
}

} // namespace
} // namespace quorvel::mcp
