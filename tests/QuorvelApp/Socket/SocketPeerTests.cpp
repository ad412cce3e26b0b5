// The socket road under faulty and hostile peers: over-long lines, peers that stop reading, peers that
// leave mid-work, many idle connections, a removed socket file.
#include "QuorvelApp/Socket/SocketServer.h"

#include "MCP/Server/ThreadPoolExecutor.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/CallKind.h"
#include "QuorvelApp/Memory/MemoryReturn.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelApp/Socket/SocketServerError.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Support/AnswerMeter.h"
#include "SocketTestSupport.h"
#include "Support/PeakCount.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace quorvel {
namespace {

using namespace sockettests;
constexpr std::size_t mebibyte = SocketLimits::mebibyte;
namespace fs = std::filesystem;

std::size_t entriesIn(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

std::vector<int> oneTo(int count) {
    std::vector<int> ids(static_cast<std::size_t>(count));
    std::iota(ids.begin(), ids.end(), 1);
    return ids;
}

/// The process's threads named `name`.
std::size_t threadsNamed(const std::string& name) {
    std::size_t count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            ++count;
        }
    }
    return count;
}

/// A server whose sessions answer ping, "test/big" and "tools/call" of any tool (a result of `size` bytes,
/// counting those of 1 KB or more), "test/echo" (its params) and "test/hold" (waits until the test releases
/// it, counting the handlers that ran).
class SocketPeerTest : public ::testing::Test {
protected:
    ~SocketPeerTest() override {
        release();
        server.reset();
        host->stopAll(std::chrono::steady_clock::now() + deadline);
    }

    void SetUp() override {
        host = std::make_shared<SessionHost>(log.logger(), registry, [this](std::int64_t) {
            auto made = std::make_shared<mcp::Server>(mcp::ServerInfo{"Test Server", "1.0", std::nullopt},
                                                      mcp::ServerCapabilities{}, std::nullopt,
                                                      mcp::ServerConfiguration{.executor = workers});
            made->registerHandler("test/big", [this](const mcp::Value& params, const mcp::RequestContext&) {
                const auto size = params.at("size").get<std::size_t>();
                if (size >= 1024) {
                    ++bigAnswers;
                }
                return mcp::Value(std::string(size, 'x'));
            });
            made->registerHandler(
                "test/echo", [](const mcp::Value& params, const mcp::RequestContext&) { return params; });
            // A tool call answers as "test/big" does, whatever tool it names.
            made->registerHandler("tools/call", [this](const mcp::Value& params, const mcp::RequestContext&) {
                const auto size = params.at("size").get<std::size_t>();
                if (size >= 1024) {
                    ++bigAnswers;
                }
                return mcp::Value(std::string(size, 'x'));
            });
            // Waits until `together` calls of it have come, then makes an answer of `size` bytes, once the
            // road lets it grow so far as the application's tools do, unless `metered` is false.
            made->registerHandler(
                "test/made", [this](const mcp::Value& params, const mcp::RequestContext& context) {
                    {
                        std::unique_lock lock(holdMutex);
                        ++arrived;
                        holdChanged.notify_all();
                        holdChanged.wait_for(lock, deadline, [this] { return arrived >= together; });
                    }
                    const auto size = params.at("size").get<std::size_t>();
                    const AnswerMeter::Scope metered(params.value("metered", true) ? &context.answerGrows()
                                                                                   : nullptr);
                    AnswerMeter::grows(size);
                    const testing::PeakCount::At made(making);
                    return mcp::Value(std::string(size, 'm'));
                });
            made->registerHandler("test/hold", [this](const mcp::Value&, const mcp::RequestContext&) {
                ++held;
                std::unique_lock lock(holdMutex);
                holdChanged.wait(lock, [this] { return released; });
                return mcp::Value::object();
            });
            return made;
        });
        server = std::make_unique<SocketServer>(socketPath(), log.logger(), host);
        server->setAnswerCosts(costs);
    }

    void release() {
        {
            std::lock_guard lock(holdMutex);
            released = true;
        }
        holdChanged.notify_all();
    }

    /// A fresh session pipelines `calls` "test/hold" calls: as many run at once as the four workers hold, and
    /// once released each is answered.
    void expectPipelinedSideBySide(int calls) {
        LineClient neighbour(socketPath());
        std::string lines;
        for (int id = 1; id <= calls; ++id) {
            lines += nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "test/hold"}}.dump() + "\n";
        }
        writeAll(neighbour.fd(), lines);
        EXPECT_TRUE(eventually([&] { return held.load() == 4; })) << "calls in flight: " << held.load();
        release();
        std::vector<int> ids;
        for (int at = 0; at < calls; ++at) {
            const auto line = neighbour.readLine();
            ASSERT_TRUE(line) << log.text();
            ids.push_back(nlohmann::json::parse(*line)["id"].get<int>());
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, oneTo(calls));
    }

    /// Opens `client`'s session at the last protocol version that has batches.
    static bool initializeWithBatches(LineClient& client) {
        return client
            .request(0, "initialize",
                     {{"protocolVersion", "2025-03-26"},
                      {"capabilities", nlohmann::json::object()},
                      {"clientInfo", {{"name", "batcher"}, {"version", "1"}}}})
            .contains("result");
    }

    std::string socketPath() const { return folder.file("mcp.sock").string(); }

    /// Makes `server` anew on an event loop of the test's own, started, which the test may hold.
    std::shared_ptr<platform::EventLoop> serveOnOwnLoop() {
        auto loop = std::make_shared<platform::EventLoop>("test.socket");
        loop->start();
        server = std::make_unique<SocketServer>(socketPath(), log.logger(), host, loop);
        return loop;
    }

    /// Each client reads its one answer as it comes, all at once: the result of its "test/made" call of
    /// `size` bytes, under the id 100 and its place. Answers made in turn come one after another, however
    /// slowly: a reader gives up only once no answer has come for the deadline.
    static void expectEachMadeWhole(std::vector<std::unique_ptr<LineClient>>& clients, std::size_t size) {
        std::vector<std::optional<std::string>> lines(clients.size());
        std::atomic<std::chrono::steady_clock::rep> lastAnswer{
            std::chrono::steady_clock::now().time_since_epoch().count()};
        const auto quietFor = [&] {
            return std::chrono::steady_clock::now() -
                   std::chrono::steady_clock::time_point(
                       std::chrono::steady_clock::duration(lastAnswer.load()));
        };
        {
            std::vector<std::jthread> readers;
            for (std::size_t at = 0; at < clients.size(); ++at) {
                readers.emplace_back([&, at] {
                    while (!(lines[at] = clients[at]->readLine()) && !clients[at]->ended() &&
                           quietFor() < deadline) {
                    }
                    if (lines[at]) {
                        lastAnswer = std::chrono::steady_clock::now().time_since_epoch().count();
                    }
                });
            }
        }
        for (std::size_t at = 0; at < clients.size(); ++at) {
            ASSERT_TRUE(lines[at]) << at;
            const nlohmann::json message = nlohmann::json::parse(*lines[at]);
            EXPECT_EQ(message["id"], 100 + static_cast<int>(at));
            ASSERT_TRUE(message.contains("result")) << message.dump().substr(0, 300);
            EXPECT_EQ(message["result"].get_ref<const std::string&>().size(), size);
        }
    }

    /// `count` clients, each connected before any says a word, so that the listener finds them waiting
    /// together.
    std::vector<std::unique_ptr<LineClient>> connectAll(std::size_t count) {
        std::vector<std::unique_ptr<LineClient>> clients;
        for (std::size_t index = 0; index < count; ++index) {
            clients.push_back(std::make_unique<LineClient>(socketPath()));
            EXPECT_TRUE(clients.back()->connected()) << index;
        }
        return clients;
    }

    testing::LogCapture log;
    testing::ScratchFolder folder;
    platform::ManualMainQueue mainQueue;
    std::shared_ptr<SessionRegistry> registry = std::make_shared<SessionRegistry>(log.logger(), mainQueue);
    /// Where the sessions' handlers run: the process's pool unless a test gives its own.
    std::shared_ptr<mcp::Executor> workers;
    std::shared_ptr<SessionHost> host;
    std::unique_ptr<SocketServer> server;
    // Turns are waited for longer than a busy machine takes to make the answers before them.
    std::shared_ptr<AnswerCosts> costs = std::make_shared<AnswerCosts>(std::chrono::minutes(5));
    std::atomic<int> held{0};
    std::atomic<int> bigAnswers{0};
    // "test/made": calls come so far, how many come before any goes on, and answers being made past their
    // meter at once.
    int arrived = 0;
    int together = 0;
    testing::PeakCount making;
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool released = false;
};

