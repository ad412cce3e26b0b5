/*
 * Checks how a server session ends: the completion handler is told once, after the last running
 * request handler has returned, and the client gets the answers it is still owed and no others.
 * Lifecycle joins a server to an in-memory client and keeps what the completion handler saw, while
 * gates hold a request handler or a send at a known point. A test usually starts the server, sends
 * requests, waits for a handler to arrive, ends the session, opens the gate and waits for
 * completion. Many then destroy the server before counting, so that a late second call would show.
 * ManualExecutor moves queued work when the test says so; ThreadPoolExecutor gives real threads
 * where a handler has to block.
 */
#include "MCP/JsonRpc/MCPError.h"
#include "MCP/Server/Server.h"
#include "MCP/Server/ThreadPoolExecutor.h"
#include "MCPTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace quorvel::mcp {
namespace {

using namespace std::chrono_literals;
using testing::Gate;
using testing::kDeadline;
using testing::ManualExecutor;
using testing::TestClient;

/// A server on an in-memory client whose completion handler counts its calls and looks at the server
/// from inside (which needs the session's lock free).
struct Lifecycle {
    // The completion handler captures this, so the object must stay where it is while the server
    // lives. It is set here, before any start, because a started server refuses to take one.
    explicit Lifecycle(std::shared_ptr<Executor> executor)
        : server(std::make_unique<Server>(ServerInfo{"Test Server", "1.0.0", std::nullopt},
                                          ServerCapabilities{}, std::nullopt,
                                          ServerConfiguration{false, std::move(executor)})) {
        server->setCompletionHandler([this] {
            // These plain fields are written before the promise is set, so a test that has waited
            // for the completion can read them without a lock.
            completeWhenTold = server->waitUntilCompleted(0ms);
            versionWhenTold = server->protocolVersion();
            handlerReturnedWhenTold = handlerReturned.load();
            // Only the first call sets the promise, since setting it twice would throw. A second
            // call still raises the count, and that is how the tests notice it.
            if (++completions == 1) {
                completed.set_value();
            }
        });
    }

    // Gives false after the deadline instead of hanging, and leaves the future usable for another
    // wait.
    bool waitForCompletion() { return completion.wait_for(kDeadline) == std::future_status::ready; }

