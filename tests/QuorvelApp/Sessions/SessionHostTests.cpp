/*
 * Drives a session host through real client messages and checks how its sessions end. Each test
 * opens sessions over in-memory transport pairs and sends JSON-RPC text from the client's end. It
 * then watches the host's count and the shared registry, which must agree. The "test/hold" handler
 * parks worker threads until the fixture's release, so a test decides how long a request stays in
 * flight. Sessions end on other threads, so tests poll with a time limit before they assert.
 * Teardown must release the handlers first, then stop the host, then join the workers.
 */
#include "QuorvelApp/Sessions/SessionHost.h"

#include "MCP/Server/ThreadPoolExecutor.h"
#include "MCP/Transport/InMemoryTransport.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"

#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

using testing::eventually;

std::string line(int id, const std::string& method) {
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}}.dump();
}

/// A host whose sessions answer ping and "test/hold" (which waits until released), over in-memory pairs.
class SessionHostTest : public ::testing::Test {
protected:
    SessionHostTest() {
        // The host calls this factory for each session it opens. The servers share one worker
        // pool, and the handler captures the fixture, so the fixture must outlive every handler
        // run.
        host = std::make_shared<SessionHost>(log.logger(), registry, [this](std::int64_t) {
            auto server = std::make_shared<mcp::Server>(mcp::ServerInfo{"Test", "1", std::nullopt},
                                                        mcp::ServerCapabilities{}, std::nullopt,
                                                        mcp::ServerConfiguration{false, workers});
            server->registerHandler("test/hold", [this](const mcp::Value&, const mcp::RequestContext&) {
                // Counted before the wait, so a test can tell that a handler has started although
                // it has not answered.
                ++running;
                std::unique_lock lock(mutex);
                // The predicate lets a handler that arrives after the release pass straight
                // through, and it ignores spurious wakeups. The flag is not reset within a test.
                changed.wait(lock, [this] { return released; });
                return mcp::Value::object();
            });
            return server;
        });
    }
    ~SessionHostTest() override {
        // Handlers still parked in the wait would hold stopAll until its 20 second deadline and
        // keep the pool from joining, so they are let go first.
        release();
        host->stopAll(Clock::now() + std::chrono::seconds(20));
        // Joined here, as the server stack does: a session's last reference may go on a worker.
        workers->shutdown();
    }