TEST_F(SocketPeerTest, LinesAreFramedWhateverTheWritesBring) {
    server->start();
    LineClient client(socketPath());
    const std::string ping1 = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string ping2 = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
    const std::string ping3 = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
    // A line cut in three writes, two lines and an empty one in one write, a CR LF line.
    writeAll(client.fd(), ping1.substr(0, 5));
    writeAll(client.fd(), ping1.substr(5, 10));
    writeAll(client.fd(), ping1.substr(15) + "\n\n" + ping2 + "\n");
    writeAll(client.fd(), ping3 + "\r\n");
    std::vector<int> ids;
    for (int index = 0; index < 3; ++index) {
        const auto line = client.readLine();
        ASSERT_TRUE(line);
        ids.push_back(nlohmann::json::parse(*line)["id"].get<int>());
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
}

TEST_F(SocketPeerTest, ALineOverTheLimitIsAnsweredOnceAndClosesOnlyItsConnection) {
    server->setLimits(SocketServer::Limits{.lines = {1024, 64 * mebibyte, 0}});
    server->start();
    LineClient other(socketPath());
    LineClient client(socketPath());
    // Exactly at the limit is still a message (a parse error here); one byte more is not.
    client.sendLine(std::string(1024, 'a'));
    const auto parseError = nlohmann::json::parse(client.readLine().value());
    EXPECT_EQ(parseError["error"]["code"], -32700);

    writeAll(client.fd(), std::string(1025, 'b'));
    const auto line = client.readLine();
    ASSERT_TRUE(line) << log.text();
    const auto answer = nlohmann::json::parse(*line);
    EXPECT_EQ(answer["error"]["code"], -32600);
    EXPECT_TRUE(answer["id"].is_null());
    EXPECT_FALSE(client.readLine()) << "the connection is closed after the one error";
    EXPECT_NE(log.text().find("message too long"), std::string::npos) << log.text();

    EXPECT_EQ(other.request(7, "ping")["result"], nlohmann::json::object());
}

/// Calls of "test/echo" from `client`, which take their turns on the pool with every other session's calls.
void echoRoundTrips(LineClient& client, int count) {
    for (int id = 1; id <= count; ++id) {
        ASSERT_EQ(client.request(id, "test/echo", {{"n", id}})["result"]["n"], id);
    }
}

/// Calls of a real tool with small answers from `client`, which take their turns on the pool with every other
/// session's calls.
void smallToolCalls(LineClient& client, int count) {
    for (int id = 1; id <= count; ++id) {
        ASSERT_EQ(client.request(id, "tools/call", {{"name", "calendar_today"}, {"size", 8}})["result"],
                  std::string(8, 'x'));
    }
}

/// Calls of one real tool, so that only their own answers teach their kind what it costs (the test's other
/// methods are all one kind).
std::string bigRequests(int first, int last, std::size_t size) {
    std::string lines;
    for (int id = first; id <= last; ++id) {
        lines += nlohmann::json{{"jsonrpc", "2.0"},
                                {"id", id},
                                {"method", "tools/call"},
                                {"params", {{"name", "notes_read"}, {"size", size}}}}
                     .dump() +
                 "\n";
    }
    return lines;
}

/// One call of the tool `bigRequests` calls.
nlohmann::json bigCall(std::size_t size) {
    return {{"name", "notes_read"}, {"size", size}};
}

/// Reads `count` answers and returns their ids in arrival order; stops early when the connection ends.
std::vector<int> answerIds(LineClient& client, int count, std::size_t resultSize) {
    std::vector<int> ids;
    for (int index = 0; index < count; ++index) {
        const auto line = client.readLine();
        if (!line) {
            break;
        }
        const auto answer = nlohmann::json::parse(*line);
        EXPECT_EQ(answer["result"].get_ref<const std::string&>().size(), resultSize);
        ids.push_back(answer["id"].get<int>());
    }
    return ids;
}

TEST_F(SocketPeerTest, APeerThatReadsLateStallsNobodyAndThenGetsEveryAnswer) {
    server->setLimits(SocketServer::Limits{.answers = {mebibyte, 256 * mebibyte, 0}, .calls = {8, 1024, 0}});
    server->start();
    LineClient late(socketPath());
    LineClient other(socketPath());
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 2; }));
    // 64 answers of 256 KB: far more than the socket buffers and the queue's bound hold.
    writeAll(late.fd(), bigRequests(1, 64, 256 * 1024));
    for (int id = 1; id <= 20; ++id) {
        ASSERT_EQ(other.request(id, "test/big", {{"size", 10}})["result"], std::string(10, 'x'));
    }
    std::vector<int> ids = answerIds(late, 64, 256 * 1024);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, oneTo(64)) << log.text();
    EXPECT_EQ(registry->sessions().size(), 2u);
    EXPECT_EQ(log.count("session closed"), 0u) << log.text();
}

TEST_F(SocketPeerTest, APipeliningPeerThatReadsGetsEveryOneOfAThousandAnswers) {
    server->setLimits(SocketServer::Limits{.answers = {256 * 1024, 256 * mebibyte, 0}});
    server->start();
    LineClient client(socketPath());
    // The peer writes while it reads, as a client that pipelines its calls does.
    std::thread writer([&] { writeAll(client.fd(), bigRequests(1, 1000, 28 * 1024)); });
    std::vector<int> ids = answerIds(client, 1000, 28 * 1024);
    writer.join();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, oneTo(1000)) << log.text();
}

TEST_F(SocketPeerTest, AnAnswerLargerThanTheQueuesBoundIsDeliveredWhole) {
    server->setLimits(SocketServer::Limits{.answers = {mebibyte, 256 * mebibyte, 0}});
    server->start();
    LineClient client(socketPath());
    const auto answer = client.request(1, "test/big", {{"size", 5 * 1024 * 1024}});
    EXPECT_EQ(answer["result"].get_ref<const std::string&>().size(), 5u * 1024 * 1024) << log.text();
    EXPECT_EQ(client.request(2, "ping")["result"], nlohmann::json::object());
}

TEST_F(SocketPeerTest, ABatchKeepsNoMoreAnswersThanItsPeerMayHoldAndAnswersTheRestWithAnError) {
    constexpr std::size_t bound = 1024 * 1024;
    constexpr std::size_t answerSize = 256 * 1024;
    server->setLimits(SocketServer::Limits{.answers = {bound, 256 * mebibyte, 0}});
    server->start();
    LineClient client(socketPath());
    // Batches exist up to this version of the protocol.
    ASSERT_TRUE(initializeWithBatches(client));
    std::string batch = "[";
    for (int id = 1; id <= 8; ++id) {
        batch += (id > 1 ? "," : "") + nlohmann::json{{"jsonrpc", "2.0"},
                                                      {"id", id},
                                                      {"method", "test/big"},
                                                      {"params", {{"size", answerSize}}}}
                                           .dump();
    }
    client.sendLine(batch + "]");
    const auto line = client.readLine();
    ASSERT_TRUE(line) << log.text();
    const auto answers = nlohmann::json::parse(*line);
    ASSERT_EQ(answers.size(), 8u);
    std::size_t kept = 0;
    for (const auto& answer : answers) {
        if (answer.contains("result")) {
            ++kept;
        } else {
            EXPECT_EQ(answer["error"]["code"], -32603);
        }
    }
    EXPECT_GE(kept, 1u);
    EXPECT_LE(kept, bound / answerSize);
    EXPECT_TRUE(eventually([&] { return server->load().answerCost == 0; }));
    EXPECT_EQ(client.request(9, "ping")["result"], nlohmann::json::object());
}

TEST_F(SocketPeerTest, ASessionWithTooManyUnansweredRequestsTakesNoMoreUntilOneIsAnswered) {
    server->setLimits(SocketServer::Limits{.calls = {2, 1024, 0}});
    server->start();
    LineClient client(socketPath());
    LineClient other(socketPath());
    std::string calls;
    for (int id = 1; id <= 3; ++id) {
        calls += nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "test/hold"}}.dump() + "\n";
    }
    writeAll(client.fd(), calls);
    ASSERT_TRUE(eventually([&] { return held.load() == 2; }));
    // Round trips through the same loop: the third call was read with the first two, and is still held.
    for (int id = 1; id <= 3; ++id) {
        ASSERT_EQ(other.request(id, "ping")["result"], nlohmann::json::object());
    }
    EXPECT_EQ(held.load(), 2);
    release();
    std::vector<int> ids;
    for (int index = 0; index < 3; ++index) {
        const auto line = client.readLine();
        ASSERT_TRUE(line) << log.text();
        ids.push_back(nlohmann::json::parse(*line)["id"].get<int>());
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, oneTo(3));
    EXPECT_EQ(held.load(), 3);
}

std::string holdCalls(int count) {
    std::string calls;
    for (int id = 1; id <= count; ++id) {
        calls += nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "test/hold"}}.dump() + "\n";
    }
    return calls;
}

/// Reads `count` answers and returns their ids sorted.
std::vector<int> sortedAnswerIds(LineClient& client, int count) {
    std::vector<int> ids;
    for (int index = 0; index < count; ++index) {
        const auto line = client.readLine();
        if (!line) {
            break;
        }
        ids.push_back(nlohmann::json::parse(*line)["id"].get<int>());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST_F(SocketPeerTest, PastTheProcessBoundOnCallsOnlyTheSessionsHoldingTheirShareWait) {
    // Three connections share four calls in flight: one each, and whoever holds less may still go on.
    server->setLimits(SocketServer::Limits{.calls = {256, 4, 0}});
    server->start();
    LineClient first(socketPath());
    LineClient second(socketPath());
    LineClient fresh(socketPath());
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 3; }));
    writeAll(first.fd(), holdCalls(5));
    ASSERT_TRUE(eventually([&] { return held.load() == 4; }));
    writeAll(second.fd(), holdCalls(2));
    ASSERT_TRUE(eventually([&] { return held.load() == 5; }));
    // A client holding nothing is served while the others wait.
    EXPECT_EQ(fresh.request(1, "test/big", {{"size", 10}})["result"], std::string(10, 'x')) << log.text();
    for (int id = 2; id <= 4; ++id) {
        ASSERT_EQ(fresh.request(id, "ping")["result"], nlohmann::json::object());
    }
    EXPECT_EQ(held.load(), 5) << "the first's fifth call and the second's second wait unread";
    EXPECT_EQ(server->load().unsettledRequests, 5u);
    release();
    EXPECT_EQ(sortedAnswerIds(first, 5), oneTo(5)) << log.text();
    EXPECT_EQ(sortedAnswerIds(second, 2), oneTo(2)) << log.text();
    EXPECT_EQ(held.load(), 7);
    EXPECT_TRUE(eventually([&] { return server->load().unsettledRequests == 0; }));
}

