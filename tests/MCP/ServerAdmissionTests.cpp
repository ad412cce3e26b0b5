// A transport's flow control decides when each accepted request may start.
#include "MCP/Server/Server.h"
#include "MCPTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::mcp {
namespace {

using namespace std::chrono_literals;
using testing::ManualExecutor;

/// Admits starts only while open, and keeps what happened in one ordered record: "asked <id>",
/// "sent <ids>" (with " by <id>" when the message is the own answer of a live call: it names the call's id
/// and the delivery the call came in), "ended <id> <answer bytes>"; when gating, "gated <id>" for every
/// start, a batch member's too, refusing the requests of odd ids. Numbers each delivery.
class AdmittingTransport final : public Transport, public FlowControl {
public:
    // A handle for one request. One that came alone lists itself with the transport for as long as
    // it exists, so that ownCall can tie an outgoing message back to it; a batch member stays off
    // that list.
    class Call final : public CallFlow {
    public:
        Call(AdmittingTransport& transport, int id, const Taking& taking)
            : id(id)
            , delivery(taking.delivery)
            , transport_(transport)
            , inBatch_(taking.inBatch) {
            // post numbers whole lines, so the members of one batch share a delivery number and
            // would overwrite each other in the map, which holds one call per delivery.
            if (!inBatch_) {
                std::lock_guard lock(transport_.mutex_);
                transport_.live_[delivery] = this;
            }
        }
        // Takes the entry out under the same condition that put it in, so the map is not left
        // pointing at a handle that is gone.
        ~Call() override {
            if (!inBatch_) {
                std::lock_guard lock(transport_.mutex_);
                transport_.live_.erase(delivery);
            }
        }
        Start start() noexcept override { return transport_.start(*this, inBatch_); }
        Growth grows(std::size_t) override { return {}; }
        // record locks the transport's mutex itself, and that mutex is not recursive, so the lock
        // here may be taken only after record has returned.
        void ended(std::size_t answerBytes) noexcept override {
            transport_.record("ended " + std::to_string(id) + " " + std::to_string(answerBytes));
            std::lock_guard lock(transport_.mutex_);
            transport_.answers_.emplace_back(id, answerBytes);
        }
        const int id;
        const std::uint64_t delivery;

    private:
        AdmittingTransport& transport_;
        const bool inBatch_;
    };

    FlowControl* flowControl() noexcept override { return this; }
    void connect(std::shared_ptr<TransportSink> sink) override { sink_ = std::move(sink); }
    // The text is stored in its own short scope because ownCall and record below each lock the
    // same mutex. The line is then built without the lock: the answer to a live call 1 gives "sent
    // 1 by 1".
    void send(const OutgoingMessage& message) override {
        {
            std::lock_guard lock(mutex_);
            texts_.push_back(message.text);
        }
        std::string line = "sent";
        for (const RequestId& id : message.answers) {
            line += " " + id.toValue().dump();
        }
        if (const Call* call = ownCall(message)) {
            line += " by " + std::to_string(call->id);
        }
        record(line);
    }
    // Empties sink_ before telling the session, so a second disconnect, or one that comes from
    // inside closed, finds nothing and does nothing.
    void disconnect() override {
        if (auto sink = std::exchange(sink_, nullptr)) {
            sink->closed();
        }
    }
    // The id is read as an int, so requests posted through this transport need whole numbers as
    // ids; the gate also relies on that to tell odd from even.
    std::unique_ptr<CallFlow> take(const Request& request, const Taking& taking) override {
        return std::make_unique<Call>(*this, request.id.toValue().get<int>(), taking);
    }
    // Asks the gate first, then the batch rule, then open_. While gating, id 3 records "gated 3"
    // and is refused, while a lone id 4 records "gated 4" and "asked 4" and then depends on open_.
    // A refusal is final and carries its text; a wait leaves the request to be asked again after a
    // resume.
    CallFlow::Start start(const Call& call, bool inBatch) {
        if (gating_) {
            record("gated " + std::to_string(call.id));
            if (call.id % 2 != 0) {
                return {CallFlow::Start::Way::refuse, "Internal error: busy, not run"};
            }
        }
        // A batch member starts whatever open_ says and leaves no "asked" line; only the gate can
        // hold it back.
        if (inBatch) {
            return {};
        }
        record("asked " + std::to_string(call.id));
        std::lock_guard lock(mutex_);
        // Works once: the flag is cleared here, so the next start is decided by open_ alone.
        if (resumeWhileRefusing_) {
            // A resume that arrives while the refused request is out of the session's queue.
            resumeWhileRefusing_ = false;
            open_ = true;
            // Let go of the session: kept, it would keep this transport, and the two would never end.
            std::exchange(held_, nullptr)->resume();
            // Still answers wait although open_ is now true. The request can run only if the
            // session remembers the resume that came just before this answer.
            return {CallFlow::Start::Way::wait, {}};
        }
        return open_ ? CallFlow::Start{} : CallFlow::Start{CallFlow::Start::Way::wait, {}};
    }
    void gate() { gating_ = true; }
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    /// The id and answer bytes of each call that ended with an answer.
    std::vector<std::pair<std::string, std::size_t>> answers() const {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<std::string, std::size_t>> answered;
        // Keeps the order in which the calls ended and leaves out those that ended with zero
        // bytes.
        for (const auto& [id, bytes] : answers_) {
            if (bytes > 0) {
                answered.emplace_back(std::to_string(id), bytes);
            }
        }
        return answered;
    }