    void release() {
        {
            // The flag changes under the mutex, so a handler cannot test it, miss the notification
            // and then sleep for good.
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }

    /// Opens a session; returns the client's end and the id.
    std::pair<std::shared_ptr<mcp::InMemoryTransport>, std::int64_t>
    open(std::vector<std::int64_t>* ended = nullptr) {
        auto [client, server] = mcp::InMemoryTransport::makePair();
        client->connect(clientSink);
        SessionHost::Callbacks callbacks;
        if (ended) {
            callbacks.ended = [this, ended](std::int64_t id) {
                // The callback may run on a thread other than the test's, so the vector is guarded
                // by the fixture's mutex. A test must hold the same mutex to read it.
                std::lock_guard lock(mutex);
                ended->push_back(id);
            };
        }
        const std::int64_t id = host->open(server, Session::Via::socket(), std::move(callbacks));
        return {client, id};
    }

    // The tests look at sessions and not at replies, so whatever reaches the client is dropped.
    struct NullSink final : mcp::TransportSink {
        void receive(std::string, std::uint64_t = 0) override {}
        void receiveDecoded(std::vector<mcp::DecodedMessage>, std::uint64_t = 0) override {}
        void closed() override {}
    };

    // Declared ahead of the registry, whose initializer uses both the logger and the queue.
    // Members are initialized in declaration order.
    testing::LogCapture log;
    platform::ManualMainQueue mainQueue;
    std::shared_ptr<SessionRegistry> registry = std::make_shared<SessionRegistry>(log.logger(), mainQueue);
    // Four threads: the stop test relies on exactly this number to know how many held requests can
    // run at once.
    std::shared_ptr<mcp::ThreadPoolExecutor> workers =
        std::make_shared<mcp::ThreadPoolExecutor>(4, "host-test");
    std::shared_ptr<NullSink> clientSink = std::make_shared<NullSink>();
    std::shared_ptr<SessionHost> host;
    // Counts handler starts and does not go down when a handler returns. Atomic because tests read
    // it without the mutex.
    std::atomic<int> running{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
};

TEST_F(SessionHostTest, ASessionEndsWhenItsInputEndsAndItsAnswersAreSettled) {
    std::vector<std::int64_t> ended;
    auto [client, id] = open(&ended);
    EXPECT_EQ(registry->sessions().size(), 1u);
    client->sendText(line(1, "test/hold"));
    // Without this wait the input could end before the request reached its handler, and the test
    // would not show that a running request holds the session.
    ASSERT_TRUE(eventually([&] { return running.load() == 1; }));
    client->finishSending();
    // The request in flight keeps the session open.
    EXPECT_EQ(host->count(), 1u);
    release();
    ASSERT_TRUE(eventually([&] { return host->count() == 0; }));
    EXPECT_TRUE(registry->sessions().empty());
    std::lock_guard lock(mutex);
    // Exactly one entry: the callback ran once, and for this session.
    EXPECT_EQ(ended, std::vector<std::int64_t>{id});
    ASSERT_EQ(client->sentMessages().size(), 0u);
}

TEST_F(SessionHostTest, CloseWhereEndsOnlyThePickedSessions) {
    auto first = open();
    auto second = open();
    auto third = open();
    const std::int64_t keep = second.second;
    // The predicate picks the sessions to close, and the result is how many it picked: 2 of the 3
    // here. The count is polled afterwards because the closing may finish later.
    EXPECT_EQ(host->closeWhere([keep](const Session& session) { return session.id != keep; }), 2u);
    ASSERT_TRUE(eventually([&] { return host->count() == 1; }));
    ASSERT_EQ(registry->sessions().size(), 1u);
    EXPECT_EQ(registry->sessions()[0].id, keep);
}

TEST_F(SessionHostTest, StopAllDropsQueuedWorkRefusesNewSessionsAndWaitsForRunningHandlers) {
    auto [client, id] = open();
    for (int request = 1; request <= 20; ++request) {
        client->sendText(line(request, "test/hold"));
    }
    // With all four workers parked, the other 16 of the 20 requests can only be waiting when the
    // stop comes.
    ASSERT_TRUE(eventually([&] { return running.load() == 4; }));
    // The deadline passes while four handlers still run.
    EXPECT_FALSE(host->stopAll(Clock::now() + std::chrono::milliseconds(1)));
    // The refusal starts with the stop itself and holds even though that stop ran out of time.
    EXPECT_THROW(open(), std::exception);
    release();
    ASSERT_TRUE(host->waitUntilEmpty(Clock::now() + std::chrono::seconds(20)));
    // Still 4 after the release: freeing the workers did not let any of the 16 waiting requests
    // start.
    EXPECT_EQ(running.load(), 4) << "queued requests were run";
    EXPECT_TRUE(registry->sessions().empty());
}

// The opened callback comes before the server is made, so the caller has seen an id when the
// factory throws. The exception passes through open unchanged, the ended callback is not called,
// and neither the host nor the registry keeps an entry.
TEST_F(SessionHostTest, AServerThatCannotBeMadeLeavesNoSession) {
    auto failing = std::make_shared<SessionHost>(
        log.logger(), registry,
        [](std::int64_t) -> std::shared_ptr<mcp::Server> { throw std::runtime_error("no services"); });
    auto [client, server] = mcp::InMemoryTransport::makePair();
    bool endedCalled = false;
    std::int64_t openedID = 0;
    SessionHost::Callbacks callbacks{[&](std::int64_t id) { openedID = id; },
                                     [&](std::int64_t) { endedCalled = true; }};
    EXPECT_THROW(failing->open(server, Session::Via::socket(), callbacks), std::runtime_error);
    EXPECT_GT(openedID, 0);
    EXPECT_FALSE(endedCalled);
    EXPECT_EQ(failing->count(), 0u);
    EXPECT_TRUE(registry->sessions().empty());
}

} // namespace
} // namespace quorvel
