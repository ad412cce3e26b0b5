// A request whose answer must wait for its turn parks: its worker goes back to the pool and it holds no
// thread.
#include "MCP/Server/Server.h"
#include "MCP/Server/ThreadPoolExecutor.h"
#include "MCPTestSupport.h"
#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::mcp {
namespace {

/// The threads of this process now.
std::size_t processThreads() {
    std::size_t count = 0;
    // On Linux this directory has one entry per thread of the process. If it cannot be opened the
    // count stays 0.
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            // Skips "." and "..": with five threads the directory lists seven entries and five are
            // counted.
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(tasks);
    }
    return count;
}

/// Parks the first growth of every call, and keeps each parked call's wake until the test wakes it; records
/// the answers sent and the handles let go.
class ParkingTransport final : public Transport, public FlowControl {
public:
    // One handle for each request taken. It holds a plain reference to the transport, which must
    // therefore outlive every handle.
    class Call final : public CallFlow {
    public:
        Call(ParkingTransport& transport, Value id)
            : id(std::move(id))
            , transport_(transport) {}
        // Lets a test see when the server drops a handle, whether or not the call was answered.
        ~Call() override { ++transport_.gone; }
        Start start() noexcept override { return {}; }
        // The size is ignored. The first growth parks the call, and growths after that are
        // granted.
        Growth grows(std::size_t) override {
            if (woken_) {
                return {};
            }
            return {Growth::Way::parks, {}};
        }
        void park(std::function<void(std::optional<std::string>)> wake, bool keptWork) override {
            // Set on parking and not in the wake. The handler does not run again until it is
            // woken, so the next growth asked for already belongs to the woken run.
            woken_ = true;
            std::lock_guard lock(transport_.mutex);
            // The key is the id as JSON text: 7 becomes "7", while a string id keeps its quotes.
            transport_.parked.emplace(id.dump(), std::move(wake));
            transport_.kept[id.dump()] = keptWork;
        }
        void ended(std::size_t) noexcept override {}
        const Value id;

    private:
        ParkingTransport& transport_;
        bool woken_ = false;
    };

    // The transport is its own flow control, so the server asks take() for a handle per request.
    FlowControl* flowControl() noexcept override { return this; }
    void connect(std::shared_ptr<TransportSink> sink) override { sink_ = std::move(sink); }
    void send(const OutgoingMessage& message) override {
        std::lock_guard lock(mutex);
        sent.push_back(Value::parse(message.text));
    }
    void disconnect() override {
        if (auto sink = std::exchange(sink_, nullptr)) {
            sink->closed();
        }
    }
    std::unique_ptr<CallFlow> take(const Request& request, const Taking&) override {
        return std::make_unique<Call>(*this, request.id.toValue());
    }
    // Each line gets a delivery number of its own, counting from 1.
    void post(const std::string& line) { sink_->receive(line, ++deliveries_); }
    std::size_t parkedCount() {
        std::lock_guard lock(mutex);
        return parked.size();
    }
    /// Wakes the call of `id` (a JSON text), or all, with `refusal`.
    void wake(const std::string& id, std::optional<std::string> refusal = std::nullopt) {
        // The function is moved out under the lock and called after it is released. The woken call
        // may send or park again, and both take this mutex, which is not recursive. An id that is
        // not parked makes at() throw.
        std::function<void(std::optional<std::string>)> wake;
        {
            std::lock_guard lock(mutex);
            wake = std::move(parked.at(id));
            parked.erase(id);
        }
        wake(std::move(refusal));
    }
    // Compares JSON values, so 3 does not match the string "3". Messages without an id are passed
    // over.
    std::vector<Value> answersTo(const Value& id) {
        std::lock_guard lock(mutex);
        std::vector<Value> found;
        for (const Value& message : sent) {
            if (message.contains("id") && message.at("id") == id) {
                found.push_back(message);
            }
        }
        return found;
    }

    std::mutex mutex;
    std::map<std::string, std::function<void(std::optional<std::string>)>> parked;
    // Entries stay after the wake, unlike those in parked, so a test can still ask whether a call
    // kept work.
    std::map<std::string, bool> kept;
    std::vector<Value> sent;
    // Atomic because the handles count themselves here without taking the mutex.
    std::atomic<int> gone{0};

private:
    std::shared_ptr<TransportSink> sink_;
    std::uint64_t deliveries_ = 0;
};

// Runs a server on four workers over a ParkingTransport. The three handlers differ in what happens
// when the answer has to wait: "read" starts over, "make" resumes with what it kept, and "quick"
// asks for no growth and never parks.
struct MCPServerParking : ::testing::Test {
    void SetUp() override {
        server =
            std::make_unique<Server>(ServerInfo{"Test Server", "1.0.0", std::nullopt}, ServerCapabilities{},
                                     std::nullopt, ServerConfiguration{false, pool});
        // Reads its answer's growth first, as a tool that copies a record does: it runs again when woken.
        server->registerHandler("read", [this](const Value& params, const RequestContext& context) {
            // Counted before the growth, so a call that parks once and is then woken adds 2.
            ++reads;
            // On parking this throws HandlerParked, which leaves the handler with nothing kept.
            // Otherwise it yields a refusal text or an empty optional, which means go on.
            if (const auto refused = context.answerGrows()(1 << 20)) {
                throw MCPError::internalError(*refused);
            }
            return params;
        });
        // Has its effect, then keeps it when its answer parks: woken, only the rest runs.
        server->registerHandler("make", [this](const Value& params, const RequestContext& context) -> Value {
            // Raised before the call can park, so a second run of the handler would show up as 2.
            ++effects;
            try {
                (void)context.answerGrows()(1 << 20);
            } catch (HandlerParked&) {
                // Replaces the plain exception with one that carries the rest of the work. params
                // is captured by copy because the continuation runs after this invocation has
                // ended.
                throw HandlerParked{[params](const RequestContext&) { return Value{{"made", params}}; }};
            }
            return params;
        });
        server->registerHandler("quick", [](const Value& params, const RequestContext&) { return params; });
        server->start(transport);
    }
    void TearDown() override { server->stop(); }