/// A peer that pipelines pings on a thread of its own and reads nothing until told.
class PipeliningPeer {
public:
    PipeliningPeer(const std::string& path, int count)
        : client(path)
        , count_(count)
        , writer_([this] {
            std::string lines;
            for (int id = 1; id <= count_; ++id) {
                lines += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})" + "\n";
            }
            try {
                writeAll(client.fd(), lines);
            } catch (const std::exception&) {
                // The test ended the connection first.
            }
        }) {}
    /// Leaves: both directions shut, which also ends a write that waits.
    ~PipeliningPeer() {
        ::shutdown(client.fd(), SHUT_RDWR);
        if (writer_.joinable()) {
            writer_.join();
        }
    }
    PipeliningPeer(const PipeliningPeer&) = delete;
    PipeliningPeer& operator=(const PipeliningPeer&) = delete;

    /// Reads every answer; their ids in arrival order.
    std::vector<int> readAll() {
        std::vector<int> ids;
        for (int index = 0; index < count_; ++index) {
            const auto line = client.readLine();
            if (!line) {
                break;
            }
            ids.push_back(nlohmann::json::parse(*line)["id"].get<int>());
        }
        writer_.join();
        return ids;
    }

    LineClient client;

private:
    int count_;
    std::thread writer_;
};

constexpr int pipelinedPings = 20'000;

TEST_F(SocketPeerTest, TheBytesOfUnansweredRequestsAreBoundedForASessionAndForTheProcess) {
    constexpr std::size_t bound = 64 * 1024;
    struct Case {
        const char* name;
        SocketServer::Limits limits;
    };
    for (const Case& c : {Case{"session", SocketServer::Limits{.incoming = {bound, 64 * mebibyte, 0}}},
                          Case{"process", SocketServer::Limits{.incoming = {16 * mebibyte, bound, 0}}}}) {
        SCOPED_TRACE(c.name);
        held = 0;
        server = std::make_unique<SocketServer>(socketPath(), log.logger(), host);
        server->setLimits(c.limits);
        server->start();
        LineClient client(socketPath());
        LineClient fresh(socketPath());
        ASSERT_TRUE(eventually([&] { return server->connectionCount() == 2; }));
        // Eight calls that wait until released, each of about 16 KB.
        std::string calls;
        for (int id = 1; id <= 8; ++id) {
            calls += nlohmann::json{{"jsonrpc", "2.0"},
                                    {"id", id},
                                    {"method", "test/hold"},
                                    {"params", {{"pad", std::string(16 * 1024, 'p')}}}}
                         .dump() +
                     "\n";
        }
        writeAll(client.fd(), calls);
        ASSERT_TRUE(eventually([&] { return held.load() == 4; })) << log.text();
        echoRoundTrips(fresh, 3);
        EXPECT_EQ(held.load(), 4) << "the rest wait unread";
        EXPECT_LE(server->load().unsettledBytes, bound + 17 * 1024);
        release();
        EXPECT_EQ(sortedAnswerIds(client, 8), oneTo(8)) << log.text();
        server->stop();
        std::lock_guard lock(holdMutex);
        released = false;
    }
}

TEST_F(SocketPeerTest, PastTheProcessBoundOnQueuedAnswersThePeerHoldingThemWaitsAndGetsThemAllInOrder) {
    constexpr std::size_t bound = 64 * 1024;
    server->setLimits(SocketServer::Limits{.answers = {16 * mebibyte, bound, 0}});
    server->start();
    LineClient fresh(socketPath());
    PipeliningPeer peer(socketPath(), pipelinedPings);
    ASSERT_TRUE(eventually([&] { return server->load().answerCost >= bound; })) << log.text();
    for (int id = 1; id <= 3; ++id) {
        ASSERT_EQ(fresh.request(id, "ping")["result"], nlohmann::json::object());
    }
    // Checked line by line: it stops within one answer of the bound.
    EXPECT_LT(server->load().answerCost, bound + 256);
    EXPECT_EQ(peer.readAll(), oneTo(pipelinedPings)) << log.text();
    EXPECT_TRUE(eventually([&] { return server->load().queuedAnswers == 0; }));
}

TEST_F(SocketPeerTest, CallsOfASessionWhoseAnswersWaitUnreadDoNotStart) {
    constexpr std::size_t bound = 1024 * 1024;
    constexpr std::size_t answerSize = 256 * 1024;
    server->setLimits(SocketServer::Limits{.answers = {bound, 256 * mebibyte, 0}});
    server->start();
    LineClient late(socketPath());
    LineClient other(socketPath());
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 2; }));
    // One answer of the kind seen, so that its calls are counted by what they will cost.
    ASSERT_EQ(
        other.request(1, "tools/call", bigCall(answerSize))["result"].get_ref<const std::string&>().size(),
        answerSize);
    // 64 calls read at once: without a bound on their start, all 64 answers would be made and queued.
    writeAll(late.fd(), bigRequests(1, 64, answerSize));
    ASSERT_TRUE(eventually([&] { return server->load().answerCost >= bound / 2; })) << log.text();
    echoRoundTrips(other, 20);
    // What the socket buffers took, the queue's bound, and one answer more.
    EXPECT_LE(bigAnswers.load(), 1 + static_cast<int>(bound / answerSize) + 3);
    EXPECT_LE(server->load().answerCost, bound + answerSize + 4 * SocketServer::queuedEntryCost);
    std::vector<int> ids = answerIds(late, 64, answerSize);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, oneTo(64)) << log.text();
    EXPECT_EQ(bigAnswers.load(), 1 + 64);
}

TEST_F(SocketPeerTest, CallsOfMadeUpToolsTeachNothingAndARealToolIsStillCountedByWhatItCosts) {
    constexpr std::size_t bound = 1024 * 1024;
    constexpr std::size_t answerSize = 256 * 1024;
    server->setLimits(SocketServer::Limits{.answers = {bound, 256 * mebibyte, 0}});
    server->start();
    LineClient teacher(socketPath());
    LineClient late(socketPath());
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 2; }));
    const auto call = [](const std::string& tool, std::size_t size) {
        return nlohmann::json{{"name", tool}, {"size", size}};
    };
    // More made-up tool names than any table of kinds could keep: they are one kind, and fill nothing.
    for (int id = 1; id <= 600; ++id) {
        ASSERT_TRUE(
            teacher.request(id, "tools/call", call("made_up_" + std::to_string(id), 10)).contains("result"));
    }
    // A real tool's large answer, read whole, teaches its kind what it costs.
    ASSERT_EQ(teacher.request(601, "tools/call", call("notes_read", answerSize))["result"]
                  .get_ref<const std::string&>()
                  .size(),
              answerSize);
    // 64 of them read at once and left unread: counted by what they will cost, they do not all start.
    std::string calls;
    for (int id = 1; id <= 64; ++id) {
        calls += nlohmann::json{{"jsonrpc", "2.0"},
                                {"id", id},
                                {"method", "tools/call"},
                                {"params", call("notes_read", answerSize)}}
                     .dump() +
                 "\n";
    }
    writeAll(late.fd(), calls);
    ASSERT_TRUE(eventually([&] { return server->load().answerCost >= bound / 2; })) << log.text();
    echoRoundTrips(teacher, 5);
    EXPECT_LE(bigAnswers.load(), 1 + static_cast<int>(bound / answerSize) + 3);
    std::vector<int> ids = answerIds(late, 64, answerSize);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, oneTo(64)) << log.text();
}

TEST_F(SocketPeerTest, PastTheProcessBoundOnAnswersOnlyTheSessionsHoldingTheirShareStartCalls) {
    constexpr std::size_t bound = 1024 * 1024;
    constexpr std::size_t answerSize = 128 * 1024;
    server->setLimits(SocketServer::Limits{.answers = {16 * mebibyte, bound, 0}});
    server->start();
    LineClient first(socketPath());
    LineClient second(socketPath());
    LineClient fresh(socketPath());
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 3; }));
    ASSERT_EQ(
        fresh.request(1, "tools/call", bigCall(answerSize))["result"].get_ref<const std::string&>().size(),
        answerSize);
    writeAll(first.fd(), bigRequests(1, 48, answerSize));
    writeAll(second.fd(), bigRequests(1, 48, answerSize));
    ASSERT_TRUE(eventually([&] { return server->load().answerCost >= bound / 2; })) << log.text();
    // A client holding nothing is served while the others wait.
    echoRoundTrips(fresh, 20);
    // Past the bound by at most one expected answer a session.
    EXPECT_LE(server->load().answerCost, bound + 3 * (answerSize + SocketServer::queuedEntryCost));
    EXPECT_LT(bigAnswers.load(), 1 + 96);
    for (LineClient* client : {&first, &second}) {
        std::vector<int> ids = answerIds(*client, 48, answerSize);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, oneTo(48)) << log.text();
    }
    EXPECT_TRUE(eventually([&] { return server->load().answerCost == 0; }));
}

TEST_F(SocketPeerTest, UnfinishedLinesPastTheProcessBoundAreLeftUnreadWhileOthersAreServed) {
    constexpr std::size_t bound = 256 * 1024;
    constexpr std::size_t lineBytes = 64 * 1024;
    server->setLimits(SocketServer::Limits{.lines = {lineBytes, bound, 0}});
    server->start();
    std::vector<std::unique_ptr<LineClient>> holders;
    for (int index = 0; index < 16; ++index) {
        holders.push_back(std::make_unique<LineClient>(socketPath()));
    }
    LineClient fresh(socketPath());
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 17; }));
    // Each begins a ping whose line it does not finish.
    const std::string start = R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"pad":")";
    const std::string pad(lineBytes - start.size() - 16, 'p');
    for (const auto& holder : holders) {
        writeAll(holder->fd(), start + pad);
    }
    ASSERT_TRUE(eventually([&] { return server->load().partialBytes >= bound; })) << log.text();
    echoRoundTrips(fresh, 20);
    // Past the bound each connection reads at most its share of it.
    EXPECT_LE(server->load().partialBytes, 2 * bound + 64 * 1024);
    // Those that leave make room for the others' lines.
    holders.resize(1);
    writeAll(holders.front()->fd(), "\"}}\n");
    const auto answer = holders.front()->readLine();
    ASSERT_TRUE(answer) << log.text();
    EXPECT_EQ(nlohmann::json::parse(*answer)["id"], 7);
    EXPECT_TRUE(eventually([&] { return server->load().partialBytes == 0; }));
}