    TestClient client;
    std::unique_ptr<Server> server;
    std::atomic<int> completions{0};
    // Set by a request handler as its last step before returning; the completion handler copies it
    // to show which of the two came first.
    std::atomic<bool> handlerReturned{false};
    bool completeWhenTold = false;
    std::optional<std::string> versionWhenTold;
    bool handlerReturnedWhenTold = false;
    std::promise<void> completed;
    // Must stay below the promise: members are initialized in the order they are declared, and
    // this one is taken from it.
    std::future<void> completion = completed.get_future();
};

/// The method "slow" on `life`'s server: each call arrives at `started` and returns once `release` opens.
struct SlowMethod {
    // The handler captures this, so the gates must outlive its last run; the tests that use it
    // destroy the server before this object goes.
    explicit SlowMethod(Lifecycle& life) {
        life.server->registerHandler("slow", [this](const Value&, const RequestContext&) {
            // Arrives before it blocks, so a test that saw the arrival knows the handler is
            // running and cannot return yet.
            started.arrive();
            release.waitUntilOpen();
            return Value::object();
        });
    }
    Gate started;
    Gate release;
};

/// The batches' arrays among what the client was sent.
std::vector<Value> arraysSent(const TestClient& client) {
    std::vector<Value> arrays;
    // Single answers are objects and are passed over, so the size of the result is the number of
    // batches answered.
    for (const Value& message : client.messages()) {
        if (message.is_array()) {
            arrays.push_back(message);
        }
    }
    return arrays;
}

TEST(MCPServerCompletion, HandlerIsToldOnceWhenTheSessionCompletes) {
    // Each case ends the session by another route in two steps, so the same checks can look at it
    // just before and just after completion.
    struct Case {
        std::string name;
        // Brings the session to the brink of completion: it must not be complete yet.
        std::function<void(Lifecycle&, ManualExecutor&)> prepare;
        // Completes it.
        std::function<void(Lifecycle&, ManualExecutor&)> complete;
    };
    const std::vector<Case> cases = {
        {"peer closes", [](Lifecycle&, ManualExecutor&) {},
         [](Lifecycle& life, ManualExecutor&) { life.client.clientEnd().disconnect(); }},
        {"input ends, then the queued request runs",
         [](Lifecycle& life, ManualExecutor&) {
             // Ending the input does not complete the session while request 1 is queued; running
             // it does.
             life.client.sendRequest(1, "work");
             life.client.clientEnd().finishSending();
         },
         [](Lifecycle&, ManualExecutor& executor) { executor.runAll(); }},
        {"input ends, then the executor drops the queued request",
         [](Lifecycle& life, ManualExecutor&) {
             // Here the request will not run at all. Dropping its task has to count as its end, or
             // the session would wait for it for good.
             life.client.sendRequest(1, "work");
             life.client.clientEnd().finishSending();
         },
         [](Lifecycle&, ManualExecutor& executor) { executor.dropAll(); }},
        {"stopped with a request queued",
         [](Lifecycle& life, ManualExecutor&) { life.client.sendRequest(1, "work"); },
         [](Lifecycle& life, ManualExecutor&) { life.server->stop(); }},
        {"abandoned with a request queued",
         [](Lifecycle& life, ManualExecutor&) { life.client.sendRequest(1, "work"); },
         [](Lifecycle& life, ManualExecutor&) { life.server->abandon(); }},
        {"stopped after the input ended with a request queued",
         [](Lifecycle& life, ManualExecutor&) {
             // The stop arrives when the session is already ending but is held open by the queued
             // request, so two ways of ending meet and must still tell the handler once.
             life.client.sendRequest(1, "work");
             life.client.clientEnd().finishSending();
         },
         [](Lifecycle& life, ManualExecutor&) { life.server->stop(); }},
    };
    for (const auto& c : cases) {
        // A new executor and a new Lifecycle for each case, so the counts start at zero.
        auto executor = std::make_shared<ManualExecutor>();
        Lifecycle life(executor);
        life.server->registerHandler("work",
                                     [](const Value&, const RequestContext&) { return Value::object(); });
        life.server->start(life.client.serverEnd());
        // Settles a protocol version, which the completion handler must still be able to read from
        // the server at the end.
        ASSERT_TRUE(life.client.initialize("2025-06-18").contains("result")) << c.name;
        c.prepare(life, *executor);
        EXPECT_EQ(life.completions, 0) << c.name;
        c.complete(life, *executor);
        ASSERT_TRUE(life.waitForCompletion()) << c.name;
        EXPECT_TRUE(life.completeWhenTold) << c.name;
        EXPECT_EQ(life.versionWhenTold, "2025-06-18") << c.name;
        // Whatever follows tells nothing more.
        executor->runAll();
        // Run after the completion on purpose: abandon, stop and the destructor each find a
        // finished session and must not tell the handler again.
        life.server->abandon();
        life.server->stop();
        life.server.reset();
        EXPECT_EQ(life.completions, 1) << c.name;
    }
}

TEST(MCPServerCompletion, HandlerFollowsTheLastRunningHandler) {
    // Each case sets one of the two functions and leaves the other null, so both are tested before
    // they are called.
    struct Case {
        std::string name;
        // Ends the session while the request's handler runs, from outside or from the handler itself.
        std::function<void(Server&)> endFromOutside;
        std::function<void(Server&)> endFromHandler;
    };
    const std::vector<Case> cases = {
        {"stop from outside", [](Server& server) { server.stop(); }, nullptr},
        {"abandon from outside", [](Server& server) { server.abandon(); }, nullptr},
        {"stop from the handler", nullptr, [](Server& server) { server.stop(); }},
        {"abandon from the handler", nullptr, [](Server& server) { server.abandon(); }},
    };
    for (const auto& c : cases) {
        Lifecycle life(std::make_shared<ThreadPoolExecutor>(2, "mcp-test"));
        Gate started;
        Gate release;
        life.server->registerHandler("slow", [&](const Value&, const RequestContext&) {
            started.arrive();
            // The call comes from the request's own handler, so even stop has to return while that
            // handler is still running; waiting for it would be waiting for itself.
            if (c.endFromHandler) {
                c.endFromHandler(*life.server);
            }
            release.waitUntilOpen();
            life.handlerReturned = true;
            return Value::object();
        });
        life.server->start(life.client.serverEnd());
        life.client.sendRequest(1, "slow");
        ASSERT_TRUE(started.waitForArrivals(1)) << c.name;
        // On a thread of its own, because stop may block until the running handler returns and
        // this thread has to open the gate. In the cases that end from the handler the task does
        // nothing.
        auto ending = std::async(std::launch::async, [&] {
            if (c.endFromOutside) {
                c.endFromOutside(*life.server);
            }
        });
        // The client sees the close while the handler is still held, and the count is still 0:
        // closing the connection and completing the session are two separate moments.
        ASSERT_TRUE(life.client.sink().waitForClosed()) << c.name;
        EXPECT_EQ(life.completions, 0) << c.name;
        release.open();
        ASSERT_EQ(ending.wait_for(kDeadline), std::future_status::ready) << c.name;
        ASSERT_TRUE(life.waitForCompletion()) << c.name;
        EXPECT_TRUE(life.handlerReturnedWhenTold) << c.name;
        // Destroys the server while the counter still exists, so a further call from the
        // destructor would be counted.
        life.server.reset();
        EXPECT_EQ(life.completions, 1) << c.name;
        // The handler did return a value, but only after the session had ended, so the client must
        // not be sent it.
        EXPECT_TRUE(life.client.answersTo(1).empty()) << c.name;
    }
}

TEST(MCPServerCompletion, AbandonReturnsWithoutWaitingAndDropsQueuedRequests) {
    // One worker, so the second request has to queue while the first holds the thread.
    Lifecycle life(std::make_shared<ThreadPoolExecutor>(1, "mcp-test"));
    Gate started;
    Gate release;
    std::atomic<int> runs{0};
    std::atomic<bool> sawCancellation{false};
    life.server->registerHandler("slow", [&](const Value&, const RequestContext& context) {
        ++runs;
        started.arrive();
        // Gives true only if the cancellation arrives before the deadline, which shows that
        // abandon reaches a handler that is already running.
        sawCancellation = context.waitForCancellation(kDeadline);
        release.waitUntilOpen();
        life.handlerReturned = true;
        return Value::object();
    });
    life.server->start(life.client.serverEnd());
    life.client.sendRequest(1, "slow");
    ASSERT_TRUE(started.waitForArrivals(1));
    life.client.sendRequest(2, "slow"); // queued behind the first on the one worker

    life.server->abandon();
    // The gate is still shut, so the handler cannot have returned: abandon came back without
    // waiting for it.
    EXPECT_FALSE(life.handlerReturned);
    EXPECT_TRUE(life.client.sink().isClosed());
    EXPECT_EQ(life.completions, 0);
    // Abandoning a second time while the handler still runs must neither block nor bring the
    // completion forward.
    life.server->abandon();

    release.open();
    ASSERT_TRUE(life.waitForCompletion());
    EXPECT_TRUE(sawCancellation);
    EXPECT_TRUE(life.handlerReturnedWhenTold);
    life.server.reset();
    // One run means that request 2 was dropped from the queue and not started when the worker
    // became free.
    EXPECT_EQ(runs, 1);
    // No initialize was sent in this test, so an empty list means that neither request was
    // answered.
    EXPECT_TRUE(life.client.messages().empty());
    EXPECT_EQ(life.completions, 1);
}

/// A transport whose sends wait while its gate is shut: an answer being handed over for as long as a test
/// wants. Records what it was sent and when it was let go.
class HeldTransport final : public Transport {
public:
    void connect(std::shared_ptr<TransportSink> sink) override { sink_ = std::move(sink); }
    // Arrives first, so a test can tell that an answer has reached the transport, and stores the
    // text only after the gate has opened. The sending thread is blocked in between.
    void send(const OutgoingMessage& message) override {
        sending.arrive();
        gate.waitUntilOpen();
        std::lock_guard lock(mutex_);
        sent_.push_back(message.text);
    }
    // Only notes the call: it does not open the gate, and it reports nothing to the sink.
    void disconnect() override { disconnected = true; }
    std::vector<std::string> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // Needs connect to have been called, so it is usable once the server has been started.
    TransportSink& sink() { return *sink_; }

