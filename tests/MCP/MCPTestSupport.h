// The MCP library's test doubles: a collecting sink, a test client, a gate and executors run by hand.
#pragma once

#include "MCP/JsonRpc/MessageCodec.h"
#include "MCP/Server/Executor.h"
#include "MCP/Transport/InMemoryTransport.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::mcp::testing {

/// How long a test waits for something that should happen promptly.
inline constexpr std::chrono::seconds kDeadline{10};

/// Collects what a transport delivers.
class CollectingSink final : public TransportSink {
public:
    void receive(std::string text, std::uint64_t = 0) override;
    void receiveDecoded(std::vector<DecodedMessage> messages, std::uint64_t = 0) override;
    void closed() override;

    std::vector<std::string> texts() const;
    /// Waits until at least `count` texts arrived; false at the deadline.
    bool waitForTexts(std::size_t count) const;
    bool waitForClosed() const;
    bool isClosed() const;
    int closedCount() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> texts_;
    int closedCount_ = 0;
};

/// The client side of an in-memory pair; the server end goes to the server under test.
class TestClient {
public:
    TestClient();

    std::shared_ptr<InMemoryTransport> serverEnd() const { return serverEnd_; }
    InMemoryTransport& clientEnd() const { return *clientEnd_; }
    CollectingSink& sink() const { return *sink_; }

    void send(const Value& message) const;
    void sendText(std::string text) const;
    void sendRequest(const Value& id, const std::string& method, const Value& params = nullptr) const;
    void sendNotification(const std::string& method, const Value& params = nullptr) const;
    /// Sends a request and waits for the message that answers it.
    Value call(const Value& id, const std::string& method, const Value& params = nullptr) const;
    /// An initialize request with this version and client "Test Client" 0.9; returns the answer.
    Value initialize(const std::string& protocolVersion = "2025-06-18", const Value& id = 0) const;

    /// Waits for the message whose "id" equals `id`; nullopt at the deadline.
    std::optional<Value> waitForAnswer(const Value& id) const;
    /// Every message received so far, parsed.
    std::vector<Value> messages() const;
    /// The received messages whose "id" equals `id`.
    std::vector<Value> answersTo(const Value& id) const;

private:
    std::shared_ptr<InMemoryTransport> clientEnd_;
    std::shared_ptr<InMemoryTransport> serverEnd_;
    std::shared_ptr<CollectingSink> sink_;
};

/// Blocks handlers until enough of them are inside at once, or until released.
class Gate {
public:
    /// Counts the caller in, then waits until `count` callers are in; false at the deadline.
    bool arriveAndWait(int count);
    /// Counts the caller in and returns at once.
    void arrive();
    bool waitForArrivals(int count) const;
    void open();
    /// Waits until open() was called; false at the deadline.
    bool waitUntilOpen() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

/// An executor that keeps work until the test runs or drops it.
class ManualExecutor final : public Executor {
public:
    void execute(std::function<void()> work) override;
    std::size_t queued() const;
    /// Runs the queued work in order, including work queued meanwhile.
    void runAll();
    /// Destroys the queued work unrun.
    void dropAll();

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

/// Runs work on the calling thread.
class InlineExecutor final : public Executor {
public:
    void execute(std::function<void()> work) override { work(); }
};

/// The code of an error response; 0 for any other message.
int errorCode(const Value& message);

} // namespace quorvel::mcp::testing