TEST_F(SocketPeerTest, ALineUnfinishedForTheStallTimePastTheProcessBoundClosesItsConnection) {
    constexpr std::size_t bound = 64 * 1024;
    server->setLimits(
        SocketServer::Limits{.lines = {64 * 1024, bound, 0}, .stallTimeout = std::chrono::milliseconds(100)});
    server->start();
    std::vector<std::unique_ptr<LineClient>> holders;
    for (int index = 0; index < 4; ++index) {
        holders.push_back(std::make_unique<LineClient>(socketPath()));
        writeAll(holders.back()->fd(), std::string(60 * 1024, '{'));
    }
    ASSERT_TRUE(eventually([&] { return log.count("line stayed unfinished too long") > 0; })) << log.text();
    ASSERT_TRUE(eventually([&] { return server->load().partialBytes < bound; })) << log.text();
    LineClient fresh(socketPath());
    echoRoundTrips(fresh, 3);
}

TEST_F(SocketPeerTest, AQueuedAnswerCostsItsEntryBesidesItsBytes) {
    // Tiny answers: counted by their bytes alone, several times as many would be queued.
    constexpr std::size_t bound = 32 * 1024;
    server->setLimits(SocketServer::Limits{.answers = {bound, 256 * mebibyte, 0}});
    server->start();
    LineClient fresh(socketPath());
    PipeliningPeer peer(socketPath(), pipelinedPings);
    ASSERT_TRUE(eventually([&] { return server->load().answerCost > bound; })) << log.text();
    for (int id = 1; id <= 3; ++id) {
        ASSERT_EQ(fresh.request(id, "ping")["result"], nlohmann::json::object());
    }
    EXPECT_LE(server->load().queuedAnswers * SocketServer::queuedEntryCost,
              bound + SocketServer::queuedEntryCost);
    EXPECT_EQ(peer.readAll(), oneTo(pipelinedPings)) << log.text();
}

// A call's answer, queued for a peer that reads nothing, takes its cost over from what the call took as it
// started: the process never counts the two together, not even between its queueing and the call's end.
TEST_F(SocketPeerTest, AQueuedAnswerIsNeverCountedBesideWhatItsCallTook) {
    constexpr std::size_t answer = 4 * mebibyte;
    server->setLimits(SocketServer::Limits{.stallTimeout = std::chrono::hours(1)});
    server->start();
    costs->learn(CallKind::of("tools/call", bigCall(answer)), answer);
    LineClient silent(socketPath());
    writeAll(silent.fd(), bigRequests(1, 1, answer));
    ASSERT_TRUE(eventually([&] {
        const SocketServer::Load load = server->load();
        return load.queuedAnswers == 1 && load.unsettledRequests == 0;
    })) << log.text();
    ASSERT_GT(server->load().answerCost, mebibyte) << "most of the answer waits in the queue";
    // What the call took: its kind's answer, its newline and its queue entry.
    EXPECT_LE(server->peakAnswerCost(), answer + 1 + SocketServer::queuedEntryCost);
}

TEST_F(SocketPeerTest, MemoryIsGivenBackAfterAnyBurstOfAnswers) {
    struct Case {
        const char* name;
        int pings;
        bool read;
        bool closed;
    };
    for (const Case& c : {Case{"a large queue left unread, closed", pipelinedPings, false, true},
                          Case{"one answer read, closed", 1, true, true},
                          Case{"many answers read, left open", 1000, true, false}}) {
        SCOPED_TRACE(c.name);
        const auto memory = std::make_shared<MemoryReturn>();
        server = std::make_unique<SocketServer>(socketPath(), log.logger(), host);
        server->setMemoryReturn(memory);
        server->start();
        {
            PipeliningPeer peer(socketPath(), c.pings);
            if (c.read) {
                ASSERT_EQ(peer.readAll(), oneTo(c.pings));
            } else {
                ASSERT_TRUE(eventually([&] { return server->load().answerCost > 16 * 1024; }));
            }
            if (!c.closed) {
                EXPECT_TRUE(eventually([&] { return memory->trims() >= 1; }));
                EXPECT_EQ(server->connectionCount(), 1u);
            }
        }
        ASSERT_TRUE(eventually([&] { return server->connectionCount() == 0; })) << log.text();
        EXPECT_EQ(server->load().queuedAnswers, 0u);
        server->stop();
        if (c.closed) {
            EXPECT_TRUE(eventually([&] { return memory->trims() >= 1; }));
        }
    }
}

TEST_F(SocketPeerTest, APeerThatTakesNothingForTheStallTimeIsClosedAndLogged) {
    server->setLimits(SocketServer::Limits{.answers = {mebibyte, 256 * mebibyte, 0},
                                           .stallTimeout = std::chrono::milliseconds(100)});
    server->start();
    LineClient stalled(socketPath());
    LineClient other(socketPath());
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 2; }));
    writeAll(stalled.fd(), bigRequests(1, 64, 256 * 1024));
    ASSERT_TRUE(eventually([&] { return log.count("took no answer for too long") == 1; })) << log.text();
    ASSERT_TRUE(eventually([&] { return registry->sessions().size() == 1; }));
    EXPECT_EQ(other.request(99, "ping")["result"], nlohmann::json::object());
}

TEST_F(SocketPeerTest, WorkOfAPeerThatIsGoneIsDroppedNotRun) {
    // Four workers, each held by one of the calls: the rest wait in the queue.
    constexpr int running = 4;
    workers = std::make_shared<mcp::ThreadPoolExecutor>(running, "peer-test");
    server->start();
    {
        LineClient leaving(socketPath());
        std::string burst;
        for (int id = 1; id <= 50; ++id) {
            burst += nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "test/hold"}}.dump() + "\n";
        }
        writeAll(leaving.fd(), burst);
        ASSERT_TRUE(eventually([&] { return held.load() == running; }));
    }
    // The peer closed both ways: its connection goes, and its queued calls never run.
    ASSERT_TRUE(eventually([&] { return server->connectionCount() == 0; }));
    release();
    ASSERT_TRUE(eventually([&] { return registry->sessions().empty(); }));
    EXPECT_EQ(held.load(), running);
    LineClient next(socketPath());
    EXPECT_EQ(next.request(1, "ping")["result"], nlohmann::json::object());
}

/// Holds `loop`'s one thread in a handler until `release`, or the end of its scope, so that connections made
/// meanwhile wait in the kernel's queue.
class LoopHold {
public:
    explicit LoopHold(platform::EventLoop& loop) {
        std::promise<void> entered;
        std::future<void> started = entered.get_future();
        boost::asio::post(loop.context(), [&entered, opened = gate_.get_future().share()] {
            entered.set_value();
            opened.wait();
        });
        started.wait();
    }
    ~LoopHold() { release(); }
    LoopHold(const LoopHold&) = delete;
    LoopHold& operator=(const LoopHold&) = delete;

    void release() {
        if (!released_) {
            released_ = true;
            gate_.set_value();
        }
    }

private:
    std::promise<void> gate_;
    bool released_ = false;
};

/// Whether `fd` is still open from the server's side now: nothing to read and no end seen.
bool stillOpenForCap(int fd) {
    pollfd event{fd, POLLIN, 0};
    return ::poll(&event, 1, 0) == 0;
}

/// Whether `client` is told why in one error line answering no request that holds `words`, then sees its
/// connection end.
bool toldThenEnded(LineClient& client, std::string_view words) {
    const std::optional<std::string> line = client.readLine();
    if (!line) {
        return false;
    }
    const nlohmann::json message = nlohmann::json::parse(*line, nullptr, false);
    if (!message.is_object() || !message.contains("id") || !message["id"].is_null() ||
        !message["error"]["message"].is_string()) {
        return false;
    }
    return message["error"]["message"].get<std::string>().find(words) != std::string::npos &&
           seesEndWithoutData(client.fd());
}

TEST_F(SocketPeerTest, AtTheCapEveryConnectionThatNeverInitializedMakesRoomOldestFirstWhateverItsAge) {
    constexpr std::size_t cap = 258;
    // Which of the connections that fill the cap, in the order they came, never say a word; the others
    // initialize. Around 256 of them come first in some, so a silent one is among the youngest.
    const std::vector<std::vector<std::size_t>> cases{{255}, {256}, {257}, {0, 130, 257}, {}};
    for (const std::vector<std::size_t>& silent : cases) {
        server = std::make_unique<SocketServer>(socketPath(), log.logger(), host);
        server->setLimits(SocketServer::Limits{.places = {cap, cap, 0}});
        // However young: the grace of one that has just arrived is another test's.
        server->setHeadGrace(std::chrono::milliseconds(0));
        server->start();
        std::vector<std::unique_ptr<LineClient>> clients;
        for (std::size_t index = 0; index < cap; ++index) {
            clients.push_back(std::make_unique<LineClient>(socketPath()));
            ASSERT_TRUE(clients.back()->connected()) << index;
            if (std::ranges::find(silent, index) == silent.end()) {
                ASSERT_TRUE(clients.back()->initialize(1, "holder", "1").contains("result")) << index;
            }
        }
        ASSERT_TRUE(eventually([&] { return server->connectionCount() == cap; }));
        // Each fresh client is served in the place of the oldest silent connection left, however young.
        std::vector<std::unique_ptr<LineClient>> fresh;
        for (std::size_t at = 0; at < silent.size(); ++at) {
            fresh.push_back(std::make_unique<LineClient>(socketPath()));
            EXPECT_TRUE(fresh.back()->initialize(1, "fresh", "1").contains("result")) << silent[at] << "\n"
                                                                                      << log.text();
            EXPECT_TRUE(toldThenEnded(*clients[silent[at]],
                                      "closed this connection to make room for a new one: every connection "
                                      "place was taken, and this one had not initialized"))
                << silent[at];
            for (std::size_t younger = at + 1; younger < silent.size(); ++younger) {
                EXPECT_TRUE(stillOpenForCap(clients[silent[younger]]->fd())) << silent[younger];
            }
        }
        // With every place held by a session that initialized, a new connection is refused, none closed.
        LineClient refused(socketPath());
        EXPECT_TRUE(toldThenEnded(refused,
                                  "could not take this connection: every connection place is held by "
                                  "a session in use"))
            << silent.size();
        EXPECT_EQ(server->connectionCount(), cap);
        for (std::size_t index = 0; index < cap; ++index) {
            if (std::ranges::find(silent, index) == silent.end()) {
                ASSERT_EQ(clients[index]->request(2, "ping")["result"], nlohmann::json::object()) << index;
            }
        }
        EXPECT_NE(log.text().find("socket connection refused"), std::string::npos);
        server->stop();
    }
}