    Gate sending;
    Gate gate;
    // Atomic because the test polls it while another thread may set it.
    std::atomic<bool> disconnected{false};

private:
    std::shared_ptr<TransportSink> sink_;
    mutable std::mutex mutex_;
    std::vector<std::string> sent_;
};

// An answer decided before the stop and still being handed over when the stop stops waiting is not lost: the
// transport is let go only once it was handed over.
TEST(MCPServerCompletion, AnAnswerStillBeingHandedOverAtTheHandOverDeadlineGoesBeforeTheTransport) {
    const auto server = std::make_shared<Server>(
        ServerInfo{"test", "1", std::nullopt}, ServerCapabilities{}, std::nullopt,
        ServerConfiguration{false, std::make_shared<ThreadPoolExecutor>(1, "mcp-test")});
    server->registerHandler("quick", [](const Value&, const RequestContext&) { return Value::object(); });
    const auto transport = std::make_shared<HeldTransport>();
    server->start(transport);
    transport->sink().receive(R"({"jsonrpc":"2.0","id":1,"method":"quick"})");
    ASSERT_TRUE(transport->sending.waitForArrivals(1));
    // The gate stays shut past these 50 ms, so the call has to give up waiting with the answer
    // still inside send.
    server->abandonSaying("going away", std::chrono::steady_clock::now() + 50ms);
    EXPECT_FALSE(transport->disconnected) << "let go before the answer decided was handed over";
    transport->gate.open();
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    // The transport is let go on another thread after the send has returned, so the test polls,
    // and stops at the deadline instead of hanging.
    while (!transport->disconnected && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(transport->disconnected) << "never let go";
    const std::vector<std::string> sent = transport->sent();
    // Exactly one message, and it is the result: the request was already answered, so it must not
    // get the "going away" error as well.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"("result")"), std::string::npos) << sent[0];
}

TEST(MCPServerCompletion, AbandonSayingAnswersEachRequestOwedOnceAndNoneCancelled) {
    // The single worker is held by request 1, so everything sent after it that needs a handler is
    // still queued when the session is abandoned.
    Lifecycle life(std::make_shared<ThreadPoolExecutor>(1, "mcp-test"));
    SlowMethod slow(life);
    // Binds names to the gates inside slow, not to copies, so opening release here lets the
    // handler go.
    auto& [started, release] = slow;
    life.server->start(life.client.serverEnd());
    ASSERT_TRUE(life.client.initialize("2025-03-26").contains("result")); // a version with batches
    life.client.sendRequest(1, "slow");                                   // running
    ASSERT_TRUE(started.waitForArrivals(1));
    life.client.sendRequest(2, "slow"); // queued
    life.client.sendRequest(3, "slow"); // queued, then cancelled by its client
    life.client.sendNotification("notifications/cancelled", Value{{"requestId", 3}});
    // A batch with one member of each kind: 4 needs the busy worker and stays unanswered, while
    // the ping in 5 is answered by the server itself.
    life.client.send(Value::array({Value{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "slow"}},
                                   Value{{"jsonrpc", "2.0"}, {"id", 5}, {"method", "ping"}}}));

    // Leaves up to a second for the answers to be handed over; it does not wait for the handler of
    // request 1, which is held until release opens.
    life.server->abandonSaying("going away", std::chrono::steady_clock::now() + std::chrono::seconds(1));
    const auto saysWhy = [](const Value& message) {
        return message.contains("error") && message["error"]["message"] == "going away";
    };
    // One running and one queued request: both are owed an answer and both get the reason as their
    // error.
    for (const int id : {1, 2}) {
        const auto answer = life.client.waitForAnswer(id);
        ASSERT_TRUE(answer) << id;
        EXPECT_TRUE(saysWhy(*answer)) << answer->dump();
    }
    EXPECT_TRUE(life.client.sink().isClosed());
    // The handler of request 1 now returns a value, though its client already has the error. The
    // count of its answers below shows that this value is not sent as a second one.
    release.open();
    ASSERT_TRUE(life.waitForCompletion());
    life.server.reset();
    // Once each, the cancelled one not at all, and the batch as one array with its ping's own answer.
    EXPECT_EQ(life.client.answersTo(1).size(), 1u);
    EXPECT_EQ(life.client.answersTo(2).size(), 1u);
    EXPECT_TRUE(life.client.answersTo(3).empty());
    const std::vector<Value> arrays = arraysSent(life.client);
    ASSERT_EQ(arrays.size(), 1u);
    ASSERT_EQ(arrays[0].size(), 2u) << arrays[0].dump();
    for (const Value& member : arrays[0]) {
        // Tells the members apart by id: 4 must carry the reason, and 5 the result of its ping.
        EXPECT_TRUE(member["id"] == 4 ? saysWhy(member) : member.contains("result")) << arrays[0].dump();
    }
    // The four are the answer to initialize, the errors for 1 and 2, and the batch's array; the
    // cancelled request 3 adds none.
    EXPECT_EQ(life.client.messages().size(), 4u); // with the initialize's
}

TEST(MCPServerCompletion, AbandonSayingSendsABatchWhoseOtherMemberWasCancelledWhileItRan) {
    // Two workers, so both members of the batch can be running at the same time.
    Lifecycle life(std::make_shared<ThreadPoolExecutor>(2, "mcp-test"));
    SlowMethod slow(life);
    auto& [started, release] = slow;
    life.server->start(life.client.serverEnd());
    ASSERT_TRUE(life.client.initialize("2025-03-26").contains("result"));
    life.client.send(Value::array({Value{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "slow"}},
                                   Value{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "slow"}}}));
    ASSERT_TRUE(started.waitForArrivals(2));
    // The handler does not look at its context, so member 2 is cancelled but stays at the gate.
    // The batch must not wait for an answer from it.
    life.client.sendNotification("notifications/cancelled", Value{{"requestId", 2}}); // it runs on

    life.server->abandonSaying("going away", std::chrono::steady_clock::now() + std::chrono::seconds(1));
    release.open();
    ASSERT_TRUE(life.waitForCompletion());
    life.server.reset();
    const std::vector<Value> arrays = arraysSent(life.client);
    ASSERT_EQ(arrays.size(), 1u);
    // The cancelled member is left out of the array instead of holding it back, so only the answer
    // for id 1 remains.
    ASSERT_EQ(arrays[0].size(), 1u) << arrays[0].dump();
    EXPECT_TRUE(arrays[0][0]["id"] == 1 && arrays[0][0]["error"]["message"] == "going away")
        << arrays[0].dump();
}

