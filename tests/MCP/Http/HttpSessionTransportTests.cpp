#include "HttpTestSupport.h"
#include "MCP/Http/HttpSessionTransport.h"
#include "MCP/JsonRpc/MCPError.h"
#include "MCP/MCPTestSupport.h"

#include <gtest/gtest.h>

namespace quorvel::mcp {
namespace {

using testing::Answers;
using testing::CollectingSink;
using testing::errorBody;
using testing::readStream;

// A sink whose deliveries run a scripted reaction on the delivering thread, as a server answering at once;
// `delivery` is the number of the delivery under way.
class ReactingSink final : public TransportSink {
public:
    std::function<void()> onDelivery;
    CollectingSink received;
    std::uint64_t delivery = 0;

    void receive(std::string text, std::uint64_t number = 0) override {
        received.receive(std::move(text));
        react(number);
    }
    void receiveDecoded(std::vector<DecodedMessage> messages, std::uint64_t number = 0) override {
        received.receiveDecoded(std::move(messages));
        react(number);
    }
    void closed() override { received.closed(); }

private:
    void react(std::uint64_t number) {
        delivery = number;
        if (onDelivery) {
            onDelivery();
        }
    }
};

OutgoingMessage result(std::string text, RequestId id, std::uint64_t delivery = 0) {
    return {std::move(text), {std::move(id)}, OutgoingMessage::Kind::result, delivery, {}};
}

OutgoingMessage failure(std::string text, std::vector<RequestId> ids, std::uint64_t delivery = 0) {
    return {std::move(text), std::move(ids), OutgoingMessage::Kind::error, delivery, {}};
}

OutgoingMessage batchAnswer(std::string text, std::vector<RequestId> ids, std::uint64_t delivery = 0) {
    return {std::move(text), std::move(ids), OutgoingMessage::Kind::batch, delivery, {}};
}

OutgoingMessage ownMessage(std::string text, std::optional<RequestId> about = {}) {
    return {std::move(text), {}, OutgoingMessage::Kind::notification, 0, std::move(about)};
}

class MCPHttpSessionTransport : public ::testing::Test {
protected:
    MCPHttpSessionTransport() { transport->connect(sink); }

    // Posts `body` as the endpoint would, answering into `answers`.
    void post(const Value& body, Answers& answers) {
        const auto text = body.dump();
        transport->post(MessageCodec::decode(text), text, answers.responder());
    }

    int disconnects = 0;
    std::shared_ptr<HttpSessionTransport> transport =
        std::make_shared<HttpSessionTransport>("S-1", [this] { ++disconnects; });
    std::shared_ptr<ReactingSink> sink = std::make_shared<ReactingSink>();
};

TEST_F(MCPHttpSessionTransport, AnswersReachTheirOwnPostsInWhateverOrderTheyCome) {
    Answers first;
    Answers second;
    post(testing::requestBody(1, "tools/call"), first);
    post(testing::requestBody("two", "tools/call"), second);
    EXPECT_EQ(sink->received.texts().size(), 2u);
    EXPECT_TRUE(transport->isBusy());

    transport->send(result(R"({"jsonrpc":"2.0","id":"two","result":{}})", RequestId("two")));
    EXPECT_EQ(first.count(), 0u);
    const auto answer = second.only();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"jsonrpc":"2.0","id":"two","result":{}})");
    EXPECT_FALSE(answer.jsonRpcError);
    EXPECT_EQ(answer.headers.fields(), (std::vector<HttpHeaders::Field>{{"Content-Type", "application/json"},
                                                                        {"MCP-Session-Id", "S-1"}}));

    // An answer nobody waits for (a stray id, an array for a single request) is dropped.
    transport->send(result(R"({"id":9})", RequestId(9)));
    transport->send(batchAnswer(R"([{"id":1}])", {RequestId(1)}));
    // So is one that names another delivery.
    transport->send(result(R"({"id":1})", RequestId(1), 99));
    EXPECT_EQ(first.count(), 0u);
    transport->send(result(R"({"jsonrpc":"2.0","id":1,"result":{}})", RequestId(1)));
    EXPECT_EQ(first.only().body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
    EXPECT_FALSE(transport->isBusy());
}

TEST_F(MCPHttpSessionTransport, ABodyWithoutRequestsIsAcceptedWithNoBody) {
    Answers answers;
    post(testing::notificationBody("notifications/initialized"), answers);
    const auto answer = answers.only();
    EXPECT_EQ(answer.status, 202);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.headers.fields(), (std::vector<HttpHeaders::Field>{{"MCP-Session-Id", "S-1"}}));
}