TEST_F(SocketPeerTest, AtTheCapAConnectionThatJustArrivedIsNotTheFirstToGoForALaterOne) {
    constexpr std::size_t cap = 3;
    for (const bool passes : {false, true}) {
        SCOPED_TRACE(passes ? "its grace passes" : "it leaves within its grace");
        server = std::make_unique<SocketServer>(socketPath(), log.logger(), host);
        server->setLimits(SocketServer::Limits{.places = {cap, cap, 0}});
        server->setHeadGrace(passes ? std::chrono::milliseconds(100) : std::chrono::hours(1));
        server->start();
        std::vector<std::unique_ptr<LineClient>> holders;
        for (std::size_t at = 0; at + 1 < cap; ++at) {
            holders.push_back(std::make_unique<LineClient>(socketPath()));
            ASSERT_TRUE(holders.back()->initialize(1, "holder", "1").contains("result"));
        }
        // One that has said nothing yet, such as a bridge whose assistant has not spoken, takes the last
        // place.
        LineClient arrived(socketPath());
        ASSERT_TRUE(eventually([&] { return server->connectionCount() == cap; }));
        const std::size_t looks = server->roomLooks();
        LineClient later(socketPath());
        later.sendLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
        if (!passes) {
            // The later one waits in the kernel's queue while the one that arrived keeps its place.
            ASSERT_TRUE(eventually([&] { return server->roomLooks() > looks; }));
            EXPECT_TRUE(stillOpenForCap(arrived.fd()));
            EXPECT_TRUE(stillOpenForCap(later.fd()));
            // It leaves by itself: the later one is served in its place at once.
            arrived.close();
        }
        const std::optional<std::string> answer = later.readLine();
        ASSERT_TRUE(answer) << log.text();
        EXPECT_EQ(nlohmann::json::parse(*answer)["result"], nlohmann::json::object());
        if (passes) {
            // Once past its grace, the one that said nothing made room, told why in the bridge's words.
            EXPECT_TRUE(toldThenEnded(arrived, BridgeProtocol::closedForRoomWords));
        }
        EXPECT_EQ(server->connectionCount(), cap);
        server->stop();
    }
}

TEST_F(SocketPeerTest,
       AtACapChurnedBySilentReopenersANewcomerThatSpeaksIsServedWithinAGraceNotBehindThemAll) {
    // Four places, each kept from going for a third of a second after it arrives: room grows free for about
    // twelve newcomers a second, and four hundred silent ones wait in the kernel's queue, each opened again
    // as soon as it is ended. Were each to wait its turn for a place, the one that speaks behind them would
    // wait half a minute.
    constexpr std::size_t cap = 4;
    constexpr std::size_t silent = 400;
    server->setLimits(SocketServer::Limits{.places = {cap, cap, 0}});
    server->setHeadGrace(std::chrono::milliseconds(300));
    server->start();
    const SilentReopeners reopeners(socketPath(), silent, std::string(BridgeProtocol::turnedAwayWords));
    ASSERT_TRUE(eventually([&] { return reopeners.ended() >= 3 * cap; })) << log.text();

    // It writes as soon as it is connected; taken before its words came, it may be turned away as the silent
    // ones are, and connects again, as the bridge does.
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<LineClient> speaker;
    nlohmann::json answer;
    while (answer.is_null() && std::chrono::steady_clock::now() < started + std::chrono::seconds(10)) {
        speaker = std::make_unique<LineClient>(socketPath());
        const nlohmann::json first = speaker->initialize(1, "speaker", "1");
        if (first.is_object()) {
            answer = first;
        }
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(answer.contains("result")) << answer.dump() << log.text();
    EXPECT_EQ(answer["result"]["serverInfo"]["name"], "Test Server");
    EXPECT_LT(took, 10.0) << "served only after the silent ones before it";
    // The silent ones that found every place taken, with others behind them, were told why.
    EXPECT_GT(reopeners.told(), 0u);
    EXPECT_LE(server->connectionCount(), cap);
    EXPECT_EQ(speaker->request(2, "ping")["result"], nlohmann::json::object());
}

TEST_F(SocketPeerTest, AtTheCapSilentNewcomersWithOthersBehindTakeNoPlaceAndOneThatSpeaksTakesTheOldest) {
    // The loop is held while the newcomers queue, so each but the last finds others behind it.
    constexpr std::size_t cap = 3;
    constexpr std::size_t newcomers = 8;
    const std::shared_ptr<platform::EventLoop> loop = serveOnOwnLoop();
    server->setLimits(SocketServer::Limits{.places = {cap, cap, 0}});
    // Every holder past its grace at once: what decides is the newcomers, not the holders' age.
    server->setHeadGrace(std::chrono::milliseconds(0));
    server->start();
    std::vector<std::unique_ptr<LineClient>> holders;
    for (std::size_t at = 0; at < cap; ++at) {
        holders.push_back(std::make_unique<LineClient>(socketPath()));
    }
    ASSERT_TRUE(eventually([&] { return server->connectionCount() == cap; }));

    LoopHold held(*loop);
    std::vector<std::unique_ptr<LineClient>> silent;
    for (std::size_t at = 0; at < newcomers; ++at) {
        silent.push_back(std::make_unique<LineClient>(socketPath()));
        ASSERT_TRUE(silent.back()->connected()) << at;
    }
    LineClient speaker(socketPath());
    speaker.sendLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    held.release();

    // Each silent one had another behind it: it is turned away, in the bridge's words, and closes no holder.
    for (std::size_t at = 0; at < newcomers; ++at) {
        EXPECT_TRUE(toldThenEnded(*silent[at], BridgeProtocol::turnedAwayWords)) << at;
    }
    const std::optional<std::string> answer = speaker.readLine();
    ASSERT_TRUE(answer) << log.text();
    EXPECT_EQ(nlohmann::json::parse(*answer)["result"], nlohmann::json::object());
    // The one that spoke took the oldest holder's place; the others keep theirs.
    EXPECT_TRUE(toldThenEnded(*holders[0], BridgeProtocol::closedForRoomWords));
    for (std::size_t at = 1; at < cap; ++at) {
        EXPECT_TRUE(stillOpenForCap(holders[at]->fd())) << at;
    }
    EXPECT_EQ(server->connectionCount(), cap);
    server->stop();
    loop->stop();
}

TEST_F(SocketPeerTest, AtTheCapANewcomerWhoseWordsComeJustAfterItWasTakenIsNotTurnedAwayForSilence) {
    constexpr std::size_t cap = 2;
    const std::shared_ptr<platform::EventLoop> loop = serveOnOwnLoop();
    server->setLimits(SocketServer::Limits{.places = {cap, cap, 0}});
    server->setHeadGrace(std::chrono::milliseconds(0));
    // Its words may come at any time after it was taken: it is judged only when another comes.
    server->setNewcomerWait(std::chrono::hours(1));
    server->start();
    LineClient first(socketPath());
    LineClient second(socketPath());
    ASSERT_TRUE(eventually([&] { return server->connectionCount() == cap; }));

    LoopHold held(*loop);
    LineClient slow(socketPath());
    LineClient behind(socketPath());
    held.release();
    // The one behind it, with nobody after it, took the oldest place: the slow one was taken before it.
    EXPECT_TRUE(toldThenEnded(first, BridgeProtocol::closedForRoomWords));
    EXPECT_TRUE(stillOpenForCap(slow.fd()));
    slow.sendLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    LineClient next(socketPath());
    const std::optional<std::string> answer = slow.readLine();
    ASSERT_TRUE(answer) << log.text();
    EXPECT_EQ(nlohmann::json::parse(*answer)["result"], nlohmann::json::object()) << *answer;
    server->stop();
    loop->stop();
}

TEST_F(SocketPeerTest, AtTheCapANewcomerKeptAsideThatSpokeTakesAPlaceFreedMeanwhile) {
    constexpr std::size_t cap = 2;
    const std::shared_ptr<platform::EventLoop> loop = serveOnOwnLoop();
    server->setLimits(SocketServer::Limits{.places = {cap, cap, 0}});
    // Judged only when another comes.
    server->setNewcomerWait(std::chrono::hours(1));
    server->start();
    // Initialized: neither ever gives way.
    LineClient first(socketPath());
    LineClient second(socketPath());
    ASSERT_TRUE(first.initialize(1, "holder", "1").contains("result"));
    ASSERT_TRUE(second.initialize(1, "holder", "1").contains("result"));

    LoopHold held(*loop);
    LineClient slow(socketPath());
    LineClient behind(socketPath());
    held.release();
    // The silent one is kept aside; the one behind it, with none that may go once the holders are past their
    // grace, is refused.
    EXPECT_TRUE(toldThenEnded(behind, BridgeProtocol::refusedWords));
    EXPECT_TRUE(stillOpenForCap(slow.fd()));
    first.close();
    ASSERT_TRUE(eventually([&] { return server->connectionCount() == cap - 1; }));
    slow.sendLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                  R"("capabilities":{},"clientInfo":{"name":"slow","version":"1"}}})");
    // Judged as the next one comes, it takes the place freed, not refused as though every place were held.
    LineClient next(socketPath());
    const std::optional<std::string> answer = slow.readLine();
    ASSERT_TRUE(answer) << log.text();
    EXPECT_TRUE(nlohmann::json::parse(*answer).contains("result")) << *answer;
    // Every place held by one that never goes: the next one is refused.
    EXPECT_TRUE(toldThenEnded(next, BridgeProtocol::refusedWords));
    EXPECT_TRUE(stillOpenForCap(second.fd()));
    EXPECT_EQ(server->connectionCount(), cap);
    server->stop();
    loop->stop();
}