    // call(7, "make") posts id 7, method "make" and params {"n":7}. The method name is pasted in
    // unescaped, so it must need no JSON escaping.
    void call(int id, const std::string& method) {
        transport->post(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
                        R"(","params":{"n":)" + std::to_string(id) + "}}");
    }

    std::shared_ptr<ThreadPoolExecutor> pool = std::make_shared<ThreadPoolExecutor>(4, "park-test");
    std::shared_ptr<ParkingTransport> transport = std::make_shared<ParkingTransport>();
    std::unique_ptr<Server> server;
    // Both counters are destroyed before server, being declared after it. The stop in TearDown
    // ends the handlers that use them first.
    std::atomic<int> reads{0};
    std::atomic<int> effects{0};
};

TEST_F(MCPServerParking, SixtyFourParkedCallsHoldNoThreadAndEachIsAnsweredOnceWhenWoken) {
    // Taken before the first call, so a thread started for any parked call would show as an
    // excess.
    const std::size_t before = processThreads();
    for (int id = 1; id <= 64; ++id) {
        call(id, "read");
    }
    // If a parked call kept its worker, the count would stick at 4 and never reach 64.
    ASSERT_TRUE(quorvel::testing::eventually([&] { return transport->parkedCount() == 64; }));
    // At most: a thread an earlier test in this process left to end may end meanwhile.
    EXPECT_LE(processThreads(), before) << "the pool's threads only, whatever waits";
    EXPECT_EQ(pool->threadCount(), 4u);
    // The four workers are free: another call is answered at once.
    call(100, "quick");
    ASSERT_TRUE(quorvel::testing::eventually([&] { return transport->answersTo(100).size() == 1; }));
    for (int id = 1; id <= 64; ++id) {
        EXPECT_TRUE(transport->answersTo(id).empty()) << id;
        EXPECT_FALSE(transport->kept.at(std::to_string(id))) << "it let go of what it made";
        transport->wake(std::to_string(id));
    }
    // Waits for at least one answer per id; the loop below then checks that there is exactly one
    // and that it carries its own n.
    ASSERT_TRUE(quorvel::testing::eventually([&] {
        for (int id = 1; id <= 64; ++id) {
            if (transport->answersTo(id).empty()) {
                return false;
            }
        }
        return true;
    }));
    for (int id = 1; id <= 64; ++id) {
        const auto answers = transport->answersTo(id);
        ASSERT_EQ(answers.size(), 1u) << id;
        EXPECT_EQ(answers.front().at("result"), (Value{{"n", id}}));
    }
    // 64 calls, each run once until it parked and once after its wake.
    EXPECT_EQ(reads.load(), 128) << "a read that parked runs again from its start";
    EXPECT_LE(processThreads(), before);
}

TEST_F(MCPServerParking, ACallWithEffectsFinishesWhatItKeptAndNeverRunsTwice) {
    call(7, "make");
    ASSERT_TRUE(quorvel::testing::eventually([&] { return transport->parkedCount() == 1; }));
    // True because the exception carried a continuation; for "read" the flag is false.
    EXPECT_TRUE(transport->kept.at("7"));
    transport->wake("7");
    ASSERT_TRUE(quorvel::testing::eventually([&] { return !transport->answersTo(7).empty(); }));
    // The "made" wrapper proves that the continuation gave the answer, since the handler itself
    // would have returned the bare params.
    EXPECT_EQ(transport->answersTo(7).front().at("result"), (Value{{"made", {{"n", 7}}}}));
    EXPECT_EQ(effects.load(), 1);
}

TEST_F(MCPServerParking, AParkedCallToldWhyItNeverGoesOnIsAnsweredWithThatUnderItsId) {
    call(3, "read");
    ASSERT_TRUE(quorvel::testing::eventually([&] { return transport->parkedCount() == 1; }));
    transport->wake("3", "its turn did not come");
    ASSERT_TRUE(quorvel::testing::eventually([&] { return !transport->answersTo(3).empty(); }));
    const Value answer = transport->answersTo(3).front();
    EXPECT_EQ(testing::errorCode(answer), -32603);
    EXPECT_EQ(answer.at("error").at("message"), "its turn did not come");
    // A refusal ends the call without running the handler again, so the one read is from before it
    // parked.
    EXPECT_EQ(reads.load(), 1);
}

TEST_F(MCPServerParking, ACancelledOrStoppedParkedCallLetsGoOfItsPlaceUnanswered) {
    call(5, "read");
    call(6, "read");
    ASSERT_TRUE(quorvel::testing::eventually([&] { return transport->parkedCount() == 2; }));
    transport->post(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})");
    // The cancellation alone destroys the handle of call 5; its wake has not been called and still
    // sits in parked.
    ASSERT_TRUE(quorvel::testing::eventually([&] { return transport->gone.load() == 1; }));
    server->stop();
    EXPECT_EQ(transport->gone.load(), 2) << "the stop lets go of what still waits";
    // Both wakes come after their calls are gone and the server has stopped, and must then do
    // nothing.
    transport->wake("5");
    transport->wake("6");
    EXPECT_TRUE(transport->answersTo(5).empty());
    EXPECT_TRUE(transport->answersTo(6).empty());
    // One run for each call before it parked, and none caused by the late wakes.
    EXPECT_EQ(reads.load(), 2);
}

} // namespace
} // namespace quorvel::mcp