TEST(MCPServerCompletion, AbandonFromTheTransportsDeliveryWhileAHandlerRuns) {
    Lifecycle life(std::make_shared<ThreadPoolExecutor>(2, "mcp-test"));
    Gate started;
    Gate release;
    life.server->registerHandler("slow", [&](const Value&, const RequestContext&) {
        started.arrive();
        release.waitUntilOpen();
        life.handlerReturned = true;
        return Value::object();
    });
    std::atomic<bool> abandonReturned{false};
    // Begins as true, so the check below fails if the hook did not run.
    std::atomic<bool> handlerReturnedBeforeAbandonReturned{true};
    // The initialize hook runs inside the transport's delivery, on its thread.
    life.server->start(life.client.serverEnd(), [&](const ClientInfo&, const std::string&) {
        // Called while the transport is still delivering the initialize request. Waiting here for
        // the slow handler would block that delivery, and with it the thread that later opens the
        // gate.
        life.server->abandon();
        handlerReturnedBeforeAbandonReturned = life.handlerReturned.load();
        abandonReturned = true;
    });
    // Sent ahead of initialize, so that a handler is already running when the hook abandons the
    // session.
    life.client.sendRequest(1, "slow");
    ASSERT_TRUE(started.waitForArrivals(1));
    life.client.sendRequest("init", "initialize",
                            {{"protocolVersion", "2025-06-18"},
                             {"capabilities", Value::object()},
                             {"clientInfo", {{"name", "c"}, {"version", "1"}}}});
    // Needs no waiting: the hook runs on the thread that sends, so it has finished by the time
    // sendRequest returns.
    EXPECT_TRUE(abandonReturned);
    EXPECT_FALSE(handlerReturnedBeforeAbandonReturned);
    EXPECT_TRUE(life.client.sink().isClosed());
    EXPECT_EQ(life.completions, 0);
    release.open();
    ASSERT_TRUE(life.waitForCompletion());
    life.server.reset();
    // Neither the slow request nor the initialize whose hook ended the session is answered.
    EXPECT_TRUE(life.client.messages().empty());
    EXPECT_EQ(life.completions, 1);
}