TEST_F(SocketPeerTest, SessionsThatReadNothingHoldUpNoOtherSessionsCalls) {
    constexpr std::size_t mebibyte = SocketLimits::mebibyte;
    // Answers far larger than a socket's buffers take, which each session leaves unread.
    constexpr std::size_t answer = mebibyte;
    for (const int unread : {20, 200}) {
        SCOPED_TRACE(unread);
        server = std::make_unique<SocketServer>(socketPath(), log.logger(), host);
        server->setAnswerCosts(std::make_shared<AnswerCosts>());
        // None is closed for taking nothing meanwhile.
        server->setLimits(SocketServer::Limits{
            .answers = {.own = 4 * mebibyte, .sum = mebibyte, .firmness = Firmness::firm},
            .stallTimeout = std::chrono::hours(1)});
        server->start();
        LineClient idle(socketPath());
        ASSERT_TRUE(idle.initialize(1, "idle", "1").contains("result"));
        // The first calls start together, each expected to answer little, and answer far more: together
        // they hold past the firm sum.
        {
            std::lock_guard lock(holdMutex);
            arrived = 0;
            together = 4;
        }
        std::vector<std::unique_ptr<LineClient>> readingNothing;
        for (int at = 0; at < unread; ++at) {
            readingNothing.push_back(std::make_unique<LineClient>(socketPath()));
            readingNothing.back()->sendLine(nlohmann::json{{"jsonrpc", "2.0"},
                                                           {"id", 1},
                                                           {"method", "test/made"},
                                                           {"params", {{"size", answer}, {"metered", false}}}}
                                                .dump());
        }
        ASSERT_TRUE(eventually([&] { return server->load().answerCost >= mebibyte; })) << log.text();
        // A fresh session and one that was idle hold nothing: their calls (of a kind the unread answers did
        // not teach: the test's own methods are all one kind) start however much the others hold unread.
        LineClient fresh(socketPath());
        ASSERT_TRUE(fresh.initialize(1, "fresh", "1").contains("result"));
        smallToolCalls(fresh, 5);
        smallToolCalls(idle, 5);
        EXPECT_EQ(idle.request(9, "ping")["result"], nlohmann::json::object());
        readingNothing.clear();
        server->stop();
    }
}

TEST_F(SocketPeerTest, PastAsManySessionsAsTheSumOfCallsEachThatHoldsNoneHasOneRead) {
    // Far fewer calls in the sum than sessions hold them: a fair share in whole calls would be none.
    server->setLimits(
        SocketServer::Limits{.answers = {.own = 4 * mebibyte, .sum = mebibyte, .firmness = Firmness::firm},
                             .calls = {.own = 8, .sum = 8, .firmness = Firmness::firstAlways},
                             .stallTimeout = std::chrono::hours(1)});
    server->start();
    LineClient idle(socketPath());
    ASSERT_TRUE(idle.initialize(1, "idle", "1").contains("result"));
    // Twenty sessions each leave an answer far larger than the socket's buffers unread, and hold calls that
    // wait for room behind it.
    std::vector<std::unique_ptr<LineClient>> holders;
    for (int at = 0; at < 20; ++at) {
        holders.push_back(std::make_unique<LineClient>(socketPath()));
        writeAll(holders.back()->fd(), bigRequests(1, 4, 512 * 1024));
    }
    // Each holds a call running or waiting for its turn, or an answer it reads nothing of.
    ASSERT_TRUE(eventually([&] {
        const SocketServer::Load load = server->load();
        return load.unsettledRequests + load.queuedAnswers >= 20;
    })) << log.text();
    // A fresh session and one that was idle hold none: each has its calls read and answered.
    LineClient fresh(socketPath());
    ASSERT_TRUE(fresh.initialize(1, "fresh", "1").contains("result"));
    smallToolCalls(fresh, 3);
    smallToolCalls(idle, 3);
    holders.clear();
}

TEST_F(SocketPeerTest, ABatchsMemberIsNeverMadePastWhatItsBatchMayKeep) {
    server->setLimits(SocketServer::Limits{
        .answers = {.own = 16 * mebibyte, .sum = 256 * mebibyte, .firmness = Firmness::firm}});
    server->start();
    LineClient client(socketPath());
    ASSERT_TRUE(initializeWithBatches(client));
    // Each member would answer more than a batch keeps (16 MiB), made as the application's tools make theirs.
    std::string batch = "[";
    for (int id = 1; id <= 4; ++id) {
        batch += (id > 1 ? "," : "") + nlohmann::json{{"jsonrpc", "2.0"},
                                                      {"id", id},
                                                      {"method", "test/made"},
                                                      {"params", {{"size", 20 * mebibyte}}}}
                                           .dump();
    }
    client.sendLine(batch + "]");
    const auto line = client.readLine();
    ASSERT_TRUE(line);
    const nlohmann::json answers = nlohmann::json::parse(*line);
    ASSERT_EQ(answers.size(), 4u);
    for (const auto& answer : answers) {
        EXPECT_NE(
            answer["error"]["message"].get<std::string>().find("the batch's answers exceed what may be held"),
            std::string::npos)
            << answer.dump();
    }
    // None was made and then thrown away.
    EXPECT_EQ(making.most(), 0);
    EXPECT_LT(server->peakAnswerCost(), mebibyte);
}

TEST_F(SocketPeerTest, SessionsThatJoinOnceTheSumIsHeldTakeOnlyTheirFirstClaim) {
    constexpr std::size_t answer = 64 * 1024;
    constexpr std::size_t sum = 2 * mebibyte;
    // Each session's own part is larger than the sum: only the sum holds them back.
    server->setLimits(
        SocketServer::Limits{.answers = {.own = 16 * mebibyte, .sum = sum, .firmness = Firmness::firm},
                             .stallTimeout = std::chrono::hours(1)});
    server->start();
    // The kind's answers are known: each call claims as it starts all its answer will hold (the longest
    // id's line), so none grows past its claim and none is made past the sum with the turn.
    const std::uint32_t kind = CallKind::of("tools/call", bigCall(answer));
    {
        LineClient reader(socketPath());
        writeAll(reader.fd(), bigRequests(40, 40, answer));
        ASSERT_EQ(answerIds(reader, 1, answer), std::vector<int>{40});
        // Its call ends, and teaches its kind, once its answer is out.
        ASSERT_TRUE(eventually([&] { return costs->expected(kind) > answer; }));
    }
    const std::size_t claim = costs->expected(kind) + 1 + SocketServer::queuedEntryCost;
    // Four sessions read nothing and share the sum among them, until the sum holds each back.
    std::vector<std::unique_ptr<LineClient>> early;
    for (int at = 0; at < 4; ++at) {
        early.push_back(std::make_unique<LineClient>(socketPath()));
        writeAll(early.back()->fd(), bigRequests(1, 40, answer));
    }
    ASSERT_TRUE(eventually([&] { return server->sessionsWaitingForAnswers() == 4; }))
        << server->sessionsWaitingForAnswers() << " wait, holding " << server->load().answerCost;
    // Four more join, reading nothing either, until the sum holds them back too: past it each holds only its
    // first claim.
    std::vector<std::unique_ptr<LineClient>> late;
    for (int at = 0; at < 4; ++at) {
        late.push_back(std::make_unique<LineClient>(socketPath()));
        writeAll(late.back()->fd(), bigRequests(1, 40, answer));
    }
    ASSERT_TRUE(eventually([&] { return server->sessionsWaitingForAnswers() == 8; }))
        << server->sessionsWaitingForAnswers() << " wait, holding " << server->load().answerCost;
    // The sum, and for each of the eight holders the larger of its first claim and the bound's small (none).
    EXPECT_LE(server->peakAnswerCost(), sum + 8 * claim) << "sum " << sum << ", claim " << claim;
    EXPECT_EQ(costs->turns().waiting(), 0u);
}

TEST_F(SocketPeerTest, APipeliningSessionBesideThoseHoldingTheFirmSumHasManyCallsInFlight) {
    constexpr std::size_t sum = 2 * mebibyte;
    constexpr int calls = 8;
    workers = std::make_shared<mcp::ThreadPoolExecutor>(4, "peer-wrk");
    server->setLimits(SocketServer::Limits{
        .answers = {.own = sum, .sum = sum, .small = 64 * 1024, .firmness = Firmness::firm},
        .stallTimeout = std::chrono::hours(1)});
    server->start();
    // Two sessions that read nothing hold answers far past the sum, the first claimed as the whole of it.
    costs->learn(CallKind::of("tools/call", bigCall(4 * sum)), 4 * sum);
    std::vector<std::unique_ptr<LineClient>> holders;
    for (int at = 0; at < 2; ++at) {
        holders.push_back(std::make_unique<LineClient>(socketPath()));
        writeAll(holders.back()->fd(), bigRequests(1, 1, 4 * sum));
        ASSERT_TRUE(eventually([&] { return server->load().queuedAnswers == holders.size(); })) << log.text();
    }
    ASSERT_GE(server->load().answerCost, sum);
    // A neighbour pipelines calls that each hold a worker until released: its small claims are taken past
    // the sum while it holds less than the bound's small, so they run side by side, not one at a time.
    expectPipelinedSideBySide(calls);
}