TEST_F(MCPHttpSessionTransport, AnErrorWithoutIdSentDuringTheDeliveryAnswersTheWholeBody) {
    const std::string refusal =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"no batches"}})";
    sink->onDelivery = [&] { transport->send(failure(refusal, {}, sink->delivery)); };
    Answers answers;
    post(Value::array({testing::requestBody(1, "ping"), testing::requestBody(2, "ping")}), answers);
    EXPECT_EQ(answers.only().body, refusal);
    EXPECT_TRUE(answers.only().jsonRpcError) << "the transport says what it was sent";
    EXPECT_FALSE(transport->isBusy());

    // Without the number of its delivery, such an error belongs to no body.
    sink->onDelivery = nullptr;
    Answers waiting;
    post(testing::requestBody(3, "tools/call"), waiting);
    transport->send(failure(refusal, {}));
    EXPECT_EQ(waiting.count(), 0u);
    // With it, it answers that body even after its delivery.
    transport->send(failure(refusal, {}, sink->delivery));
    EXPECT_EQ(waiting.only().body, refusal);
}

TEST_F(MCPHttpSessionTransport, ARefusalOfAReusedIdGoesToTheBodyThatReusedIt) {
    Answers first;
    post(testing::requestBody(7, "tools/call"), first);
    const std::string refusal = R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"in progress"}})";
    sink->onDelivery = [&] { transport->send(failure(refusal, {RequestId(7)}, sink->delivery)); };
    Answers second;
    post(testing::requestBody(7, "tools/call"), second);
    EXPECT_EQ(second.only().body, refusal);
    EXPECT_EQ(first.count(), 0u);

    sink->onDelivery = nullptr;
    transport->send(result(R"({"jsonrpc":"2.0","id":7,"result":{}})", RequestId(7)));
    EXPECT_EQ(first.only().body, R"({"jsonrpc":"2.0","id":7,"result":{}})");
}

/// Keeps the ids of the requests it made handles for.
class RecordingFlow final : public FlowControl {
public:
    std::unique_ptr<CallFlow> take(const Request& request, const Taking&) override {
        taken.push_back(request.id.toValue().dump());
        return std::make_unique<Handle>();
    }
    std::vector<std::string> taken;

private:
    struct Handle final : CallFlow {
        Start start() noexcept override { return {}; }
        Growth grows(std::size_t) override { return {}; }
        void ended(std::size_t) noexcept override {}
    };
};

TEST_F(MCPHttpSessionTransport, EachRequestIsTakenByTheFlowControlOfThePostItCameIn) {
    // The first POST still waits for its answer while the others are delivered.
    const auto first = std::make_shared<RecordingFlow>();
    const auto second = std::make_shared<RecordingFlow>();
    std::vector<bool> handled;
    sink->onDelivery = [&] {
        const Request request{RequestId(static_cast<int>(sink->delivery)), "tools/call", Value::object()};
        handled.push_back(transport->take(request, {sink->delivery, 0, false}) != nullptr);
    };
    Answers answers[3];
    for (int number = 1; number <= 3; ++number) {
        const std::string text = testing::requestBody(number, "tools/call").dump();
        transport->post(MessageCodec::decode(text), text, answers[number - 1].responder(),
                        number == 1   ? first
                        : number == 2 ? second
                                      : nullptr);
    }
    EXPECT_EQ(first->taken, std::vector<std::string>{"1"});
    EXPECT_EQ(second->taken, std::vector<std::string>{"2"});
    EXPECT_EQ(handled, (std::vector<bool>{true, true, false}))
        << "a POST without flow control bounds nothing";
    // Delivered, a POST's flow control takes no more requests, though its answer still waits.
    EXPECT_EQ(transport->take(Request{RequestId(9), "tools/call", Value::object()}, {1, 0, false}), nullptr);
    EXPECT_EQ(first->taken.size(), 1u);
}

TEST_F(MCPHttpSessionTransport, ABatchIsAnsweredByItsArray) {
    Answers answers;
    post(Value::array({testing::requestBody(1, "tools/call"), testing::notificationBody("x"),
                       testing::requestBody(2, "ping")}),
         answers);
    // A batch reaches the server as its text, for the server's batch rules.
    EXPECT_EQ(Value::parse(sink->received.texts().front()).size(), 3u);
    transport->send(result(R"({"jsonrpc":"2.0","id":1,"result":{}})", RequestId(1)));
    EXPECT_EQ(answers.count(), 0u);
    transport->send(batchAnswer(R"([{"id":1},{"id":2}])", {RequestId(1), RequestId(2)}));
    EXPECT_EQ(answers.only().body, R"([{"id":1},{"id":2}])");
}

TEST_F(MCPHttpSessionTransport, ACancelledRequestNoLongerHoldsItsPost) {
    Answers single;
    post(testing::requestBody(1, "tools/call"), single);
    transport->requestCancelled(RequestId(1));
    const auto answer = single.only();
    EXPECT_EQ(answer.status, 202);
    EXPECT_EQ(answer.body, "");

    Answers batch;
    post(Value::array({testing::requestBody(2, "tools/call"), testing::requestBody(3, "tools/call")}), batch);
    transport->requestCancelled(RequestId(2));
    EXPECT_EQ(batch.count(), 0u);
    transport->send(batchAnswer(R"([{"id":3}])", {RequestId(3)}));
    EXPECT_EQ(batch.only().body, R"([{"id":3}])");
}