TEST(MCPServerCompletion, AbandonAndStopFromSeveralThreadsAtOnce) {
    Lifecycle life(std::make_shared<ThreadPoolExecutor>(2, "mcp-test"));
    Gate started;
    Gate release;
    life.server->registerHandler("slow", [&](const Value&, const RequestContext&) {
        started.arrive();
        release.waitUntilOpen();
        life.handlerReturned = true;
        return Value::object();
    });
    life.server->start(life.client.serverEnd());
    life.client.sendRequest(1, "slow");
    ASSERT_TRUE(started.waitForArrivals(1));
    std::vector<std::future<void>> enders;
    for (int index = 0; index < 6; ++index) {
        // index is captured by value because the loop changes it while the threads run. Even
        // numbers abandon and odd ones stop, three of each.
        enders.push_back(std::async(std::launch::async, [&life, index] {
            if (index % 2 == 0) {
                life.server->abandon();
            } else {
                life.server->stop();
            }
        }));
    }
    // Only the abandons 0, 2 and 4 are checked here: a stop may wait for the handler, which is
    // held until the gate opens.
    for (int index = 0; index < 6; index += 2) {
        EXPECT_EQ(enders[index].wait_for(kDeadline), std::future_status::ready); // abandon does not wait
    }
    release.open();
    // With the handler free, the stops must return too. Looking again at the abandons does no
    // harm, as a finished future stays ready.
    for (auto& ender : enders) {
        EXPECT_EQ(ender.wait_for(kDeadline), std::future_status::ready);
    }
    ASSERT_TRUE(life.waitForCompletion());
    life.server.reset();
    EXPECT_EQ(life.completions, 1);
}