TEST_F(SocketPeerTest, AnswersPastWhatTheSumHasLeftTakeTurnsAndEachIsMadeWhole) {
    constexpr std::size_t mebibyte = SocketLimits::mebibyte;
    constexpr int calls = 4;
    server->setLimits(
        SocketServer::Limits{.answers = {.own = 16 * mebibyte, .sum = mebibyte, .firmness = Firmness::firm}});
    server->start();
    // Every call has started, under the floor of its kind's estimate, before any answer grows.
    together = calls;
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int at = 0; at < calls; ++at) {
        clients.push_back(std::make_unique<LineClient>(socketPath()));
        clients.back()->sendLine(nlohmann::json{{"jsonrpc", "2.0"},
                                                {"id", 100 + at},
                                                {"method", "test/made"},
                                                {"params", {{"size", 4 * mebibyte}}}}
                                     .dump());
    }
    // Each reads its answer as it comes, in whatever order the turns went.
    expectEachMadeWhole(clients, 4 * mebibyte);
    // One answer past the sum at a time, and the next only once the one before was taken by its reader:
    // none was made and thrown away.
    EXPECT_EQ(making.most(), 1);
    EXPECT_TRUE(eventually([&] { return server->load().answerCost == 0; }));
    EXPECT_LE(server->peakAnswerCost(), 4 * mebibyte + mebibyte);
}

TEST_F(SocketPeerTest, CallsWaitingForTheTurnHoldNoThreadNorWhatTheyMadeAndEachIsAnsweredInItsTurn) {
    constexpr int calls = 64;
    constexpr std::size_t answer = 2 * mebibyte;
    constexpr std::size_t sum = mebibyte;
    workers = std::make_shared<mcp::ThreadPoolExecutor>(4, "peer-wrk");
    server->setLimits(
        SocketServer::Limits{.answers = {.own = 16 * mebibyte, .sum = sum, .firmness = Firmness::firm}});
    server->start();
    // Another holder makes an answer with the turn meanwhile: every call past the sum must wait for it.
    const AnswerTurns::Ticket elsewhere =
        costs->turns().tryTake(~std::uint64_t{0} >> 1, AnswerTurns::Road::socket);
    ASSERT_NE(elsewhere, 0u);
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int at = 0; at < calls; ++at) {
        clients.push_back(std::make_unique<LineClient>(socketPath()));
        clients.back()->sendLine(nlohmann::json{
            {"jsonrpc", "2.0"}, {"id", 100 + at}, {"method", "test/made"}, {"params", {{"size", answer}}}}
                                     .dump());
    }
    ASSERT_TRUE(eventually([&] { return costs->turns().waiting() == calls; })) << log.text();
    // The pool's four workers are all there is (each names itself once it runs, maybe after the calls it
    // parked were taken by the others), and they are free: another session's call is answered.
    EXPECT_TRUE(eventually([&] {
        return threadsNamed("peer-wrk-1") + threadsNamed("peer-wrk-2") + threadsNamed("peer-wrk-3") +
                   threadsNamed("peer-wrk-4") ==
               4u;
    }));
    LineClient honest(socketPath());
    EXPECT_EQ(honest.request(1, "test/echo", {{"n", 1}})["result"], (nlohmann::json{{"n", 1}}));
    // What they made they let go of as they parked: they hold nothing of the sum while they wait.
    EXPECT_EQ(making.most(), 0);
    EXPECT_LT(server->load().answerCost, sum);
    costs->turns().release(elsewhere);
    expectEachMadeWhole(clients, answer);
    EXPECT_EQ(making.most(), 1) << "one answer past the sum at a time";
    EXPECT_LE(server->peakAnswerCost(), sum + answer + mebibyte);
}

