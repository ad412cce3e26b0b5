// The in-process pair of transports: delivery order, disconnection and the sinks let go.
#include "MCP/JsonRpc/MCPError.h"
#include "MCP/Transport/InMemoryTransport.h"
#include "MCPTestSupport.h"

#include <gtest/gtest.h>

namespace quorvel::mcp {
namespace {

using testing::CollectingSink;

// Messages sent while the other end has no sink are held and handed over by connect(), so the sink
// reads "one", "two" and then "three". sendText() and send() share one order.
TEST(MCPInMemoryTransport, DeliversWhatWasSentBeforeConnectInOrder) {
    auto [left, right] = InMemoryTransport::makePair();
    left->sendText("one");
    left->send(OutgoingMessage{"two", {}});
    auto sink = std::make_shared<CollectingSink>();
    right->connect(sink);
    left->sendText("three");
    EXPECT_EQ(sink->texts(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(sink->isClosed());
}

TEST(MCPInMemoryTransport, DisconnectEndsBothDirectionsOnceAndLetsTheSinksGo) {
    auto [left, right] = InMemoryTransport::makePair();
    auto leftSink = std::make_shared<CollectingSink>();
    auto rightSink = std::make_shared<CollectingSink>();
    left->connect(leftSink);
    right->connect(rightSink);
    // Two calls on one end and one on the other: the repeats must not tell the sinks again, so
    // both counts stay at 1.
    left->disconnect();
    left->disconnect();
    right->disconnect();
    EXPECT_EQ(leftSink->closedCount(), 1);
    EXPECT_EQ(rightSink->closedCount(), 1);
    // A count of 1 means that only this test's own pointer is left. An end that still held its
    // sink would make it 2 or more.
    EXPECT_EQ(leftSink.use_count(), 1);
    EXPECT_EQ(rightSink.use_count(), 1);
    // Both ends must refuse, not just the one that disconnected first. ADD_FAILURE() records the
    // failure without throwing, so the loop still reaches the second end.
    for (auto* end : {left.get(), right.get()}) {
        try {
            end->sendText("late");
            ADD_FAILURE() << "sent after disconnect";
        } catch (const MCPError& error) {
            // -32603 is the JSON-RPC code for an internal error.
            EXPECT_EQ(error.code(), -32603);
            EXPECT_STREQ(error.what(), "transport closed");
        }
    }
}

TEST(MCPInMemoryTransport, EndedInputIsToldAfterTheWaitingMessagesAtConnect) {
    auto [left, right] = InMemoryTransport::makePair();
    left->sendText("only");
    // The sending side ends before the peer has a sink, so connect() has to hand over the held
    // text and also report the end, once.
    left->finishSending();
    auto sink = std::make_shared<CollectingSink>();
    right->connect(sink);
    EXPECT_EQ(sink->texts(), std::vector<std::string>{"only"});
    EXPECT_EQ(sink->closedCount(), 1);
}

TEST(MCPInMemoryTransport, HalfCloseEndsOneDirectionOnly) {
    auto [client, server] = InMemoryTransport::makePair();
    auto clientSink = std::make_shared<CollectingSink>();
    auto serverSink = std::make_shared<CollectingSink>();
    client->connect(clientSink);
    server->connect(serverSink);
    client->finishSending();
    EXPECT_EQ(serverSink->closedCount(), 1);
    EXPECT_FALSE(clientSink->isClosed());
    // The end that finished sending can no longer send, yet it still receives: the server's answer
    // below reaches clientSink.
    EXPECT_THROW(client->sendText("more"), MCPError);
    server->send(OutgoingMessage{"answer", {RequestId(1)}});
    EXPECT_EQ(clientSink->texts(), std::vector<std::string>{"answer"});
    // The sender's record keeps the whole message with its request ids, whereas the sink's texts()
    // show the text alone.
    EXPECT_EQ(server->sentMessages(),
              (std::vector<OutgoingMessage>{OutgoingMessage{"answer", {RequestId(1)}}}));
}

TEST(MCPInMemoryTransport, ConnectsOnce) {
    auto [left, right] = InMemoryTransport::makePair();
    left->connect(std::make_shared<CollectingSink>());
    // A different sink makes no difference: the second connect() on the same end throws.
    EXPECT_THROW(left->connect(std::make_shared<CollectingSink>()), MCPError);
}

} // namespace
} // namespace quorvel::mcp