TEST(MCPServerCompletion, HandlerIsSetBeforeStartAndNeverToldOfAFailedStart) {
    // Throws while the server is connecting it, so that start itself fails.
    struct FailingTransport final : Transport {
        void connect(std::shared_ptr<TransportSink>) override { throw MCPError::internalError("no socket"); }
        void send(const OutgoingMessage&) override {}
        void disconnect() override {}
    };
    {
        Lifecycle life(std::make_shared<ManualExecutor>());
        life.server->start(life.client.serverEnd());
        // The refused handler must not replace the one Lifecycle has set: the stop after it still
        // raises this object's count to 1.
        EXPECT_THROW(life.server->setCompletionHandler([] {}), MCPError);
        life.server->stop();
        // No request is running, so the handler has been told by the time stop returns and no wait
        // is needed.
        EXPECT_EQ(life.completions, 1);
    }
    {
        Lifecycle life(std::make_shared<ManualExecutor>());
        // The error reaches the caller of start. The session did not begin, so neither the stop
        // nor the destructor has a completion to report.
        EXPECT_THROW(life.server->start(std::make_shared<FailingTransport>()), MCPError);
        life.server->stop();
        life.server.reset();
        EXPECT_EQ(life.completions, 0);
    }
    {
        Lifecycle life(std::make_shared<ManualExecutor>());
        // Abandoned without a start: there was no session, so the handler is told nothing, not
        // even when the server is destroyed.
        life.server->abandon();
        life.server.reset();
        EXPECT_EQ(life.completions, 0);
    }
}

} // namespace
} // namespace quorvel::mcp