// A place in the line lasts its patience, however others move: beside a holder that takes a little of its
// unread answer now and then, a call waiting for the room that answer holds is told why in time.
TEST_F(SocketPeerTest, APlaceInLineLastsItsPatienceBesideAHolderThatTrickles) {
    costs = std::make_shared<AnswerCosts>(std::chrono::seconds(1));
    server->setAnswerCosts(costs);
    server->setLimits(
        SocketServer::Limits{.answers = {.own = 16 * mebibyte, .sum = mebibyte, .firmness = Firmness::firm}});
    server->start();
    LineClient holder(socketPath());
    holder.sendLine(nlohmann::json{
        {"jsonrpc", "2.0"}, {"id", 1}, {"method", "test/made"}, {"params", {{"size", 4 * mebibyte}}}}
                        .dump());
    ASSERT_TRUE(eventually([&] { return server->load().queuedAnswers == 1; })) << log.text();
    // The holder takes 4 KiB of its answer every 50 ms from now on, for longer than the waiter may wait.
    std::atomic<bool> trickling = true;
    std::jthread trickle([&] {
        char part[4096];
        while (trickling.load()) {
            if (::recv(holder.fd(), part, sizeof part, MSG_DONTWAIT) == 0) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    LineClient waiter(socketPath());
    waiter.sendLine(nlohmann::json{
        {"jsonrpc", "2.0"}, {"id", 2}, {"method", "test/made"}, {"params", {{"size", 2 * mebibyte}}}}
                        .dump());
    const auto line = waiter.readLine();
    trickling = false;
    ASSERT_TRUE(line) << "the waiter was never told\n" << log.text();
    const nlohmann::json answer = nlohmann::json::parse(*line);
    EXPECT_EQ(answer["id"], 2);
    EXPECT_NE(line->find("in line behind other large answers"), std::string::npos) << line->substr(0, 300);
}

// One client that asks several large reads and reads their answers in the order it asked, more slowly than
// a place's patience each, gets every one whole: its own answers being read keep its calls' places.
TEST_F(SocketPeerTest, OneClientsReadsInOrderComeWholeThoughEachTakesLongerThanAPlacesPatience) {
    constexpr int reads = 3;
    constexpr std::size_t answer = 2 * mebibyte;
    // A patience of seconds, so that a busy machine's pauses between the reader's moves (a sanitizer build
    // among two dozen others stalls for seconds) stay within it.
    costs = std::make_shared<AnswerCosts>(std::chrono::seconds(8));
    server->setAnswerCosts(costs);
    server->setLimits(
        SocketServer::Limits{.answers = {.own = 16 * mebibyte, .sum = mebibyte, .firmness = Firmness::firm}});
    server->start();
    LineClient client(socketPath());
    std::string asked;
    for (int id = 1; id <= reads; ++id) {
        asked +=
            nlohmann::json{
                {"jsonrpc", "2.0"}, {"id", id}, {"method", "test/made"}, {"params", {{"size", answer}}}}
                .dump() +
            "\n";
    }
    writeAll(client.fd(), asked);
    // Each answer is read 64 KiB every 400 ms: about 13 s an answer, past the patience.
    std::string got;
    std::vector<int> ids;
    char part[64 * 1024];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ids.size() < reads && std::chrono::steady_clock::now() < until) {
        const ssize_t n = ::recv(client.fd(), part, sizeof part, 0);
        if (n <= 0) {
            break;
        }
        got.append(part, static_cast<std::size_t>(n));
        for (std::size_t end = got.find('\n'); end != std::string::npos; end = got.find('\n')) {
            const nlohmann::json message = nlohmann::json::parse(got.substr(0, end), nullptr, false);
            got.erase(0, end + 1);
            ASSERT_TRUE(message.contains("result")) << message.dump().substr(0, 300);
            EXPECT_EQ(message["result"].get_ref<const std::string&>().size(), answer);
            ids.push_back(message["id"].get<int>());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    // Each whole once; the session's workers may begin its calls in any order, and so answer them.
    std::ranges::sort(ids);
    EXPECT_EQ(ids, oneTo(reads));
}

TEST_F(SocketPeerTest, CallsParkedForTheTurnLeaveTheCallsSumSoANeighbourStillPipelines) {
    constexpr int parked = 24;
    constexpr int neighbourCalls = 8;
    workers = std::make_shared<mcp::ThreadPoolExecutor>(4, "peer-wrk");
    server->setLimits(
        SocketServer::Limits{.answers = {.own = 16 * mebibyte, .sum = mebibyte, .firmness = Firmness::firm},
                             .calls = {.own = 256, .sum = 8, .firmness = Firmness::firstAlways}});
    server->start();
    const AnswerTurns::Ticket elsewhere =
        costs->turns().tryTake(~std::uint64_t{0} >> 1, AnswerTurns::Road::socket);
    ASSERT_NE(elsewhere, 0u);
    // Three times the calls' sum wait in the turn's line, each its session's one call.
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int at = 0; at < parked; ++at) {
        clients.push_back(std::make_unique<LineClient>(socketPath()));
        clients.back()->sendLine(nlohmann::json{{"jsonrpc", "2.0"},
                                                {"id", 100 + at},
                                                {"method", "test/made"},
                                                {"params", {{"size", 2 * mebibyte}}}}
                                     .dump());
    }
    // One more session waits on three: only the first of them leaves the sum, which still bounds the rest.
    LineClient piler(socketPath());
    std::string piled;
    for (int id = 1; id <= 3; ++id) {
        piled +=
            nlohmann::json{
                {"jsonrpc", "2.0"}, {"id", id}, {"method", "test/made"}, {"params", {{"size", 2 * mebibyte}}}}
                .dump() +
            "\n";
    }
    writeAll(piler.fd(), piled);
    ASSERT_TRUE(eventually([&] { return costs->turns().waiting() == parked + 3; })) << log.text();
    EXPECT_EQ(server->load().unsettledRequests, static_cast<std::size_t>(parked + 3));
    EXPECT_EQ(server->load().parkedRequests, static_cast<std::size_t>(parked + 1));
    // A neighbour's pipelined calls are read and run side by side, not one at a time behind a sum that
    // only the line fills.
    expectPipelinedSideBySide(neighbourCalls);
    // Once the turn is free each waiting call is made in its turn, back in the sum as it runs. The piler
    // reads its answers as they come, beside the others, as a client does.
    costs->turns().release(elsewhere);
    std::vector<std::optional<std::string>> piledAnswers(3);
    {
        std::jthread pilerReads([&] {
            // Its answers come in their turns among the others', which a busy machine may make for longer
            // than one read's deadline.
            for (auto& answer : piledAnswers) {
                for (int tries = 0; tries < 6 && !(answer = piler.readLine()) && !piler.ended(); ++tries) {
                }
            }
        });
        expectEachMadeWhole(clients, 2 * mebibyte);
    }
    for (const auto& line : piledAnswers) {
        ASSERT_TRUE(line) << log.text();
        EXPECT_EQ(nlohmann::json::parse(*line)["result"].get_ref<const std::string&>().size(), 2 * mebibyte);
    }
    EXPECT_TRUE(eventually([&] {
        const auto load = server->load();
        return load.unsettledRequests == 0 && load.parkedRequests == 0;
    }));
}

TEST_F(SocketPeerTest, AStopEndsWhateverWaitsForTheTurn) {
    workers = std::make_shared<mcp::ThreadPoolExecutor>(2, "peer-wrk");
    server->setLimits(
        SocketServer::Limits{.answers = {.own = 16 * mebibyte, .sum = mebibyte, .firmness = Firmness::firm}});
    server->start();
    const AnswerTurns::Ticket elsewhere =
        costs->turns().tryTake(~std::uint64_t{0} >> 1, AnswerTurns::Road::socket);
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int at = 0; at < 16; ++at) {
        clients.push_back(std::make_unique<LineClient>(socketPath()));
        clients.back()->sendLine(
            R"({"jsonrpc":"2.0","id":1,"method":"test/made","params":{"size":2097152}})");
    }
    ASSERT_TRUE(eventually([&] { return costs->turns().waiting() == 16; })) << log.text();
    server->stop();
    EXPECT_TRUE(host->stopAll(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    EXPECT_EQ(costs->turns().waiting(), 0u) << "the stopped sessions let go of their places";
    const auto pool = std::static_pointer_cast<mcp::ThreadPoolExecutor>(workers);
    EXPECT_EQ(pool->shutdown(std::chrono::seconds(5)), mcp::ThreadPoolExecutor::Abandoned{});
    costs->turns().release(elsewhere);
}

TEST_F(SocketPeerTest, AtTheCapAQueueOfThousandsDrainsMakingRoomForEachAtTheSameCost) {
    constexpr std::size_t cap = 100;
    // As many waiting in the kernel's queue as this process may hold beside them, up to 3,000.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const std::size_t waiting =
        std::min<std::size_t>(3000, static_cast<std::size_t>(limit.rlim_cur) / 2 - cap - 64);
    server->setLimits(SocketServer::Limits{.places = {cap, cap, 0}});
    // Each newcomer takes the place of the one that came just before it, at once.
    server->setHeadGrace(std::chrono::milliseconds(0));
    server->start();
    const std::vector<std::unique_ptr<LineClient>> holders = connectAll(cap);
    ASSERT_TRUE(eventually([&] { return server->connectionCount() == cap; }));
    std::vector<int> queued;
    for (std::size_t at = 0; at < waiting; ++at) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_un address = unixAddress(socketPath());
        // Each has begun a line, so each takes a place rather than be turned away for saying nothing.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd, "{", 1, MSG_NOSIGNAL) != 1) {
            ::close(fd);
            continue;
        }
        queued.push_back(fd);
    }
    // A new assistant behind them all is served: each before it took the place of the oldest that never
    // initialized, looked up in the order kept, not searched for among the hundred held.
    LineClient fresh(socketPath());
    EXPECT_TRUE(fresh.initialize(1, "fresh", "1").contains("result")) << log.text();
    EXPECT_GE(server->roomLooks(), queued.size());
    EXPECT_LE(server->roomLooks(), 2 * (queued.size() + cap)) << queued.size() << " were waiting";
    for (const int fd : queued) {
        ::close(fd);
    }
    server->stop();
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(SocketPeerTest, AConnectionCostsOneDescriptorAndNoThread) {
    server->start();
    LineClient first(socketPath());
    ASSERT_EQ(first.request(1, "ping")["result"], nlohmann::json::object());
    const std::size_t threadsBefore = entriesIn("/proc/self/task");
    const std::size_t descriptorsBefore = entriesIn("/proc/self/fd");
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int index = 0; index < 50; ++index) {
        clients.push_back(std::make_unique<LineClient>(socketPath()));
        ASSERT_TRUE(clients.back()->connected());
    }
    ASSERT_TRUE(eventually([&] { return server->connectionCount() == 51; }));
    EXPECT_EQ(entriesIn("/proc/self/task"), threadsBefore);
    // Each connection: the test's own end and the server's end.
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptorsBefore + 2 * 50);
    EXPECT_EQ(clients.back()->request(1, "ping")["result"], nlohmann::json::object());
}

TEST_F(SocketPeerTest, ABurstOfConnectionsOpenedAtOnceIsServedWhole) {
    server->start();
    constexpr std::size_t burst = 300;
    const std::vector<std::unique_ptr<LineClient>> clients = connectAll(burst);
    for (std::size_t index = 0; index < burst; ++index) {
        ASSERT_TRUE(clients[index]->initialize(1, "burst", "1").contains("result")) << index;
    }
    EXPECT_EQ(server->connectionCount(), burst);
    EXPECT_EQ(registry->sessions().size(), burst);
}

TEST_F(SocketPeerTest, ABurstAtTheCapKeepsToItsPlacesAndClosesTheRestAtOnce) {
    constexpr std::size_t cap = 8;
    constexpr std::size_t burst = 40;
    server->setLimits(SocketServer::Limits{.places = {cap, cap, 0}});
    // Each newcomer may close the one that came just before it.
    server->setHeadGrace(std::chrono::milliseconds(0));
    server->start();
    const std::vector<std::unique_ptr<LineClient>> silent = connectAll(burst);
    // Connections are taken in the order they came: once this one is served, the burst was dealt with.
    LineClient last(socketPath());
    ASSERT_TRUE(last.initialize(1, "last", "1").contains("result")) << log.text();
    const auto ended = [&] {
        return std::ranges::count_if(silent,
                                     [](const auto& client) { return !stillOpenForCap(client->fd()); });
    };
    // Whoever got a place while others were still on their way, the places held never pass the cap.
    ASSERT_TRUE(eventually([&] { return ended() >= static_cast<std::ptrdiff_t>(burst - (cap - 1)); }))
        << ended() << " closed\n"
        << log.text();
    EXPECT_EQ(ended(), static_cast<std::ptrdiff_t>(burst - (cap - 1)));
    EXPECT_EQ(server->connectionCount(), cap);
    EXPECT_EQ(last.request(2, "ping")["result"], nlohmann::json::object());
}

TEST_F(SocketPeerTest, AStopWhileConnectionsArriveLeavesNoDescriptorOpenAndNoThreadBehind) {
    // One round first, so that what the session host makes once is there before counting descriptors.
    server->start();
    {
        LineClient first(socketPath());
        ASSERT_EQ(first.request(1, "ping")["result"], nlohmann::json::object());
    }
    server->stop();
    ASSERT_TRUE(eventually([&] { return registry->sessions().empty(); }));
    const std::size_t descriptorsBefore = entriesIn("/proc/self/fd");

    server->start();
    // Two clients keep connecting, each until its first refused connect, while the server stops.
    constexpr std::size_t each = 200;
    std::array<std::vector<std::unique_ptr<LineClient>>, 2> clients;
    std::atomic<std::size_t> arrived{0};
    std::vector<std::thread> arriving;
    for (auto& own : clients) {
        arriving.emplace_back([&] {
            while (own.size() < each) {
                own.push_back(std::make_unique<LineClient>(socketPath()));
                if (!own.back()->connected()) {
                    own.pop_back();
                    return;
                }
                ++arrived;
            }
        });
    }
    EXPECT_TRUE(eventually([&] { return arrived.load() >= each / 2; }));
    server->stop();
    for (std::thread& thread : arriving) {
        thread.join();
    }
    // The server's own threads are joined: a joined thread's task leaves /proc/self/task a moment after the
    // join returns (the kernel wakes the joiner before it reaps the task), one left running never does.
    for (const std::string name : {"quorvel.socket", "quorvel.accept"}) {
        EXPECT_TRUE(eventually([&] { return threadsNamed(name) == 0; })) << name;
    }

    // Every connection, served or still on its way, ends; none is served after the stop.
    const auto stillServed = [&] {
        std::ptrdiff_t served = 0;
        for (const auto& own : clients) {
            served +=
                std::ranges::count_if(own, [](const auto& client) { return stillOpenForCap(client->fd()); });
        }
        return served;
    };
    EXPECT_TRUE(eventually([&] { return stillServed() == 0; }))
        << stillServed() << " of " << arrived.load() << " connections still served";
    clients = {};
    EXPECT_TRUE(eventually([&] { return registry->sessions().empty(); }));
    EXPECT_TRUE(eventually([&] { return entriesIn("/proc/self/fd") == descriptorsBefore; }))
        << entriesIn("/proc/self/fd") << " descriptors, " << descriptorsBefore << " before";
}

TEST_F(SocketPeerTest, TheInstanceLockHoldsWithoutTheSocketFileAndTheFileComesBack) {
    server->setPathCheckInterval(std::chrono::milliseconds(5));
    server->start();
    ASSERT_TRUE(fs::remove(socketPath()));

    auto secondHost = std::make_shared<SessionHost>(log.logger(), registry, [](std::int64_t) {
        return std::make_shared<mcp::Server>(mcp::ServerInfo{"Second", "1.0", std::nullopt},
                                             mcp::ServerCapabilities{});
    });
    SocketServer second(socketPath(), log.logger(), secondHost);
    try {
        second.start();
        FAIL() << "a second instance started while the first runs";
    } catch (const SocketServerError& error) {
        EXPECT_EQ(error.kind(), SocketServerError::Case::alreadyRunning);
    }

    ASSERT_TRUE(eventually([&] { return fs::exists(fs::symlink_status(socketPath())); }));
    EXPECT_TRUE(eventually([&] { return log.count("socket file was removed; listening again") == 1; }));
    LineClient client(socketPath());
    const auto answer = client.initialize(1, "after", "1");
    EXPECT_EQ(answer["result"]["serverInfo"]["name"], "Test Server");
}

} // namespace
} // namespace quorvel