TEST_F(MCPHttpSessionTransport, AServerMessageTurnsTheWaitingAnswerIntoAnEventStream) {
    Answers answers;
    post(testing::requestBody(1, "tools/call"), answers);
    const std::string progress = R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})";
    transport->send(ownMessage(progress));
    const auto answer = answers.only();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers.fields(), (std::vector<HttpHeaders::Field>{{"Content-Type", "text/event-stream"},
                                                                        {"Cache-Control", "no-cache"},
                                                                        {"MCP-Session-Id", "S-1"}}));
    ASSERT_TRUE(answer.isStreamed());
    const auto read = readStream(*answer.stream);
    EXPECT_EQ(read->chunks, std::vector<std::string>{"event: message\ndata: " + progress + "\n\n"});
    EXPECT_EQ(read->ends, 0);

    transport->send(result(R"({"id":1})", RequestId(1)));
    EXPECT_EQ(read->chunks.back(), "event: message\ndata: {\"id\":1}\n\n");
    EXPECT_EQ(read->ends, 1);
    EXPECT_EQ(answers.count(), 1u);
    EXPECT_FALSE(transport->isBusy());
}

TEST_F(MCPHttpSessionTransport, AServerMessageAboutARequestGoesToThePostThatHoldsIt) {
    Answers older;
    post(testing::requestBody(1, "tools/call"), older);
    Answers asked;
    post(testing::requestBody(2, "tools/call"), asked);
    const std::string progress = R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})";
    transport->send(ownMessage(progress, RequestId(2)));
    EXPECT_EQ(older.count(), 0u);
    const auto read = readStream(*asked.only().stream);
    EXPECT_EQ(read->chunks, std::vector<std::string>{"event: message\ndata: " + progress + "\n\n"});
}

TEST_F(MCPHttpSessionTransport, AServerMessageWithNoRequestWaitingIsDropped) {
    Answers accepted;
    post(testing::notificationBody("notifications/initialized"), accepted);
    EXPECT_NO_THROW(transport->send(ownMessage(R"({"jsonrpc":"2.0","method":"x"})")));
    EXPECT_EQ(accepted.only().status, 202);
}

TEST_F(MCPHttpSessionTransport, EndAnswersWaitingPostsAndTellsTheServerOnce) {
    Answers streaming;
    post(testing::requestBody(1, "tools/call"), streaming);
    Answers waiting;
    post(testing::requestBody(2, "tools/call"), waiting);
    // The oldest waiting POST takes the server's own message.
    transport->send(ownMessage(R"({"jsonrpc":"2.0","method":"x"})"));
    const auto read = readStream(*streaming.only().stream);

    transport->end();
    transport->end();
    const auto answer = waiting.only();
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(Value::parse(answer.body),
              errorBody(-32600, "Invalid Request: Not Found: Session not found or expired"));
    EXPECT_EQ(read->ends, 1);
    EXPECT_EQ(sink->received.closedCount(), 1);
    EXPECT_EQ(disconnects, 0);
    EXPECT_TRUE(transport->isEnded());
    EXPECT_THROW(transport->send(result("{}", RequestId(1))), MCPError);

    Answers late;
    post(testing::requestBody(3, "ping"), late);
    EXPECT_EQ(late.only().status, 404);
    EXPECT_EQ(sink->received.texts().size(), 2u);
}

TEST_F(MCPHttpSessionTransport, TheServerDisconnectingEndsTheSessionAndSaysSo) {
    transport->disconnect();
    transport->disconnect();
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(sink->received.closedCount(), 1);
    // The sink is let go once told.
    EXPECT_EQ(sink.use_count(), 1);
}

TEST_F(MCPHttpSessionTransport, ClosedIsToldOnlyAfterTheDeliveryUnderWayReturns) {
    int closedDuringDelivery = -1;
    sink->onDelivery = [&] {
        transport->end();
        closedDuringDelivery = sink->received.closedCount();
    };
    Answers answers;
    post(testing::requestBody(1, "tools/call"), answers);
    EXPECT_EQ(closedDuringDelivery, 0);
    EXPECT_EQ(sink->received.closedCount(), 1);
    EXPECT_EQ(answers.only().status, 404);
}

TEST_F(MCPHttpSessionTransport, ConnectsOnceAndTellsALateSinkAtOnce) {
    EXPECT_THROW(transport->connect(std::make_shared<CollectingSink>()), MCPError);
    auto late = std::make_shared<HttpSessionTransport>("S-2", [] {});
    late->end();
    const auto lateSink = std::make_shared<CollectingSink>();
    late->connect(lateSink);
    EXPECT_EQ(lateSink->closedCount(), 1);
}

} // namespace
} // namespace quorvel::mcp