    // Each line is one delivery, a whole batch too, and the first is number 1. Needs a connected
    // sink, so the server must have been started and the input not yet ended.
    void post(const std::string& line) { sink_->receive(line, ++deliveries_); }
    // Moves the session from sink_ to held_ before reporting the end, so that open can still
    // resume requests that were waiting when the input ended.
    void endInput() {
        if (auto sink = std::exchange(sink_, nullptr)) {
            held_ = sink;
            sink->closed();
        }
    }
    // Lets starts through from now on; nothing shuts them again. While the input is open it
    // resumes through sink_, and after endInput through held_, which it empties so that the
    // session is not kept longer.
    void open() {
        std::shared_ptr<TransportSink> sink;
        {
            std::lock_guard lock(mutex_);
            open_ = true;
            sink = sink_ ? sink_ : std::exchange(held_, nullptr);
        }
        // Called after the lock is released, because a resumed session may come back into start or
        // send, which both take the mutex.
        sink->resume();
    }
    // Arms the one refusal during which start resumes the session by itself. held_ gets a second
    // reference to the session for that call, and start gives it up again.
    void resumeDuringNextRefusal() {
        std::lock_guard lock(mutex_);
        resumeWhileRefusing_ = true;
        held_ = sink_;
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clearEvents() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    // Gives the call a message answers, or null. It must be a result or an error, carry exactly
    // one id, and match a live call by both delivery and id. A batch answer with two ids fails the
    // count, and one with a single id finds no entry, as batch members are not listed.
    const Call* ownCall(const OutgoingMessage& message) const {
        if ((message.kind != OutgoingMessage::Kind::result && message.kind != OutgoingMessage::Kind::error) ||
            message.answers.size() != 1) {
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        const auto found = live_.find(message.delivery);
        return found != live_.end() && RequestId(found->second->id) == message.answers.front() ? found->second
                                                                                               : nullptr;
    }
    // Takes the mutex itself, so no caller may hold it.
    void record(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    std::shared_ptr<TransportSink> sink_;
    // The session kept for one later resume, set by endInput or resumeDuringNextRefusal. It forms
    // a cycle with the session's own hold on this transport until it is exchanged for null.
    std::shared_ptr<TransportSink> held_;
    mutable std::mutex mutex_;
    // clearEvents empties only this record; the texts and answer sizes go on from the beginning of
    // the test.
    std::vector<std::string> events_;
    std::vector<std::string> texts_;
    std::vector<std::pair<int, std::size_t>> answers_;
    /// The calls outside batches not settled, by their delivery.
    std::map<std::uint64_t, const Call*> live_;
    std::uint64_t deliveries_ = 0;
    // Atomic because start reads it before it takes the mutex.
    std::atomic<bool> gating_{false};
    bool open_ = false;
    bool resumeWhileRefusing_ = false;
};

// A server on an executor that the test drives by hand: a request that was posted goes no further
// on the pool until runAll, so a test can look at the state between two steps.
class MCPServerAdmission : public ::testing::Test {
protected:
    void SetUp() override {
        server =
            std::make_unique<Server>(ServerInfo{"Test Server", "1.0.0", std::nullopt}, ServerCapabilities{},
                                     std::nullopt, ServerConfiguration{false, executor});
        server->registerHandler("work", [this](const Value& params, const RequestContext&) {
            // The lock is needed because ranSoFar may read the list from another thread. The
            // parameters come back unchanged as the result, which lets a test work out the exact
            // text and size of an answer.
            std::lock_guard lock(mutex);
            ran.push_back(params.at("n").get<int>());
            return params;
        });
        server->start(transport);
    }

    // Both ends are included, and each request is a delivery of its own whose id equals its n:
    // sendWork(3, 4) posts ids 3 and 4.
    void sendWork(int first, int last) {
        for (int n = first; n <= last; ++n) {
            transport->post(R"({"jsonrpc":"2.0","id":)" + std::to_string(n) +
                            R"(,"method":"work","params":{"n":)" + std::to_string(n) + "}}");
        }
    }

    std::vector<int> ranSoFar() {
        std::lock_guard lock(mutex);
        return ran;
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<AdmittingTransport> transport = std::make_shared<AdmittingTransport>();
    std::unique_ptr<Server> server;
    std::mutex mutex;
    std::vector<int> ran;
};

TEST_F(MCPServerAdmission, RefusedRequestsWaitUnrunAndStartInTheirOrderOnceResumed) {
    sendWork(1, 3);
    executor->runAll();
    EXPECT_TRUE(ranSoFar().empty());
    EXPECT_EQ(executor->queued(), 0u) << "a refused request holds no starter on the pool while it waits";
    // Drops what was asked while starts were shut, so the record compared below begins with the
    // resume.
    transport->clearEvents();

    transport->open();
    executor->runAll();
    EXPECT_EQ(ranSoFar(), (std::vector<int>{1, 2, 3}));
    // Each start is asked, its answer names its request's handle, and the handle is ended once the answer
    // has been sent, with the answer's size.
    const std::string answerBytes =
        std::to_string(std::string(R"({"jsonrpc":"2.0","id":1,"result":{"n":1}})").size());
    // The full order is compared: one request is asked, answered and ended before the next is
    // asked. Ids and numbers have one digit, so the three answers have the same size, 41 bytes.
    EXPECT_EQ(transport->events(),
              (std::vector<std::string>{"asked 1", "sent 1 by 1", "ended 1 " + answerBytes, "asked 2",
                                        "sent 2 by 2", "ended 2 " + answerBytes, "asked 3", "sent 3 by 3",
                                        "ended 3 " + answerBytes}));
}

TEST_F(MCPServerAdmission, AGatedRequestIsRefusedUnrunWithItsIdAndAStartedOneIsToldItsAnswer) {
    transport->gate();
    // The gate alone does not admit a lone request: an even id that passes it is still held while
    // open_ is false.
    transport->open();
    transport->post(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
        R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    // Of the batch, 1 is refused and 2 runs; of the two single requests after it, 3 is refused and
    // 4 runs.
    transport->post(R"([{"jsonrpc":"2.0","id":1,"method":"work","params":{"n":1}},)"
                    R"({"jsonrpc":"2.0","id":2,"method":"work","params":{"n":2}}])");
    sendWork(3, 4);
    executor->runAll();
    // Only the starts the gate let through ran, a batch member's too; nothing refused waits.
    std::vector<int> ran = ranSoFar();
    // Sorted because the check is about which requests ran, not in what order.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<int>{2, 4}));
    EXPECT_EQ(executor->queued(), 0u);
    const std::string answerBytes =
        std::to_string(std::string(R"({"jsonrpc":"2.0","id":2,"result":{"n":2}})").size());
    const std::vector<std::string> events = transport->events();
    // For batch member 2 the size is that of its own response object, not of the array around it.
    for (const std::string& made : {"ended 2 " + answerBytes, "ended 4 " + answerBytes}) {
        EXPECT_NE(std::find(events.begin(), events.end(), made), events.end()) << made;
    }
    // -32603 is the JSON-RPC code for an internal error, and the message is the text that start
    // returned with the refusal.
    const Value refusal = {{"code", -32603}, {"message", "Internal error: busy, not run"}};
    const std::vector<std::string> texts = transport->texts();
    // In order: the answer to initialize, the batch's array, the refusal of 3 and the result of 4.
    // A refused member keeps its place in the array.
    ASSERT_EQ(texts.size(), 4u);
    const Value batch = Value::parse(texts[1]);
    ASSERT_TRUE(batch.is_array()) << texts[1];
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0]["id"], 1);
    EXPECT_EQ(batch[0]["error"], refusal);
    EXPECT_EQ(batch[1]["result"], Value({{"n", 2}}));
    const Value single = Value::parse(texts[2]);
    EXPECT_EQ(single["id"], 3);
    EXPECT_EQ(single["error"], refusal);
    EXPECT_EQ(Value::parse(texts[3])["result"], Value({{"n", 4}}));
}

TEST_F(MCPServerAdmission, AResumeThatComesWhileARequestIsRefusedIsNotLost) {
    transport->resumeDuringNextRefusal();
    sendWork(1, 1);
    // The test does not call open: the only resume is the one made inside start, so the request
    // runs here only if that resume was kept.
    executor->runAll();
    EXPECT_EQ(ranSoFar(), std::vector<int>{1});
}

TEST_F(MCPServerAdmission, RequestsWaitingWhenTheInputEndsStillRunAndCompleteTheSession) {
    sendWork(1, 2);
    executor->runAll();
    transport->endInput();
    // A wait of 0ms only asks for the state. Two requests are still waiting, so the end of the
    // input has not completed the session.
    EXPECT_FALSE(server->waitUntilCompleted(0ms));
    transport->open();
    executor->runAll();
    EXPECT_EQ(ranSoFar(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(server->waitUntilCompleted(0ms));
}

TEST_F(MCPServerAdmission, AnAbandonedSessionDropsItsWaitingRequestsUnrunAndCompletes) {
    sendWork(1, 3);
    executor->runAll();
    server->abandon();
    // No handler is running, so there is nothing to wait for and the session is complete at once.
    // The runAll after it shows that no start was left behind.
    EXPECT_TRUE(server->waitUntilCompleted(0ms));
    executor->runAll();
    EXPECT_TRUE(ranSoFar().empty());
    for (const std::string& event : transport->events()) {
        // rfind from position 0 can match only at the front, so this asks whether the line begins
        // with "sent".
        EXPECT_EQ(event.rfind("sent", 0), std::string::npos) << "nothing is answered: " << event;
    }
}

TEST(MCPServerAnswers, EachRequestAHandlerAnsweredEndsItsHandleWithItsOwnAnswersBytesInABatchToo) {
    const auto executor = std::make_shared<ManualExecutor>();
    const auto transport = std::make_shared<AdmittingTransport>();
    Server server(ServerInfo{"Test Server", "1.0.0", std::nullopt}, ServerCapabilities{}, std::nullopt,
                  ServerConfiguration{false, executor});
    server.registerHandler("work", [](const Value& params, const RequestContext&) { return params; });
    server.start(transport);
    transport->open();
    transport->post(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
        R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    // Makes the first element far larger than the third, so a size taken from the whole array or
    // from the wrong element would show.
    const std::string pad(3000, 'p');
    transport->post(R"([{"jsonrpc":"2.0","id":1,"method":"work","params":{"n":1,"pad":")" + pad +
                    R"("}},{"jsonrpc":"2.0","id":2,"method":"ping"},)"
                    R"({"jsonrpc":"2.0","id":3,"method":"work","params":{"n":3}}])");
    transport->post(R"({"jsonrpc":"2.0","id":4,"method":"work","params":{"n":4}})");
    executor->runAll();
    // Builds the expected response text with its fields in the order the server writes them; with
    // id 3 and result {"n":3} it is 41 bytes long.
    const auto answer = [](int id, const std::string& result) {
        return std::string(R"({"jsonrpc":"2.0","id":)") + std::to_string(id) + R"(,"result":)" + result + "}";
    };
    // The batch's large element and its small one each by their own part of the array; the server's own
    // answers (initialize, ping) are not a handler's.
    std::vector<std::pair<std::string, std::size_t>> observed = transport->answers();
    // The order in which the calls end is not part of the check, so the pairs are sorted by id.
    std::sort(observed.begin(), observed.end());
    EXPECT_EQ(observed, (std::vector<std::pair<std::string, std::size_t>>{
                            {"1", answer(1, R"({"n":1,"pad":")" + pad + R"("})").size()},
                            {"3", answer(3, R"({"n":3})").size()},
                            {"4", answer(4, R"({"n":4})").size()}}));
}

} // namespace
} // namespace quorvel::mcp
