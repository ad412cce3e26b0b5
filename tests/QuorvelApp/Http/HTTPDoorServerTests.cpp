#include "QuorvelApp/Http/HTTPDoorServer.h"

#include "MCP/Server/Server.h"
#include "MCP/Server/ThreadPoolExecutor.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/AnswerTurns.h"
#include "QuorvelApp/Admission/CallKind.h"
#include "QuorvelApp/Memory/MemoryReturn.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelApp/Socket/SocketTestSupport.h"
#include "QuorvelCore/Access/CredentialHash.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Support/AnswerMeter.h"
#include "Support/DoorClients.h"
#include "Support/HttpClient.h"

#include "Support/Eventually.h"
#include "Support/HeldWork.h"
#include "Support/PeakCount.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

namespace quorvel {
namespace {

using testing::HttpAnswer;
using testing::HttpClient;

// The clients that press on the door.
using namespace testing;
const HttpClient::Headers mcpHeaders{{"Accept", "application/json, text/event-stream"},
                                     {"Content-Type", "application/json"}};

using testing::eventually;

using testing::HeldWork;

/// A door in open mode over a session host whose servers answer the MCP basics and any tool call with a text
/// of `answerBytes` bytes, with an injected clock.
class HTTPDoorServerTest : public ::testing::Test {
protected:
    HTTPDoorServerTest() {
        host = std::make_shared<SessionHost>(log.logger(), registry, [this](std::int64_t) {
            auto server = std::make_shared<mcp::Server>(mcp::ServerInfo{"Test", "1", std::nullopt},
                                                        mcp::ServerCapabilities{}, std::nullopt,
                                                        mcp::ServerConfiguration{false, workers});
            server->registerCallTool(
                [this](const mcp::CallToolParams& params, const mcp::RequestContext& context) {
                    {
                        std::unique_lock lock(gate.lock);
                        ++gate.arrived;
                        gate.changed.notify_all();
                        gate.changed.wait_for(lock, std::chrono::seconds(20),
                                              [this] { return gate.arrived >= gate.together; });
                    }
                    std::size_t size = answerBytes.load();
                    if (params.arguments && params.arguments->contains("size")) {
                        size = params.arguments->at("size").get<std::size_t>();
                    }
                    // As the application's tools do: the answer's bytes are made only once its road lets
                    // them.
                    const AnswerMeter::Scope metered(&context.answerGrows());
                    AnswerMeter::grows(size);
                    ++answersMade;
                    const testing::PeakCount::At made(making);
                    return mcp::CallToolResult::text(std::string(size, 'n'));
                });
            return server;
        });
        options.costs = costs;
        options.port = HttpClient::freePort();
        options.validator = HTTPKeyValidator{{},
                                             options.port,
                                             [] { return EndpointAuth::open; },
                                             [] { return std::nullopt; },
                                             [] { return utcInstant(2026, 3, 14); }};
        options.clock = [this] { return now.load(); };
        // The door's own handling of silent connections is what most of these tests watch: the kernel holds
        // none back unless a test asks it to.
        options.silentHeldBack = std::chrono::seconds(0);
    }
    ~HTTPDoorServerTest() override {
        if (door) {
            door->stop();
        }
        host->stopAll(Clock::now() + std::chrono::seconds(20));
    }

    HTTPDoorServer& open() {
        door = std::make_unique<HTTPDoorServer>(log.logger(), host, options);
        door->start();
        return *door;
    }

    std::string initialize(HttpClient& client, const std::optional<std::string>& bearer = std::nullopt) {
        const HttpAnswer answer =
            client.request("POST", "/mcp", HttpClient::mcpHeaders(bearer), doorInitializeBody);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.header("mcp-session-id");
    }

    // Writes a tool call of the session `id` without reading its answer.
    void callTool(HttpClient& client, const std::string& id,
                  const std::optional<std::string>& bearer = std::nullopt, int requestID = 7) {
        std::string text = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(door->port()) + "\r\n";
        for (const auto& [name, value] : HttpClient::mcpHeaders(bearer, id)) {
            text += name + ": " + value + "\r\n";
        }
        const std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(requestID) +
                                 R"(,"method":"tools/call","params":{"name":"any"}})";
        client.write(text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    // Writes a call of `tool` answering `size` bytes, of the session `id`, without reading its answer.
    void callToolOfSize(HttpClient& client, const std::string& id, const std::string& tool, std::size_t size,
                        int requestID, const std::optional<std::string>& bearer = std::nullopt) {
        std::string text = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(door->port()) + "\r\n";
        for (const auto& [name, value] : HttpClient::mcpHeaders(bearer, id)) {
            text += name + ": " + value + "\r\n";
        }
        const std::string body = nlohmann::json{{"jsonrpc", "2.0"},
                                                {"id", requestID},
                                                {"method", "tools/call"},
                                                {"params", {{"name", tool}, {"arguments", {{"size", size}}}}}}
                                     .dump();
        client.write(text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    // Approval mode with two approved clients, "A" and "B", whose bearer credentials are "key-a" and "key-b".
    void approveTwoClients() {
        options.validator.auth = [] { return EndpointAuth::approval; };
        options.validator.resolve = [](std::string_view presented) -> std::optional<HTTPConnection> {
            if (presented != "key-a" && presented != "key-b") {
                return std::nullopt;
            }
            return HTTPConnection{
                presented == "key-a" ? "A" : "B", ConnectionName::other(std::string(presented)),
                CredentialKind::oauthToken,       CredentialHash::hashing(presented),
                utcInstant(2026, 3, 14),          std::nullopt};
        };
    }

    // Few places for the credentials and `heads` for heads, whose time-outs never pass; a head may give way
    // at once, and a kept-alive connection is silent, past its calls, at once.
    void fewPlaces(Bound places, std::size_t heads) {
        options.places = places;
        headPlaces(heads, std::chrono::milliseconds(0));
        options.idleSilence = std::chrono::milliseconds(0);
    }

    // `heads` places for heads, each kept from going for `grace`; only the places are at work: no head falls
    // below its floor or times out within a test.
    void headPlaces(std::size_t heads, std::chrono::steady_clock::duration grace) {
        options.headPlaces = heads;
        options.headGrace = grace;
        options.headTimeout = std::chrono::hours(1);
        options.requestTimeout = std::chrono::hours(1);
    }

    // Token mode with `secret` as the endpoint token.
    void requireToken(const std::string& secret) {
        options.validator.auth = [] { return EndpointAuth::token; };
        options.validator.endpointHash = [hash = CredentialHash::hashing(secret)] { return hash; };
    }

    // Waits until the door holds `open` connections, `busy` of them with a request in progress.
    bool holding(std::size_t open, std::size_t busy = 0) const {
        return eventually([&] {
            return door->connectionCounts() == HTTPDoorServer::ConnectionCounts{open, busy};
        });
    }

    testing::LogCapture log;
    platform::ManualMainQueue mainQueue;
    std::shared_ptr<SessionRegistry> registry = std::make_shared<SessionRegistry>(log.logger(), mainQueue);
    std::shared_ptr<mcp::Executor> workers = std::make_shared<mcp::ThreadPoolExecutor>(2, "door-test");
    // Turns are waited for longer than a busy machine takes to make the answers before them.
    std::shared_ptr<AnswerCosts> costs = std::make_shared<AnswerCosts>(std::chrono::minutes(5));
    std::shared_ptr<SessionHost> host;
    std::atomic<Clock::time_point> now{Clock::now()};
    std::atomic<std::size_t> answerBytes = 10;
    // Tool answers being made past their meter at once.
    testing::PeakCount making;
    std::atomic<int> answersMade{0};
    // Tool calls answer only once `together` of them have come.
    struct {
        std::mutex lock;
        std::condition_variable changed;
        int arrived = 0;
        int together = 0;
    } gate;
    HTTPDoorServer::Options options;
    std::unique_ptr<HTTPDoorServer> door;
};

/// The connections the kernel holds for this process's listeners on `port`, not accepted yet.
std::size_t queuedUnaccepted(int port) {
    std::size_t queued = 0;
    std::error_code ignored;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ignored), end; it != end;
         it.increment(ignored)) {
        const int fd = std::atoi(it->path().filename().c_str());
        int listening = 0;
        socklen_t length = sizeof listening;
        sockaddr_storage address{};
        socklen_t addressLength = sizeof address;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) {
            continue;
        }
        const std::uint16_t bound = address.ss_family == AF_INET6
                                        ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                        : reinterpret_cast<const sockaddr_in&>(address).sin_port;
        tcp_info info{};
        socklen_t infoLength = sizeof info;
        if (ntohs(bound) == port && ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) == 0) {
            // A listener's queue of connections not accepted yet.
            queued += info.tcpi_unacked;
        }
    }
    return queued;
}

TEST_F(HTTPDoorServerTest, ASessionIsOpenedThroughTheHostOnBehalfOfItsConnection) {
    open();
    HttpClient client(door->port());
    const std::string id = initialize(client);
    EXPECT_EQ(id.size(), 36u);
    ASSERT_EQ(registry->sessions().size(), 1u);
    EXPECT_EQ(registry->sessions()[0].via.connection(), "unkeyed");
    EXPECT_EQ(log.count("http session opened"), 1u);
}

TEST_F(HTTPDoorServerTest, ADeleteEndsTheSessionAndIsLogged) {
    open();
    HttpClient client(door->port());
    const std::string id = initialize(client);
    ASSERT_EQ(registry->sessions().size(), 1u);
    const std::string number = std::to_string(registry->sessions()[0].id);
    HttpClient::Headers headers = mcpHeaders;
    headers.emplace_back("MCP-Session-Id", id);
    headers.emplace_back("MCP-Protocol-Version", "2025-11-25");
    EXPECT_EQ(client.request("DELETE", "/mcp", headers).status, 200);
    EXPECT_EQ(log.count("http session closed session=" + number + "\n"), 1u) << log.text();
    ASSERT_TRUE(eventually([&] { return host->count() == 0; }));
    EXPECT_EQ(client.request("DELETE", "/mcp", headers).status, 404);
    EXPECT_EQ(log.count("http session closed"), 1u) << log.text();
}

TEST_F(HTTPDoorServerTest, IdleSessionsAreSweptByTheInjectedClock) {
    open();
    HttpClient client(door->port());
    const std::string id = initialize(client);
    now = now.load() + std::chrono::seconds(3600);
    EXPECT_TRUE(door->sweepIdle().empty());
    now = now.load() + std::chrono::seconds(1);
    EXPECT_EQ(door->sweepIdle(), std::vector<std::string>{id});
    EXPECT_EQ(log.count("http session idle"), 1u);
    ASSERT_TRUE(eventually([&] { return host->count() == 0; }));
    HttpClient::Headers headers = mcpHeaders;
    headers.emplace_back("MCP-Session-Id", id);
    EXPECT_EQ(client.request("POST", "/mcp", headers, R"({"jsonrpc":"2.0","id":2,"method":"ping"})").status,
              404);
}

TEST_F(HTTPDoorServerTest, HeadsPastTheirGraceGiveWayTheOneThatSentLeastForItsAgeFirst) {
    options.headMinRate = 1;
    options.places = Bound{5, 5, 1};
    // Past their grace at once: the order alone decides who goes.
    headPlaces(3, std::chrono::milliseconds(0));
    requireToken("the-token");
    open();
    // A kept-alive connection of the token holds one of the credentials' places, which no head takes.
    HttpClient kept(door->port());
    initialize(kept, "the-token");
    // Heads begun, whose bytes pay at the floor's rate for far longer than the test: a short one, and one
    // that sent more.
    const auto begun = [this](std::size_t lines) {
        auto client = std::make_unique<HttpClient>(door->port());
        std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (std::size_t line = 0; line < lines; ++line) {
            head += "X-Padding: " + std::string(40, 'p') + "\r\n";
        }
        const std::size_t before = door->headBytesHeld();
        client->write(head);
        // Read by the door, so that it ranks the head by what it sent.
        EXPECT_TRUE(eventually([&] { return door->headBytesHeld() >= before + head.size(); }))
            << door->headBytesHeld() << " " << before << " " << head.size();
        return client;
    };
    std::vector<std::unique_ptr<HttpClient>> heads;
    heads.push_back(std::make_unique<HttpClient>(door->port()));
    heads.push_back(begun(0));
    heads.push_back(std::make_unique<HttpClient>(door->port()));
    ASSERT_TRUE(holding(4));
    // Each newcomer takes the place of the one that has sent least for its age: a silent one, the oldest
    // first, before any that is sending.
    EXPECT_EQ(freshInitializeStatus(door->port(), "the-token"), 200);
    EXPECT_TRUE(heads[0]->closedByServer());
    heads.push_back(begun(4));
    ASSERT_TRUE(holding(4));
    EXPECT_EQ(freshInitializeStatus(door->port(), "the-token"), 200);
    EXPECT_TRUE(heads[2]->closedByServer());
    heads.push_back(begun(4));
    ASSERT_TRUE(holding(4));
    // Of those sending, the one that sent least goes, and is told why.
    EXPECT_EQ(freshInitializeStatus(door->port(), "the-token"), 200);
    const HttpAnswer told = heads[1]->read();
    EXPECT_EQ(told.status, 503);
    EXPECT_NE(told.body.find("to make room for a new one"), std::string::npos) << told.body;
    heads[1].reset();
    EXPECT_TRUE(holding(3)) << "the kept connection and the two heads that sent more";
    EXPECT_EQ(kept.request("POST", "/mcp", HttpClient::mcpHeaders("the-token"), doorInitializeBody).status,
              200);
    EXPECT_GE(log.count("http door closed connections that showed no credential, for new ones"), 1u)
        << log.text();
    EXPECT_EQ(log.count("every place holds"), 0u) << log.text();
}

TEST_F(HTTPDoorServerTest, AHeadThatComesWholeIsReadAtOnceBesideYoungReopeners) {
    options.places = Bound{8, 8, 1};
    // No head ever grows out of its grace within the test: none may give way for a newcomer.
    headPlaces(4, std::chrono::hours(1));
    // As the door runs: a client that has sent nothing yet waits in the kernel.
    options.silentHeldBack = std::chrono::seconds(1);
    requireToken("the-token");
    open();
    // Connections that send a byte and open again as soon as the door closes them hold every head's place.
    Reopeners reopeners(door->port(), 16, "P");
    ASSERT_TRUE(eventually([&] { return reopeners.closed() > 0; })) << "the re-openers turn over";
    // Clients whose heads come at once and a moment after they connect, at the same time.
    std::vector<std::jthread> clients;
    std::vector<int> statuses(4, 0);
    const std::chrono::milliseconds delays[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(20),
                                                std::chrono::milliseconds(100),
                                                std::chrono::milliseconds(600)};
    for (std::size_t at = 0; at < 4; ++at) {
        clients.emplace_back([&, at] {
            try {
                HttpClient late(door->port());
                std::this_thread::sleep_for(delays[at]);
                statuses[at] =
                    late.request("POST", "/mcp", HttpClient::mcpHeaders("the-token"), doorInitializeBody)
                        .status;
            } catch (const std::exception&) {
                statuses[at] = 0;
            }
        });
    }
    clients.clear();
    reopeners.stop();
    door->stop();
    for (std::size_t at = 0; at < 4; ++at) {
        EXPECT_EQ(statuses[at], 200) << delays[at].count() << " ms";
    }
}

TEST_F(HTTPDoorServerTest, AHeadThatGivesWayLeavesItsPlaceAtOnceHoweverFastNewcomersCome) {
    // Past their grace at once: each newcomer takes the place of a head that came before it.
    headPlaces(4, std::chrono::milliseconds(0));
    open();
    Reopeners reopeners(door->port(), 16, "P");
    std::size_t most = 0;
    while (reopeners.closed() < 500 && most <= 4) {
        most = std::max(most, door->connectionCounts().open);
    }
    reopeners.stop();
    door->stop();
    EXPECT_LE(most, 4u) << "the heads held more than their places while newcomers took them";
}

TEST_F(HTTPDoorServerTest, AHeadThatGivesWayStillSendingHasItsWritesTakenAndReadsWhyItWent) {
    headPlaces(1, std::chrono::milliseconds(0));
    // Longer than any pause of a busy machine between the writes below.
    options.lingerTime = std::chrono::minutes(1);
    open();
    HttpClient sending(door->port());
    sending.write("POST /mcp HTTP/1.1\r\n");
    ASSERT_TRUE(holding(1));
    // A whole head takes its place; the one that gave way is answered as its connection ends.
    HttpClient whole(door->port());
    EXPECT_EQ(whole.request("POST", "/mcp", HttpClient::mcpHeaders(std::nullopt), doorInitializeBody).status,
              200);
    ASSERT_TRUE(sending.answerCame());
    // It goes on sending its head as a client that writes before it reads does: every write is taken, none
    // meets a reset, and then it reads the door's words.
    for (int part = 0; part < 8; ++part) {
        EXPECT_NO_THROW(sending.write("X-Part: " + std::to_string(part) + "\r\n")) << part;
    }
    EXPECT_NO_THROW(sending.write("\r\n"));
    const HttpAnswer answer = sending.read();
    EXPECT_EQ(answer.status, 503);
    EXPECT_NE(answer.body.find("to make room for a new one"), std::string::npos) << answer.body;
}

TEST_F(HTTPDoorServerTest, ANewcomerWhoseHeadComesAMomentAfterItConnectsIsReadThoughEveryPlaceIsHeld) {
    options.places = Bound{8, 8, 1};
    // No head grows out of its grace within the test: none may give way for a newcomer.
    headPlaces(2, std::chrono::hours(1));
    options.firstBytesPlaces = 2;
    options.firstBytesPatience = std::chrono::hours(1);
    requireToken("the-token");
    open();
    HttpClient silentFirst(door->port());
    HttpClient silentSecond(door->port());
    ASSERT_TRUE(holding(2));
    // Newcomers that have sent nothing yet wait for their first bytes, as many as there are places for them.
    auto first = std::make_unique<HttpClient>(door->port());
    ASSERT_TRUE(eventually([&] { return door->newcomersWaiting() == 1; }));
    HttpClient second(door->port());
    ASSERT_TRUE(eventually([&] { return door->newcomersWaiting() == 2; }));
    HttpClient third(door->port());
    EXPECT_TRUE(first->closedByServer()) << "past the places, the one that waited longest goes";
    ASSERT_TRUE(eventually([&] { return door->newcomersWaiting() == 2; }));
    // One whose head then comes whole is read beside the heads, and answered.
    EXPECT_EQ(second.request("POST", "/mcp", HttpClient::mcpHeaders("the-token"), doorInitializeBody).status,
              200);
    EXPECT_EQ(door->newcomersWaiting(), 1u);
    // One whose head comes in part is told why it goes.
    third.write("POST /mcp HTTP/1.1\r\n");
    const HttpAnswer told = third.read();
    EXPECT_EQ(told.status, 503);
    EXPECT_NE(told.body.find("closed before its request was read"), std::string::npos) << told.body;
    EXPECT_EQ(door->newcomersWaiting(), 0u);
    EXPECT_TRUE(holding(3)) << "the heads kept their places beside the kept-alive newcomer";
}

TEST_F(HTTPDoorServerTest, PastItsBoundALingeringCloseIsAPlainCloseAndItsPeerStillReadsWhy) {
    // One head's place, held by a head whose grace never ends: each newcomer sending part of a head is
    // turned away, and its socket would linger an hour.
    headPlaces(1, std::chrono::hours(1));
    options.lingeringSockets = 3;
    options.lingerTime = std::chrono::hours(1);
    open();
    HttpClient head(door->port());
    head.write("P");
    ASSERT_TRUE(holding(1));
    const auto descriptorsHere = [] {
        std::size_t count = 0;
        std::error_code ignored;
        for (std::filesystem::directory_iterator it("/proc/self/fd", ignored), end; it != end;
             it.increment(ignored)) {
            ++count;
        }
        return count;
    };
    const std::size_t before = descriptorsHere();
    const std::size_t newcomers = 12;
    std::vector<std::unique_ptr<HttpClient>> turnedAway;
    for (std::size_t at = 0; at < newcomers; ++at) {
        turnedAway.push_back(std::make_unique<HttpClient>(door->port()));
        turnedAway.back()->write("P");
    }
    for (const auto& client : turnedAway) {
        EXPECT_EQ(client->read().status, 503);
    }
    // This process holds the newcomers' own ends; of the door's, only the lingering ones are left.
    EXPECT_TRUE(eventually([&] {
        return descriptorsHere() <= before + newcomers + options.lingeringSockets;
    })) << descriptorsHere() - before - newcomers
        << " of the door's ends still open";
}

TEST_F(HTTPDoorServerTest,
       NewcomersTurnedAwayAreTakenAtTheirPaceTheRestWaitInTheKernelWhilePlacesAreTakenAtOnce) {
    // Two heads' places, whose heads never grow out of their grace: none gives way for a newcomer.
    headPlaces(2, std::chrono::hours(1));
    options.turnAwayBurst = 3;
    options.turnAwayWindow = std::chrono::hours(1);
    // As the door runs: a connection is taken once its first bytes came, so each is judged by its byte.
    options.silentHeldBack = std::chrono::seconds(1);
    open();
    const auto sendingAByte = [this] {
        auto client = std::make_unique<HttpClient>(door->port());
        client->write("P");
        return client;
    };
    // Places are taken however many come, and cost no pace.
    std::vector<std::unique_ptr<HttpClient>> heads;
    heads.push_back(sendingAByte());
    ASSERT_TRUE(holding(1));
    heads.push_back(sendingAByte());
    ASSERT_TRUE(holding(2));
    EXPECT_EQ(door->newcomersTurnedAway(), 0u);
    // With every place held, a burst of newcomers is turned away, each told why; the rest are left in the
    // kernel's queue instead of being taken only to be closed.
    std::vector<std::unique_ptr<HttpClient>> newcomers;
    for (int at = 0; at < 8; ++at) {
        newcomers.push_back(sendingAByte());
    }
    EXPECT_TRUE(eventually([&] { return queuedUnaccepted(door->port()) == 5; }))
        << queuedUnaccepted(door->port()) << " waiting in the kernel's queue, " << door->newcomersTurnedAway()
        << " turned away";
    EXPECT_EQ(door->newcomersTurnedAway(), 3u);
    for (int at = 0; at < 3; ++at) {
        const HttpAnswer told = newcomers[at]->read();
        EXPECT_EQ(told.status, 503) << at;
    }
    EXPECT_TRUE(holding(2)) << "the heads kept their places";
}

TEST_F(HTTPDoorServerTest, NewcomersLeftInTheKernelByThePaceAreTakenOnceItsWindowIsOut) {
    headPlaces(1, std::chrono::hours(1));
    options.turnAwayBurst = 2;
    options.turnAwayWindow = std::chrono::milliseconds(50);
    options.silentHeldBack = std::chrono::seconds(1);
    open();
    HttpClient head(door->port());
    head.write("P");
    ASSERT_TRUE(holding(1));
    std::vector<std::unique_ptr<HttpClient>> newcomers;
    for (int at = 0; at < 9; ++at) {
        newcomers.push_back(std::make_unique<HttpClient>(door->port()));
        newcomers.back()->write("P");
    }
    // Each is taken in a later window, and told why it goes.
    for (std::size_t at = 0; at < newcomers.size(); ++at) {
        EXPECT_EQ(newcomers[at]->read().status, 503) << at;
    }
    EXPECT_EQ(door->newcomersTurnedAway(), newcomers.size());
    EXPECT_EQ(queuedUnaccepted(door->port()), 0u);
}

TEST_F(HTTPDoorServerTest, OnceTheKernelsQueueIsFoundFullTheDoorTakesNewcomersUntilItHasEmptiedIt) {
    // One head's place, held for ever; a burst of one newcomer turned away in a window that never ends; a
    // queue of four.
    headPlaces(1, std::chrono::hours(1));
    options.turnAwayBurst = 1;
    options.turnAwayWindow = std::chrono::hours(1);
    options.listenBacklog = 4;
    options.silentHeldBack = std::chrono::seconds(1);
    const auto loop = std::make_shared<platform::EventLoop>("test.http");
    door = std::make_unique<HTTPDoorServer>(log.logger(), host, options, loop);
    door->start();
    HttpClient head(door->port());
    head.write("P");
    ASSERT_TRUE(holding(1));
    // The loop is held while newcomers fill the queue, as a flood fills it while the door is busy.
    std::promise<void> held;
    std::promise<void> release;
    boost::asio::post(loop->context(), [&held, released = release.get_future()] {
        held.set_value();
        released.wait();
    });
    held.get_future().wait();
    std::vector<std::unique_ptr<HttpClient>> newcomers;
    for (int at = 0; at < 5; ++at) {
        newcomers.push_back(std::make_unique<HttpClient>(door->port()));
        newcomers.back()->write("P");
    }
    const bool filled = eventually([&] { return queuedUnaccepted(door->port()) == 5; });
    release.set_value();
    ASSERT_TRUE(filled) << queuedUnaccepted(door->port()) << " in the kernel's queue";
    // Past its burst the door finds the queue full: holding back would only keep the newcomers there and drop
    // the handshakes of any other, so it takes every one, each told why it goes.
    EXPECT_TRUE(eventually([&] { return queuedUnaccepted(door->port()) == 0; }))
        << queuedUnaccepted(door->port()) << " left in the kernel's queue, " << door->newcomersTurnedAway()
        << " turned away";
    EXPECT_EQ(door->newcomersTurnedAway(), newcomers.size());
    for (std::size_t at = 0; at < newcomers.size(); ++at) {
        EXPECT_EQ(newcomers[at]->read().status, 503) << at;
    }
    // Emptied, the queue keeps the newcomers past the burst again.
    HttpClient later(door->port());
    later.write("P");
    EXPECT_TRUE(eventually([&] { return queuedUnaccepted(door->port()) == 1; }));
    EXPECT_EQ(door->newcomersTurnedAway(), newcomers.size());
    EXPECT_TRUE(holding(1)) << "the head kept its place";
}

TEST_F(HTTPDoorServerTest, AnAcceptFailingForWantOfDescriptorsPausesItsAddressAndIsLoggedOnceWithHowOften) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers probe memory through a pipe before their checks; with no descriptor left they take valid
    // objects for bad ones and stop the program.
    GTEST_SKIP() << "exhausting descriptors misleads the sanitizers' own checks";
#endif
    open();
    std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(door->port()) + "\r\n";
    for (const auto& [name, value] : HttpClient::mcpHeaders(std::nullopt)) {
        request += name + ": " + value + "\r\n";
    }
    request +=
        "Content-Length: " + std::to_string(doorInitializeBody.size()) + "\r\n\r\n" + doorInitializeBody;
    // The client's descriptor is made first: while the process has none left, only accept can fail.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    {
        sockettests::DescriptorExhaustion exhaustion;
        ASSERT_TRUE(exhaustion.exhausted());
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(door->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        ASSERT_TRUE(eventually([&] { return door->acceptsFailed() > 0; }));
        // Each try waits out a pause: a loop that tried again at once would fail thousands of times a second.
        const std::size_t tried = door->acceptsFailed();
        const auto start = Clock::now();
        ASSERT_TRUE(eventually([&] { return door->acceptsFailed() >= tried + 5; }));
        EXPECT_GE(Clock::now() - start, 4 * options.acceptPause);
    }
    // Once descriptors are free again the connection waiting in the kernel is taken and answered.
    std::string answer;
    char buffer[4096];
    for (ssize_t got = 0; answer.find("\r\n\r\n") == std::string::npos &&
                          (got = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(client);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_EQ(log.count("http door accept failed; retrying errno=24"), 1u)
        << "one line for a run of failures: " << log.text();
}

TEST_F(HTTPDoorServerTest, ANewcomerThatSendsNothingIsLetGoOnceItsPatienceRunsOut) {
    headPlaces(1, std::chrono::hours(1));
    options.firstBytesPatience = std::chrono::milliseconds(50);
    open();
    HttpClient silent(door->port());
    ASSERT_TRUE(holding(1));
    HttpClient newcomer(door->port());
    EXPECT_TRUE(newcomer.closedByServer());
    EXPECT_TRUE(eventually([&] { return door->newcomersWaiting() == 0; }));
    EXPECT_TRUE(holding(1));
}

TEST_F(HTTPDoorServerTest, AKeptConnectionGivesWayThenADribblingBodyButNeverAWholeRequest) {
    // Two places for the token, one for heads.
    fewPlaces(Bound{2, 2, 1}, 1);
    // A body that has sent a byte of its first part keeps its place for its start time, far below the
    // body's floor rate.
    options.bodyStartTimeout = std::chrono::hours(1);
    gate.together = 100;
    requireToken("the-token");
    open();
    const auto running = [this](int calls) {
        return eventually([&] {
            std::lock_guard lock(gate.lock);
            return gate.arrived == calls;
        });
    };
    // A kept-alive connection and a dribbling body, both of the token's: the kept one makes way first.
    HttpClient kept(door->port());
    initialize(kept, "the-token");
    auto dribbling = std::make_unique<HttpClient>(door->port());
    dribbling->write(headHoldingItsBody(door->port(), {"Authorization: Bearer the-token"}) + "{");
    ASSERT_TRUE(holding(2, 1));
    EXPECT_EQ(freshInitializeStatus(door->port(), "the-token"), 200);
    EXPECT_TRUE(kept.closedByServer());
    ASSERT_TRUE(holding(1, 1)) << "the fresh client's connection ended";
    // Beside a whole request being answered (its call waits), the dribbling body makes way, and is told to
    // send again.
    HttpClient whole(door->port());
    callTool(whole, initialize(whole, "the-token"), "the-token");
    ASSERT_TRUE(running(1));
    EXPECT_EQ(freshInitializeStatus(door->port(), "the-token"), 200);
    const HttpAnswer refused = dribbling->read();
    dribbling.reset();
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("retry-after"), "1");
    EXPECT_NE(refused.body.find("was not read whole"), std::string::npos) << refused.body;
    EXPECT_EQ(refused.body.find("same assistant"), std::string::npos) << "the token is every assistant's";
    ASSERT_TRUE(holding(1, 1)) << "the fresh client's connection ended";
    // With only whole requests left, a judged head is refused unread; those being answered are answered.
    HttpClient second(door->port());
    callTool(second, initialize(second, "the-token"), "the-token", 8);
    ASSERT_TRUE(running(2));
    ASSERT_TRUE(holding(2, 2));
    // It is told why before it goes.
    {
        HttpClient turned(door->port());
        const HttpAnswer told =
            turned.request("POST", "/mcp", HttpClient::mcpHeaders("the-token"), doorInitializeBody);
        EXPECT_EQ(told.status, 503);
        EXPECT_EQ(told.header("retry-after"), "1");
        EXPECT_NE(told.body.find("Quorvel is answering as many requests as it can hold"), std::string::npos)
            << told.body;
        EXPECT_TRUE(turned.closedByServer());
    }
    {
        std::lock_guard lock(gate.lock);
        gate.together = 0;
        gate.changed.notify_all();
    }
    for (HttpClient* client : {&whole, &second}) {
        EXPECT_EQ(client->read().status, 200);
    }
    EXPECT_GE(log.count("http door refused connections: every place holds one that may not go"), 1u)
        << log.text();
    EXPECT_GE(log.count("http door closed the slowest connections of credentials past their share"), 1u)
        << log.text();
}

TEST_F(HTTPDoorServerTest, ACredentialPastItsShareGivesWayToAnotherIdleFirstThenItsSlowestBody) {
    // Four places for the credentials, two for heads.
    fewPlaces(Bound{4, 4, 1}, 2);
    options.bodyStartTimeout = std::chrono::hours(1);
    gate.together = 100;
    approveTwoClients();
    open();
    const auto fresh = [this](const std::string& key) {
        try {
            HttpClient client(door->port());
            return client.request("POST", "/mcp", HttpClient::mcpHeaders(key), doorInitializeBody).status;
        } catch (const std::exception&) {
            return 0;
        }
    };
    // B's kept-alive connection; A's call being answered, a kept-alive connection and a body just begun.
    HttpClient bKept(door->port());
    initialize(bKept, "key-b");
    HttpClient aWhole(door->port());
    const std::string aSession = initialize(aWhole, "key-a");
    callTool(aWhole, aSession, "key-a");
    HttpClient aKept(door->port());
    initialize(aKept, "key-a");
    auto aSlow = std::make_unique<HttpClient>(door->port());
    aSlow->write(headHoldingItsBody(door->port(), {"Authorization: Bearer key-a"}) + "{");
    ASSERT_TRUE(holding(4, 2));
    // B's fresh clients take A's places: its kept one first, then its slowest body.
    EXPECT_EQ(fresh("key-b"), 200);
    EXPECT_TRUE(aKept.closedByServer());
    ASSERT_TRUE(holding(3, 2));
    auto aFaster = std::make_unique<HttpClient>(door->port());
    aFaster->write(headHoldingItsBody(door->port(), {"Authorization: Bearer key-a"}) + "{" +
                   std::string(32 * 1024, ' '));
    ASSERT_TRUE(holding(4, 3));
    EXPECT_EQ(fresh("key-b"), 200);
    EXPECT_EQ(aSlow->read().status, 503);
    aSlow.reset();
    ASSERT_TRUE(holding(3, 2));
    // B's kept connection was never closed for another.
    EXPECT_EQ(bKept.request("POST", "/mcp", HttpClient::mcpHeaders("key-b"), doorInitializeBody).status, 200);
    // A's calls on connections of their own: with A's places all whole requests, B is turned away.
    HttpClient aWhole2(door->port());
    callTool(aWhole2, aSession, "key-a", 8);
    ASSERT_TRUE(holding(4, 3));
    EXPECT_EQ(fresh("key-b"), 200);
    EXPECT_EQ(aFaster->read().status, 503);
    aFaster.reset();
    HttpClient aWhole3(door->port());
    callTool(aWhole3, aSession, "key-a", 9);
    ASSERT_TRUE(holding(4, 3));
    EXPECT_EQ(fresh("key-b"), 503);
    // A gives a place back after an answer.
    {
        std::lock_guard lock(gate.lock);
        gate.together = 0;
        gate.changed.notify_all();
    }
    std::size_t closing = 0;
    for (HttpClient* client : {&aWhole, &aWhole2, &aWhole3}) {
        const HttpAnswer answer = client->read();
        EXPECT_EQ(answer.status, 200);
        closing += answer.header("connection") == "close" ? 1 : 0;
    }
    EXPECT_GE(closing, 1u);
    EXPECT_EQ(fresh("key-b"), 200);
    EXPECT_EQ(bKept.request("POST", "/mcp", HttpClient::mcpHeaders("key-b"), doorInitializeBody).status, 200);
}

TEST_F(HTTPDoorServerTest, AnotherCredentialIsServedBesideABusyOneInEveryFormOfItsLoad) {
    // The body floor of 64 KiB a second, sixteen times faster, with shorter start and gap time-outs. A
    // kept-alive connection counts as quiet after 200 ms, not a second: a crowd idle 1 s between calls stands
    // for one idle 5 s or more.
    constexpr std::size_t kibibyte = 1024;
    const auto quiet = std::chrono::milliseconds(200);
    options.bodyStartTimeout = std::chrono::milliseconds(300);
    options.bodyStartBytes = 64 * kibibyte;
    options.bodyGapTimeout = std::chrono::milliseconds(300);
    options.bodyMinRate = 16 * 64 * kibibyte;
    // Six places for the credentials, two for heads; as the door runs, a client that has sent nothing yet
    // waits in the kernel.
    options.places = Bound{6, 6, 1};
    options.headPlaces = 2;
    options.headGrace = quiet;
    options.silentHeldBack = std::chrono::seconds(1);
    options.idleSilence = quiet;
    const double floor = static_cast<double>(options.bodyMinRate);
    const std::string tooSlow = "Quorvel stopped reading this request, as its body came slower than 1 MiB a "
                                "second (its first 64 KiB within 300 ms, then some every 300 ms).";
    struct Case {
        std::string name;
        EndpointAuth mode;
        Load load;
        Crowd::Pace pace;
        // Whether B's fresh clients are all served, asking again when told to. Not where B shares A's
        // credential and A's places hold whole requests: nothing may give way for B then, and B's newcomers
        // race A's for each place freed.
        bool bServed = true;
    };
    const Crowd::Pace slow{1.5 * floor, 1024 * kibibyte, 1, {}, tooSlow};
    const Crowd::Pace belowFloor{0.5 * floor, 1024 * kibibyte, 1, {}, tooSlow};
    const Crowd::Pace pipelined{0, 1024 * kibibyte, 3, {}, {}};
    const Crowd::Pace idle{0, doorInitializeBody.size(), 1, 5 * quiet, {}};
    const Case cases[] = {
        {"approval, slow bodies", EndpointAuth::approval, Load::slowBodies, slow},
        {"approval, bodies below the floor", EndpointAuth::approval, Load::bodiesBelowFloor, belowFloor},
        {"approval, pipelined bodies", EndpointAuth::approval, Load::pipelinedBodies, pipelined},
        {"approval, idle between calls", EndpointAuth::approval, Load::idleBetweenCalls, idle},
        {"token, slow bodies", EndpointAuth::token, Load::slowBodies, slow},
        {"token, bodies below the floor", EndpointAuth::token, Load::bodiesBelowFloor, belowFloor},
        {"token, pipelined bodies", EndpointAuth::token, Load::pipelinedBodies, pipelined, false},
        {"token, idle between calls", EndpointAuth::token, Load::idleBetweenCalls, idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Token mode admits one credential, the endpoint token: the crowd and the other clients share it.
        std::string aKey = "the-token";
        std::string bKey = "the-token";
        if (c.mode == EndpointAuth::approval) {
            approveTwoClients();
            aKey = "key-a";
            bKey = "key-b";
        } else {
            requireToken("the-token");
        }
        if (door) {
            door->stop();
        }
        options.port = HttpClient::freePort();
        open();
        const int port = static_cast<int>(door->port());
        // B's kept-alive connection, first. Between its calls it is quiet for longer than a kept connection
        // may be before it counts as idle; where it shares A's credential it calls again at once, as a quiet
        // one may then go for that credential's newcomers. There, one closed unanswered after its keeper
        // itself was held as long (a busy machine), from the start of one call to the end of the next one's
        // writing, the most the door can have waited for it, was quiet: the keeper stops there.
        HttpClient bKept(port);
        initialize(bKept, bKey);
        std::atomic<bool> bDone = false;
        std::atomic<int> bKeptCalls = 0;
        std::atomic<bool> bKeptQuiet = false;
        std::string bKeptFailure;
        std::jthread keeper([&] {
            try {
                auto lastBegan = Clock::now();
                while (!bDone) {
                    if (c.mode == EndpointAuth::approval) {
                        for (const auto until = Clock::now() + 2 * quiet; !bDone && Clock::now() < until;) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        }
                    }
                    const auto began = Clock::now();
                    HttpAnswer answer;
                    std::string unanswered;
                    try {
                        bKept.write(bodiedRequest(port, bKey, doorInitializeBody));
                    } catch (const std::system_error&) {
                        // Closed before it was written: the read below tells.
                    }
                    const bool keeperHeld = Clock::now() - lastBegan >= quiet;
                    lastBegan = began;
                    try {
                        answer = bKept.read();
                    } catch (const std::exception& error) {
                        unanswered = error.what();
                    }
                    if (!unanswered.empty() && keeperHeld && c.mode == EndpointAuth::token) {
                        bKeptQuiet = true;
                        return;
                    }
                    if (!unanswered.empty() || answer.status != 200 ||
                        answer.header("connection") == "close") {
                        bKeptFailure = unanswered.empty()
                                           ? std::to_string(answer.status) + " " + answer.header("connection")
                                           : unanswered;
                        return;
                    }
                    ++bKeptCalls;
                }
            } catch (const std::exception& error) {
                bKeptFailure = error.what();
            }
        });
        // The keeper stops however the case ends.
        const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)> stopsKeeper(
            &bDone, [](std::atomic<bool>* done) { *done = true; });
        Crowd crowd(port, aKey, c.load, c.pace, 6);
        // Every one of A's connections has been answered once.
        ASSERT_TRUE(eventually([&] { return crowd.outcomes.answered() >= 6; }));
        // B's fresh clients, one after another, while A presses. One told that every place holds a request
        // being answered asks again after the second it is told to wait, as clients do, for a while (on a
        // busy machine A's answers, after which its places come free, may take many seconds: up to a minute
        // where B must be served).
        const auto toWait = [](const HttpAnswer& answer) {
            return answer.status == 503 && answer.header("retry-after") == "1" &&
                   answer.body.find("Quorvel is answering as many requests as it can hold") !=
                       std::string::npos;
        };
        std::vector<int> fresh;
        // What B's fresh clients were answered when it was not 200.
        std::vector<std::string> freshWords;
        std::size_t toldToWait = 0;
        for (int at = 0; at < 8; ++at) {
            HttpAnswer answer;
            const auto asksUntil =
                std::chrono::steady_clock::now() + std::chrono::seconds(c.bServed ? 60 : 15);
            for (;;) {
                answer = freshInitialize(port, bKey);
                if (!toWait(answer) || std::chrono::steady_clock::now() >= asksUntil) {
                    break;
                }
                ++toldToWait;
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            // A refusal in other words counts as a failure.
            fresh.push_back(answer.status == 503 && !toWait(answer) ? 0 : answer.status);
            if (answer.status != 200) {
                freshWords.push_back(std::to_string(answer.status) + " " + answer.body.substr(0, 300));
            }
        }
        // What A is answered shows within its form's time.
        const auto shown = [&] {
            const CrowdOutcomes& a = crowd.outcomes;
            // Past its share while the places are full, A's answers tell it to close.
            if (c.mode == EndpointAuth::approval && c.load != Load::bodiesBelowFloor &&
                a.servedThenClosed == 0) {
                return false;
            }
            switch (c.load) {
            case Load::slowBodies:
                // Its slowest bodies make way, answered with why.
                return a.served > 0 && a.gaveWay > 0;
            case Load::pipelinedBodies:
                return a.served > 0;
            case Load::bodiesBelowFloor:
                return a.tooSlow + a.tooSlowAfterStall > 0;
            case Load::idleBetweenCalls:
                return a.served > 0 && a.closedUnanswered + a.servedThenClosed > 0;
            }
            return false;
        };
        EXPECT_TRUE(eventually(shown));
        EXPECT_TRUE(eventually([&] { return bKeptCalls >= 3 || bKeptQuiet || !bKeptFailure.empty(); }));
        bDone = true;
        keeper.join();
        crowd.stop();
        for (const int status : fresh) {
            EXPECT_TRUE(status == 200 || (!c.bServed && status == 503))
                << status << ": " << ::testing::PrintToString(freshWords);
        }
        // Only where A's places all hold whole requests may B have to wait for one of them to be answered.
        if (c.load != Load::pipelinedBodies) {
            EXPECT_EQ(toldToWait, 0u);
        }
        EXPECT_EQ(bKeptFailure, "") << "B's kept connection was closed after " << bKeptCalls << " calls";
        const CrowdOutcomes& a = crowd.outcomes;
        EXPECT_EQ(a.unexpected, 0u) << a.lastUnexpected;
        if (c.load == Load::bodiesBelowFloor) {
            EXPECT_EQ(a.served, 0u) << "a body below the floor is never read whole";
        } else {
            EXPECT_EQ(a.tooSlow, 0u) << "a body above the floor is never cut";
        }
    }
}

TEST_F(HTTPDoorServerTest, APlaceFreedForACredentialTurnedAwayIsNotRetakenByOnePastItsShare) {
    // Four places for the credentials, two for heads.
    fewPlaces(Bound{4, 4, 1}, 2);
    gate.together = 100;
    approveTwoClients();
    open();
    const auto fresh = [this](const std::string& key) {
        return freshInitialize(static_cast<int>(door->port()), key);
    };
    // B's kept-alive connection; A's other places all hold calls being answered.
    HttpClient bKept(door->port());
    initialize(bKept, "key-b");
    std::vector<std::unique_ptr<HttpClient>> aCalls;
    aCalls.push_back(std::make_unique<HttpClient>(door->port()));
    const std::string aSession = initialize(*aCalls.back(), "key-a");
    callTool(*aCalls.back(), aSession, "key-a");
    for (int id = 8; id < 10; ++id) {
        aCalls.push_back(std::make_unique<HttpClient>(door->port()));
        callTool(*aCalls.back(), aSession, "key-a", id);
    }
    ASSERT_TRUE(holding(4, 3));
    // Nothing may go for B's fresh client: it is told to ask again.
    EXPECT_EQ(fresh("key-b").status, 503);
    // A's answers then tell it to close; the places they free wait for B, not for A's next connections.
    {
        std::lock_guard lock(gate.lock);
        gate.together = 0;
        gate.changed.notify_all();
    }
    std::size_t closing = 0;
    for (auto& client : aCalls) {
        const HttpAnswer answer = client->read();
        EXPECT_EQ(answer.status, 200);
        closing += answer.header("connection") == "close" ? 1 : 0;
    }
    EXPECT_GE(closing, 1u);
    // A lets go of all of them: it holds no place, B one.
    aCalls.clear();
    ASSERT_TRUE(holding(1));
    // A's next calls, each on a connection of its own, take places up to its share beside B and no more.
    const auto running = [this](int calls) {
        return eventually([&] {
            std::lock_guard lock(gate.lock);
            return gate.arrived == calls;
        });
    };
    {
        std::lock_guard lock(gate.lock);
        gate.together = 100;
    }
    std::vector<std::unique_ptr<HttpClient>> again;
    for (int id = 20; id < 22; ++id) {
        again.push_back(std::make_unique<HttpClient>(door->port()));
        callTool(*again.back(), aSession, "key-a", id);
        ASSERT_TRUE(running(3 + static_cast<int>(again.size())));
    }
    // Past its share, A is told the place is kept for another.
    HttpClient pastShare(door->port());
    callTool(pastShare, aSession, "key-a", 22);
    const HttpAnswer refused = pastShare.read();
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(
        refused.body.find("Quorvel keeps the place that came free for another client it had to turn away"),
        std::string::npos)
        << refused.body;
    EXPECT_EQ(log.count("http door refused requests past their share while a place was kept for another "
                        "credential"),
              1u)
        << log.text();
    EXPECT_EQ(fresh("key-b").status, 200);
    EXPECT_EQ(bKept.request("POST", "/mcp", HttpClient::mcpHeaders("key-b"), doorInitializeBody).status, 200);
    {
        std::lock_guard lock(gate.lock);
        gate.together = 0;
        gate.changed.notify_all();
    }
    for (auto& client : again) {
        EXPECT_EQ(client->read().status, 200);
    }
}

TEST_F(HTTPDoorServerTest, AKeptConnectionThatBeganItsNextRequestIsToldWhyItGivesWay) {
    // Two places for the token, one for heads.
    fewPlaces(Bound{2, 2, 1}, 1);
    gate.together = 100;
    requireToken("the-token");
    open();
    // A whole request being answered, and a kept-alive connection that sent part of its next head.
    HttpClient whole(door->port());
    callTool(whole, initialize(whole, "the-token"), "the-token");
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(gate.lock);
        return gate.arrived == 1;
    }));
    HttpClient kept(door->port());
    initialize(kept, "the-token");
    kept.write("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    ASSERT_TRUE(holding(2, 1));
    // A fresh client takes the kept one's place; the kept one is answered before it goes.
    EXPECT_EQ(freshInitializeStatus(door->port(), "the-token"), 200);
    const HttpAnswer told = kept.read();
    EXPECT_EQ(told.status, 503);
    EXPECT_EQ(told.header("retry-after"), "1");
    EXPECT_NE(told.body.find("Quorvel closed this request to make room for other connections"),
              std::string::npos)
        << told.body;
    EXPECT_TRUE(kept.closedByServer());
    {
        std::lock_guard lock(gate.lock);
        gate.together = 0;
        gate.changed.notify_all();
    }
    EXPECT_EQ(whole.read().status, 200);
}

TEST_F(HTTPDoorServerTest, AHeadMustArriveWithinItsOwnTimeOutButABodyAndAKeptConnectionMayTakeLonger) {
    options.headTimeout = std::chrono::milliseconds(200);
    open();
    // Both outlast the head time-out below: one is reading its body, the other waits for its next request.
    HttpClient reading(door->port());
    reading.write("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\nhalf.");
    HttpClient kept(door->port());
    EXPECT_EQ(kept.request("GET", "/", {}).status, 404);

    HttpClient silent(door->port());
    HttpClient partial(door->port());
    partial.write("POST /mcp HTTP/1.1\r\n");
    // One more header line each time another request has been answered: the head never completes, and
    // new bytes do not extend its time.
    HttpClient trickling(door->port());
    HttpClient pacer(door->port());
    trickling.write("POST /mcp HTTP/1.1\r\n");
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    bool trickleEnded = false;
    while (!trickleEnded && Clock::now() < giveUp) {
        ASSERT_EQ(pacer.request("GET", "/", {}).status, 404);
        try {
            trickling.write("X-Trickle: 1\r\n");
        } catch (const std::system_error&) {
            trickleEnded = true;
        }
    }
    EXPECT_TRUE(trickleEnded);
    EXPECT_TRUE(silent.closedByServer());
    EXPECT_TRUE(partial.closedByServer());

    reading.write("rest.");
    EXPECT_EQ(reading.read().status, 404);
    EXPECT_EQ(kept.request("GET", "/", {}).status, 404);
}

TEST_F(HTTPDoorServerTest, AHeadThatDoesNotArriveInTimeIsClosedAndABodyIsJudgedByItsProgress) {
    options.requestTimeout = std::chrono::milliseconds(200);
    options.bodyStartTimeout = std::chrono::milliseconds(200);
    options.bodyStartBytes = 1024;
    // Only the pace of a body is judged here, not its rate.
    options.bodyMinRate = 0;
    open();
    // Its head unfinished, or the first part of its body.
    for (const std::string& part :
         {std::string("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n"),
          std::string("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\nhalf.")}) {
        HttpClient slow(door->port());
        slow.write(part);
        EXPECT_TRUE(slow.closedByServer()) << part;
    }
    // A body that keeps coming is read whole, however long it takes in all; other connections are served
    // meanwhile, each asking at once: a kept one would be let go whenever this thread waited past the
    // request time-out between two of its requests.
    HttpClient steady(door->port());
    const auto start = Clock::now();
    steady.write("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4096\r\n\r\n" +
                 std::string(2048, ' '));
    while (Clock::now() - start < 3 * options.requestTimeout) {
        HttpClient other(door->port());
        ASSERT_EQ(other.request("GET", "/", {}).status, 404);
    }
    steady.write(std::string(2048, ' '));
    EXPECT_EQ(steady.read().status, 404);
}

TEST_F(HTTPDoorServerTest, ARequestWithoutAnAcceptedCredentialIsRefusedFromItsHeadAndClosed) {
    // Were the body awaited, nothing would come back before this.
    options.requestTimeout = std::chrono::hours(1);
    requireToken("the-token");
    open();
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::optional<std::string> session;
    };
    const Case cases[] = {
        {"no credential", {}, std::nullopt},
        {"another token", {"Authorization: Bearer not-the-token"}, std::nullopt},
        {"not a bearer", {"Authorization: Basic dGhlLXRva2Vu"}, std::nullopt},
        {"with a session", {"MCP-Session-Id: S-1"}, "S-1"},
    };
    for (const Case& c : cases) {
        HttpClient client(door->port());
        client.write(headHoldingItsBody(door->port(), c.lines));
        const HttpAnswer answer = client.read();
        const mcp::HttpResponse expected = options.validator.unauthorized(c.session);
        EXPECT_EQ(answer.status, 401) << c.name;
        EXPECT_EQ(answer.body, expected.body) << c.name;
        EXPECT_EQ(answer.header("www-authenticate"), expected.headers.get("WWW-Authenticate").value_or(""))
            << c.name;
        EXPECT_EQ(answer.header("mcp-session-id"), c.session.value_or("")) << c.name;
        EXPECT_TRUE(client.closedByServer()) << c.name;
    }
    // The right token's head waits for its body and is served.
    HttpClient assistant(door->port());
    EXPECT_EQ(
        assistant.request("POST", "/mcp", HttpClient::mcpHeaders("the-token"), doorInitializeBody).status,
        200);
}

TEST_F(HTTPDoorServerTest, ABodyThatDoesNotKeepComingClosesItsConnectionAndIsLogged) {
    options.requestTimeout = std::chrono::hours(1);
    options.bodyStartTimeout = std::chrono::milliseconds(200);
    options.bodyStartBytes = 1024;
    options.bodyGapTimeout = std::chrono::milliseconds(200);
    open();
    const std::string head = headHoldingItsBody(door->port(), {});
    struct Case {
        std::string name;
        std::string bytes;
    };
    const Case cases[] = {
        {"nothing after the head", head},
        {"less than its first part", head + std::string(100, ' ')},
        {"its first part, then nothing", head + std::string(2048, ' ')},
        // Not the MCP path: a body is read there before any credential.
        {"another path", "POST /token HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 500\r\n\r\nx"},
    };
    for (const Case& c : cases) {
        HttpClient client(door->port());
        client.write(c.bytes);
        EXPECT_TRUE(client.closedByServer()) << c.name;
    }
    EXPECT_EQ(log.count("http door closed connections whose body came too slowly count=1"), 1u) << log.text();
    // A body that comes at once is read whole, its first part and the rest.
    HttpClient honest(door->port());
    honest.write(headHoldingItsBody(door->port(), {}).replace(head.find("1000000"), 7, "4096"));
    honest.write(std::string(4096, ' '));
    EXPECT_EQ(honest.read().status, 400);
}

TEST_F(HTTPDoorServerTest, ABodyMustKeepItsRateOverItsWholeLength) {
    options.requestTimeout = std::chrono::hours(1);
    options.bodyStartTimeout = std::chrono::milliseconds(200);
    options.bodyStartBytes = 1024;
    // A byte now and then would keep a body within this gap for an hour.
    options.bodyGapTimeout = std::chrono::hours(1);
    // The honest body below is owed in seconds, so that a busy machine's late thread does not make it slow.
    options.bodyMinRate = 64 * 1024;
    open();
    const std::string head = headHoldingItsBody(door->port(), {});
    HttpClient slow(door->port());
    slow.write(head + std::string(2048, ' '));
    EXPECT_TRUE(slow.closedByServer());
    EXPECT_EQ(log.count("http door closed connections whose body came too slowly count=1"), 1u) << log.text();
    // One that comes at its rate is read whole.
    HttpClient honest(door->port());
    std::string body(300 * 1024, ' ');
    honest.write(head.substr(0, head.find("1000000")) + std::to_string(body.size()) +
                 head.substr(head.find("1000000") + 7) + body);
    EXPECT_EQ(honest.read().status, 400);
}

// On a busy machine the door may fall behind in reading what a peer sent, and a body's deadline may pass
// while its bytes wait unread in the socket: they count as come, so a body above its floor is never cut for
// the door's own delay.
TEST_F(HTTPDoorServerTest, ABodyIsJudgedByAllItsPeerSentThoughTheDoorIsBehindInReadingIt) {
    constexpr std::size_t kibibyte = 1024;
    options.requestTimeout = std::chrono::hours(1);
    // Its first 64 KiB, as much as one read of the door takes, within its start time; then a KiB a second,
    // so that what waits beyond one read pays for a minute.
    options.bodyStartTimeout = std::chrono::milliseconds(500);
    options.bodyStartBytes = 64 * kibibyte;
    options.bodyGapTimeout = std::chrono::hours(1);
    options.bodyMinRate = kibibyte;
    const auto loop = std::make_shared<platform::EventLoop>("test.http");
    door = std::make_unique<HTTPDoorServer>(log.logger(), host, options, loop);
    door->start();
    // An initialize padded with white space to twice what one read takes.
    const std::string body =
        doorInitializeBody + std::string(128 * kibibyte - doorInitializeBody.size(), ' ');
    const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(door->port()) +
                             "\r\nContent-Type: application/json\r\nAccept: application/json, "
                             "text/event-stream\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    // The loop is held, as a busy machine holds its thread, from before the body's start time is up until
    // after it: the body comes meanwhile, and the door reads it only once the loop runs again. A busy machine
    // may run the hold too late, after the start time: then the connection is left and another tried.
    bool heldInTime = false;
    for (int attempt = 0; attempt < 20 && !heldInTime; ++attempt) {
        auto client = std::make_unique<HttpClient>(door->port());
        const auto headSent = Clock::now();
        client->write(head);
        ASSERT_TRUE(holding(1, 1)) << "its body is not being read";
        const auto bodyStartedBy = Clock::now();
        std::promise<Clock::time_point> holdStarted;
        std::promise<void> release;
        boost::asio::post(loop->context(), [&holdStarted, released = release.get_future()] {
            holdStarted.set_value(Clock::now());
            released.wait();
        });
        heldInTime = holdStarted.get_future().get() < headSent + options.bodyStartTimeout;
        std::jthread writer([&client, &body] {
            try {
                client->write(body);
            } catch (const std::system_error&) {
                // Cut: the answer tells.
            }
        });
        // The start time passes while the loop is held.
        std::this_thread::sleep_until(bodyStartedBy + options.bodyStartTimeout);
        release.set_value();
        if (heldInTime) {
            const HttpAnswer answer = client->read();
            EXPECT_EQ(answer.status, 200) << answer.body;
        }
        writer.join();
        client.reset();
        ASSERT_TRUE(holding(0)) << attempt;
    }
    EXPECT_TRUE(heldInTime) << "the loop was never held before the body's start time was up";
}

TEST_F(HTTPDoorServerTest, ACredentialPastItsShareOfPlacesIsRefusedUnreadAndClosesNoOtherConnection) {
    options.headTimeout = std::chrono::hours(1);
    options.bodyStartTimeout = std::chrono::hours(1);
    options.places = Bound{2, 8, 0};
    approveTwoClients();
    open();
    // Client A's holders announce a body and send a little of it; past A's share, each is refused unread.
    std::vector<std::unique_ptr<HttpClient>> holders;
    for (std::size_t at = 0; at < 6; ++at) {
        holders.push_back(std::make_unique<HttpClient>(door->port()));
        holders.back()->write(headHoldingItsBody(door->port(), {"Authorization: Bearer key-a"}) + "{");
        if (at < options.places.own) {
            ASSERT_TRUE(holding(at + 1, at + 1));
            continue;
        }
        const HttpAnswer answer = holders.back()->read();
        EXPECT_EQ(answer.status, 503) << at;
        EXPECT_EQ(answer.header("retry-after"), "1") << at;
        EXPECT_NE(answer.body.find("other connections of the same assistant"), std::string::npos)
            << answer.body;
        EXPECT_TRUE(holders.back()->closedByServer()) << at;
        // It reconnects at once: the refused connection goes.
        holders.pop_back();
        ASSERT_TRUE(holding(options.places.own, options.places.own)) << at;
    }
    // Another credential is served meanwhile, and a connection still showing its head keeps its place.
    HttpClient other(door->port());
    EXPECT_EQ(other.request("POST", "/mcp", HttpClient::mcpHeaders("key-b"), doorInitializeBody).status, 200);
    HttpClient showing(door->port());
    showing.write("POST /mcp HTTP/1.1\r\n");
    // A's two within its share are still reading their bodies: none was closed for another.
    EXPECT_TRUE(holding(4, 2));
    EXPECT_EQ(log.count("http door refused requests past their credential's share of connections count=1"),
              1u)
        << log.text();
    EXPECT_EQ(log.count("every place holds"), 0u) << log.text();
}

TEST_F(HTTPDoorServerTest,
       ABodyPastTheSumWaitsUnreadUntilRoomIsFreedWhileAnotherCredentialWithinItsShareIsTaken) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    options.incoming = Bound{4 * mebibyte, 4 * mebibyte, 64 * 1024};
    options.bodyStartTimeout = std::chrono::hours(1);
    approveTwoClients();
    auto decoder = std::make_shared<HeldWork>();
    options.decoder = decoder;
    open();
    // Trailing white space keeps a body a valid initialize.
    const std::string large = doorInitializeBody + std::string(3 * mebibyte, ' ');
    const std::string within = doorInitializeBody + std::string(3 * mebibyte / 2, ' ');
    // A's large body waits for its decoding: it holds its bytes; alone, A may hold most of the sum.
    HttpClient holder(door->port());
    holder.write(bodiedRequest(door->port(), "key-a", large));
    ASSERT_TRUE(eventually([&] { return decoder->queued() == 1; }));
    // Two more of A's wait unread, announced or chunked; none is refused. Their writes wait for the door to
    // read them.
    HttpClient announced(door->port());
    HttpClient chunked(door->port());
    std::vector<std::jthread> writers;
    for (const auto& [client, isChunked] : {std::pair{&announced, false}, std::pair{&chunked, true}}) {
        writers.emplace_back([client, isChunked, &large, port = door->port()] {
            try {
                client->write(bodiedRequest(port, "key-a", large, isChunked));
            } catch (const std::system_error&) {
                // The read below tells.
            }
        });
    }
    ASSERT_TRUE(holding(3, 3)) << door->connectionCounts().open << " " << door->connectionCounts().busy
                               << log.text();
    // B's body within its fair share of the sum is taken, and so is a small one of A's.
    HttpClient other(door->port());
    other.write(bodiedRequest(door->port(), "key-b", within));
    HttpClient small(door->port());
    small.write(bodiedRequest(door->port(), "key-a", doorInitializeBody));
    ASSERT_TRUE(eventually([&] { return decoder->queued() == 3; })) << log.text();
    // As answers start, the bodies that waited are read, one after another.
    std::size_t answered = 0;
    while (answered < 5 && eventually([&] { return decoder->queued() > 0; })) {
        answered += decoder->queued();
        decoder->runAll();
    }
    for (HttpClient* client : {&holder, &other, &small, &announced, &chunked}) {
        EXPECT_EQ(client->read().status, 200);
    }
    EXPECT_EQ(log.count("http door refused bodies"), 0u) << log.text();
}

TEST_F(HTTPDoorServerTest, AWaitingBodyTakesTheRoomOfTheSlowestBodyOrIsRefusedWhenItsStartTimeIsUp) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    options.incoming = Bound{4 * mebibyte, 4 * mebibyte, 64 * 1024};
    options.bodyStartTimeout = std::chrono::milliseconds(300);
    options.bodyStartBytes = 1;
    options.bodyGapTimeout = std::chrono::hours(1);
    options.bodyMinRate = 0;
    requireToken("the-token");
    auto decoder = std::make_shared<HeldWork>();
    options.decoder = decoder;
    open();
    const std::string large = doorInitializeBody + std::string(3 * mebibyte, ' ');
    const std::string head = bodiedRequest(door->port(), "the-token", large);
    // A body that dribbles holds its announced bytes; one that waits behind it gets its room once the
    // dribbling one has had its start time, and the dribbling one is told to send again.
    HttpClient dribbling(door->port());
    dribbling.write(head.substr(0, head.size() - large.size() + 10));
    ASSERT_TRUE(holding(1, 1));
    HttpClient waiting(door->port());
    waiting.write(head);
    const HttpAnswer gaveWay = dribbling.read();
    EXPECT_EQ(gaveWay.status, 503);
    EXPECT_EQ(gaveWay.header("retry-after"), "1");
    ASSERT_TRUE(eventually([&] { return decoder->queued() == 1; }));
    // A body waiting behind one whose whole request has arrived is refused, unread, when its start time is
    // up.
    HttpClient late(door->port());
    late.write(head);
    const HttpAnswer refused = late.read();
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("retry-after"), "1");
    EXPECT_NE(refused.body.find("Quorvel is busy reading other large requests that use the endpoint's token; "
                                "this one was not read whole"),
              std::string::npos)
        << refused.body;
    EXPECT_EQ(decoder->queued(), 1u);
    decoder->runAll();
    EXPECT_EQ(waiting.read().status, 200);
    EXPECT_EQ(
        log.count("http door refused bodies that could not start within their start time, unread count=1"),
        1u)
        << log.text();
}

TEST_F(HTTPDoorServerTest, ACredentialIsJudgedOnceARequestAndTheBodyIsDecodedOffTheLoop) {
    std::atomic<int> uses = 0;
    options.validator.tokenUsed = [&uses](Instant) { ++uses; };
    requireToken("the-token");
    auto decoder = std::make_shared<HeldWork>();
    options.decoder = decoder;
    open();
    HttpClient assistant(door->port());
    assistant.write("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(door->port()) +
                    "\r\nAuthorization: Bearer the-token\r\nContent-Type: application/json\r\n"
                    "Accept: application/json, text/event-stream\r\nContent-Length: " +
                    std::to_string(doorInitializeBody.size()) + "\r\n\r\n" + doorInitializeBody);
    ASSERT_TRUE(eventually([&] { return decoder->queued() == 1; }));
    // While the body waits for its decoding, the loop serves others.
    HttpClient other(door->port());
    EXPECT_EQ(other.request("GET", "/", {}).status, 404);
    decoder->runAll();
    const HttpAnswer answer = assistant.read();
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(uses.load(), 1);
    // A refused head is judged once too.
    HttpClient stranger(door->port());
    EXPECT_EQ(
        stranger.request("POST", "/mcp", HttpClient::mcpHeaders("not-the-token"), doorInitializeBody).status,
        401);
    EXPECT_EQ(uses.load(), 1);
}

TEST_F(HTTPDoorServerTest, ASmallBodyIsNotDecodedBehindLargeOnes) {
    auto large = std::make_shared<HeldWork>();
    auto small = std::make_shared<HeldWork>();
    options.decoder = large;
    options.smallBodyDecoder = small;
    open();
    const std::string head =
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(door->port()) +
        "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n";
    const auto sized = [&head](const std::string& body) {
        return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // Bodies past what is always taken wait for the large bodies' decoders; smaller ones have their own.
    HttpClient waiting(door->port());
    waiting.write(sized(doorInitializeBody + std::string(options.incoming.small, ' ')));
    ASSERT_TRUE(eventually([&] { return large->queued() == 1; }));
    HttpClient fresh(door->port());
    fresh.write(sized(doorInitializeBody));
    ASSERT_TRUE(eventually([&] { return small->queued() == 1; }));
    EXPECT_EQ(large->queued(), 1u);
    small->runAll();
    EXPECT_EQ(fresh.read().status, 200);
    large->runAll();
    EXPECT_EQ(waiting.read().status, 200);
}

TEST_F(HTTPDoorServerTest, ARequestDecodedAfterTheDoorStoppedOpensNoSession) {
    auto decoder = std::make_shared<HeldWork>();
    options.decoder = decoder;
    open();
    HttpClient assistant(door->port());
    assistant.write("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(door->port()) +
                    "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
                    "Content-Length: " +
                    std::to_string(doorInitializeBody.size()) + "\r\n\r\n" + doorInitializeBody);
    ASSERT_TRUE(eventually([&] { return decoder->queued() == 1; }));
    door->stop();
    decoder->runAll();
    EXPECT_EQ(host->count(), 0u);
    EXPECT_TRUE(door->transport().sessions().empty());
    EXPECT_EQ(log.count("http session opened"), 0u) << log.text();
}

TEST_F(HTTPDoorServerTest, ABurstOfLargeAnswersAfterSmallOnesHoldsAtMostTheSumAndTheOneBeingMade) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    workers = std::make_shared<mcp::ThreadPoolExecutor>(16, "door-test");
    options.answers.own = 24 * mebibyte;
    options.answers.sum = 24 * mebibyte;
    open();
    // A call that parks for the turn runs again from its start: each is made once.
    const auto ran = [this] { return answersMade.load(); };
    // Small answers bring the tool's estimate down to its floor.
    HttpClient teacher(door->port());
    const std::string session = initialize(teacher);
    for (int call = 0; call < 40; ++call) {
        callTool(teacher, session);
        ASSERT_EQ(teacher.read().status, 200);
    }
    // Then each connection of a burst asks at once for an answer that the sum holds only a few of; every call
    // has started, under its kind's estimate, before any answer grows.
    answerBytes = 8 * mebibyte;
    constexpr int burst = 16;
    {
        std::lock_guard lock(gate.lock);
        gate.together = 40 + burst;
    }
    std::vector<std::unique_ptr<HttpClient>> clients;
    for (int index = 0; index < burst; ++index) {
        clients.push_back(std::make_unique<HttpClient>(door->port()));
        // One answer past the sum at a time: on a busy machine the last comes long after the first.
        clients.back()->setReadPatience(std::chrono::minutes(5));
        callTool(*clients.back(), session, std::nullopt, 100 + index);
    }
    // Each connection held nothing: every call runs, and those past the sum take turns, each made whole
    // once the one before it was read.
    std::vector<HttpAnswer> answers(burst);
    {
        std::vector<std::jthread> readers;
        for (std::size_t index = 0; index < burst; ++index) {
            readers.emplace_back([&, index] {
                try {
                    answers[index] = clients[index]->read();
                } catch (const std::exception& error) {
                    ADD_FAILURE() << index << ": " << error.what();
                }
            });
        }
    }
    for (const HttpAnswer& answer : answers) {
        ASSERT_EQ(answer.status, 200);
        EXPECT_NE(answer.body.find("\"result\""), std::string::npos) << answer.body.substr(0, 300);
    }
    EXPECT_EQ(ran(), 40 + burst);
    EXPECT_LE(door->answersHeld().peak, options.answers.sum + answerBytes.load() + burst * 1024);
}

TEST_F(HTTPDoorServerTest, AConnectionHoldingNothingIsAnsweredWhateverOthersHoldUnreadAndTheirKindsEstimate) {
    // Far more than the sockets' buffers take, so that an unread answer stays with the door.
    constexpr std::size_t mebibyte = 1024 * 1024;
    options.answers =
        Bound{.own = 24 * mebibyte, .sum = 24 * mebibyte, .small = 64 * 1024, .firmness = Firmness::firm};
    approveTwoClients();
    open();
    // A call that parks for the turn runs again from its start: each is made once.
    const auto ran = [this] { return answersMade.load(); };
    // Two of A's connections hold unread answers of a kind that answers far past the sum.
    std::vector<std::unique_ptr<HttpClient>> holders;
    for (int at = 0; at < 2; ++at) {
        holders.push_back(std::make_unique<HttpClient>(door->port()));
        callToolOfSize(*holders.back(), initialize(*holders.back(), "key-a"), "notes_read", 16 * mebibyte, 2,
                       "key-a");
        ASSERT_EQ(holders.back()->readHead().status, 200);
    }
    ASSERT_GT(door->answersHeld().now, options.answers.sum);
    // Every other connection, of either credential, holds nothing: its small read of that kind runs.
    for (int call = 0; call < 15; ++call) {
        const std::string key = call % 2 == 0 ? "key-a" : "key-b";
        SCOPED_TRACE(key + " " + std::to_string(call));
        HttpClient reader(door->port());
        callToolOfSize(reader, initialize(reader, key), "notes_read", 301, 10 + call, key);
        const HttpAnswer answer = reader.read();
        ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
        EXPECT_EQ(nlohmann::json::parse(answer.body)["id"], 10 + call);
        EXPECT_NE(answer.body.find("\"result\""), std::string::npos) << answer.body.substr(0, 300);
    }
    EXPECT_EQ(ran(), 17);
    EXPECT_EQ(log.count("http door refused calls past their connection's share of answers"), 0u)
        << log.text();
}

TEST_F(HTTPDoorServerTest, AnAnswerIsWrittenWhileItsReaderKeepsItsFloorAndCutWhenItDoesNot) {
    answerBytes = 16 * 1024 * 1024;
    // The time-out of a request's head, which once bounded the writing of a whole answer too.
    options.requestTimeout = std::chrono::seconds(1);
    // Far above what the steady reader needs, even on a busy machine; far below what the slow ones keep.
    options.sendTimeout = std::chrono::seconds(10);
    options.answerMinRate = 2 * 1024 * 1024;
    // A quarter of an answer: one answer made past it, however much of it the sockets took, leaves no room
    // for another's.
    options.answers =
        Bound{.own = 4 * 1024 * 1024, .sum = 4 * 1024 * 1024, .small = 64 * 1024, .firmness = Firmness::firm};
    auto memory = std::make_shared<MemoryReturn>();
    options.memory = memory;
    open();
    // A reader far above the floor, with a pause longer than the request time-out and shorter than the send
    // time-out, gets it whole; a kept-alive connection is answered meanwhile, never parked behind it.
    HttpClient steady(door->port());
    callTool(steady, initialize(steady));
    const HttpAnswer head = steady.readHead();
    ASSERT_EQ(head.status, 200);
    const std::size_t length = std::stoul(head.header("content-length"));
    std::size_t read = steady.readExactly(length / 2).size();
    const auto paused = Clock::now();
    HttpClient kept(door->port());
    do {
        ASSERT_EQ(kept.request("GET", "/", {}).status, 404);
    } while (Clock::now() - paused < 2 * options.requestTimeout);
    read += steady.readExactly(length - read).size();
    EXPECT_EQ(read, length);
    // A large answer once written is freed off the loop and the memory handed back.
    EXPECT_TRUE(eventually([&] { return memory->trims() >= 1; }));
    // Readers far below the floor, once another session's call waits for the room their answers hold, are
    // cut, logged with their session and what was left, and the waiting call is made: one that takes
    // nothing, one that takes a little now and then.
    for (const std::size_t sip : {std::size_t{0}, std::size_t{4096}}) {
        HttpClient slow(door->port());
        const std::string session = initialize(slow);
        callTool(slow, session);
        ASSERT_EQ(slow.readHead().status, 200);
        HttpClient wanting(door->port());
        wanting.setReadPatience(std::chrono::minutes(5));
        callTool(wanting, initialize(wanting));
        // The reader's own pace: `sip` bytes every 20 ms, until the door says it cut it.
        const auto logged = [&] { return log.count("did not keep up session=" + session) == 1; };
        std::size_t taken = 0;
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (!logged() && taken < length && Clock::now() < giveUp) {
            if (sip > 0) {
                taken += slow.readExactly(sip).size();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(logged()) << sip << "\n" << log.text();
        EXPECT_LT(taken, length) << sip;
        const HttpAnswer made = wanting.read();
        EXPECT_EQ(made.status, 200);
        EXPECT_EQ(made.body.size(), length) << made.body.substr(0, 300);
    }
}

TEST_F(HTTPDoorServerTest, AClientReadingItsOwnAnswersOneAfterAnotherIsNeverCutForTheOnesItHasNotComeTo) {
    // A floor far shorter than the turn's patience, and half an answer of room: one unread answer leaves
    // none.
    constexpr std::size_t mebibyte = 1024 * 1024;
    answerBytes = 16 * mebibyte;
    options.sendTimeout = std::chrono::milliseconds(200);
    options.answerMinRate = 64 * 1024 * 1024;
    options.answers =
        Bound{.own = 8 * mebibyte, .sum = 8 * mebibyte, .small = 64 * 1024, .firmness = Firmness::firm};
    costs = std::make_shared<AnswerCosts>(std::chrono::seconds(2));
    options.costs = costs;
    open();
    HttpClient first(door->port());
    const std::string session = initialize(first);
    callTool(first, session, std::nullopt, 10);
    const HttpAnswer head = first.readHead();
    ASSERT_EQ(head.status, 200);
    ASSERT_TRUE(eventually([&] { return door->answersHeld().now > options.answers.sum; }));
    // The client's next call, on a connection of its own, waits for the room its first answer holds; the
    // client reads it first. Nobody else wants that room: the first answer waits for its reader, far past
    // its floor, and the second is answered with its sentence when its turn does not come.
    HttpClient second(door->port());
    callTool(second, session, std::nullopt, 11);
    const HttpAnswer words = second.read();
    ASSERT_EQ(words.status, 200);
    EXPECT_EQ(nlohmann::json::parse(words.body)["id"], 11);
    EXPECT_NE(words.body.find("it waited 2 seconds in line behind other large answers"), std::string::npos)
        << words.body.substr(0, 300);
    const std::size_t length = std::stoul(head.header("content-length"));
    EXPECT_EQ(first.readExactly(length).size(), length);
    EXPECT_EQ(log.count("did not keep up"), 0u) << log.text();
}

TEST_F(HTTPDoorServerTest, AReaderIsJudgedByWhatItTookSoOneWithinTheFloorGetsAllAndOneBelowIsCutAtItsTime) {
    // The door's floor of 64 KiB a second after 30 s, sixteen times faster, and an answer far larger than the
    // sockets' buffers.
    constexpr double scale = 16;
    constexpr std::size_t kibibyte = 1024;
    answerBytes = 8 * kibibyte * kibibyte;
    options.sendTimeout = std::chrono::milliseconds(1875);
    options.answerMinRate = static_cast<std::size_t>(64 * kibibyte * scale);
    open();
    const double floor = static_cast<double>(options.answerMinRate);
    const double grace = std::chrono::duration<double>(options.sendTimeout).count();
    struct Case {
        // The reader's pace, at the door's own scale.
        double kibibytesASecond;
        bool whole;
    };
    const Case cases[] = {
        // 8 MiB at 70 KiB a second: 117 s of the 158 s the floor allows; at 60: 137 s; at 16: below.
        {70, true},
        {60, true},
        {16, false},
    };
    struct Result {
        std::string session;
        std::size_t length = 0;
        Reading reading;
    };
    std::vector<Result> results(std::size(cases));
    std::latch headsCame(std::ssize(cases));
    AnswerTurns& turns = costs->turns();
    AnswerTurns::Ticket held = 0;
    {
        std::vector<std::jthread> readers;
        for (std::size_t at = 0; at < std::size(cases); ++at) {
            readers.emplace_back([&, at] {
                HttpClient reader(door->port());
                Result& result = results[at];
                result.session = initialize(reader);
                const auto start = Clock::now();
                callTool(reader, result.session);
                const HttpAnswer head = reader.readHead();
                headsCame.count_down();
                ASSERT_EQ(head.status, 200);
                result.length = std::stoul(head.header("content-length"));
                result.reading =
                    readAtRate(reader, result.length, cases[at].kibibytesASecond * kibibyte * scale, start);
            });
        }
        // Once their answers are made, another session's call waits for the answers' room throughout, so the
        // floor binds: the turn past the sum is held here, and that call waits for it.
        headsCame.wait();
        held = turns.tryTake(1, AnswerTurns::Road::http);
        if (held != 0) {
            const AnswerTurns::Ticket waiter = turns.ticket();
            turns.wait(waiter, {.holder = 2, .road = AnswerTurns::Road::http, .party = 2},
                       [&turns, waiter](AnswerTurns::End end) {
                           if (end == AnswerTurns::End::given) {
                               turns.release(waiter);
                           }
                       });
        } else {
            ADD_FAILURE() << "the turn was not free";
        }
    }
    turns.release(held);
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        const Case& c = cases[at];
        const Result& result = results[at];
        SCOPED_TRACE(c.kibibytesASecond);
        ASSERT_GT(result.length, answerBytes.load());
        const std::string cutLine = "did not keep up session=" + result.session;
        const double took = std::chrono::duration<double>(result.reading.took).count();
        if (c.whole) {
            EXPECT_EQ(result.reading.got, result.length) << took << " s\n" << log.text();
            EXPECT_EQ(log.count(cutLine), 0u) << log.text();
            continue;
        }
        // Cut, and never while what it read kept the floor. (How much it read first depends on how much the
        // system buffers for it, and on a busy machine on how late the door looks.)
        EXPECT_LT(result.reading.got, result.length) << took << " s";
        EXPECT_GE(took, grace + static_cast<double>(result.reading.got) / floor);
        EXPECT_TRUE(eventually([&] { return log.count(cutLine) == 1; })) << log.text();
    }
}

TEST_F(HTTPDoorServerTest, AHeadOrBodyBelowItsFloorIsAnswered408WithTheFloorInWords) {
    // The body floor of 64 KiB a second, sixteen times faster; its start and gap time-outs shorter too.
    constexpr std::size_t kibibyte = 1024;
    options.headTimeout = std::chrono::milliseconds(300);
    options.headGrace = std::chrono::milliseconds(100);
    options.bodyStartTimeout = std::chrono::milliseconds(300);
    options.bodyStartBytes = 64 * kibibyte;
    options.bodyGapTimeout = std::chrono::milliseconds(300);
    options.bodyMinRate = 16 * 64 * kibibyte;
    open();
    // A 2 MiB body at 40 KiB a second, at the same scale.
    const std::size_t length = 2 * kibibyte * kibibyte;
    const std::string head = headHoldingItsBody(door->port(), {});
    HttpClient slow(door->port());
    slow.write(head.substr(0, head.find("1000000")) + std::to_string(length) +
               head.substr(head.find("1000000") + 7));
    std::atomic<bool> told = false;
    std::jthread writer([&] {
        const auto start = Clock::now();
        std::size_t sent = 0;
        try {
            while (!told && sent < length) {
                const std::chrono::duration<double> elapsed = Clock::now() - start;
                const auto due =
                    std::min(length, static_cast<std::size_t>(16.0 * 40 * kibibyte * elapsed.count()));
                if (due > sent) {
                    slow.write(std::string(due - sent, ' '));
                    sent = due;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } catch (const std::system_error&) {
            // The door closed it.
        }
    });
    const HttpAnswer answer = slow.read();
    told = true;
    EXPECT_EQ(answer.status, 408);
    EXPECT_NE(answer.body.find("Quorvel stopped reading this request, as its body came slower than 1 MiB a "
                               "second (its first 64 KiB within 300 ms, then some every 300 ms)."),
              std::string::npos)
        << answer.body;
    EXPECT_TRUE(slow.closedByServer());
    EXPECT_EQ(log.count("http door closed connections whose body came too slowly count=1"), 1u) << log.text();
    // A head that stops half way is told once its time-out has passed.
    HttpClient halting(door->port());
    halting.write("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const HttpAnswer headAnswer = halting.read();
    EXPECT_EQ(headAnswer.status, 408);
    EXPECT_NE(headAnswer.body.find("Quorvel stopped reading this request, as its head did not come whole "
                                   "within 300 ms of its first byte. Send it again, whole."),
              std::string::npos)
        << headAnswer.body;
    EXPECT_TRUE(halting.closedByServer());
    // A connection on which nothing comes is told too.
    HttpClient silent(door->port());
    const HttpAnswer silentAnswer = silent.read();
    EXPECT_EQ(silentAnswer.status, 408);
    EXPECT_NE(silentAnswer.body.find("Quorvel closed this connection, as no request came on it."),
              std::string::npos)
        << silentAnswer.body;
}

TEST_F(HTTPDoorServerTest, TheSlowestHeadsGiveWaySoThatAFreshClientIsServedBesideMoreThanTheHeadsPlaces) {
    // Only newcomers end a trickling head: their time-out never passes.
    options.headTimeout = std::chrono::hours(1);
    options.requestTimeout = std::chrono::hours(1);
    options.places = Bound{8, 8, 1};
    options.headPlaces = 4;
    // As the door runs: a client that has sent nothing yet waits in the kernel.
    options.silentHeldBack = std::chrono::seconds(1);
    struct Case {
        const char* name;
        std::size_t piece;
        std::chrono::milliseconds every;
        bool reopen;
    };
    const Case cases[] = {
        {"a byte every 0.9 s, opened again", 1, std::chrono::milliseconds(900), true},
        {"eight bytes every 0.5 s, opened again", 8, std::chrono::milliseconds(500), true},
        {"a header line every 2 s, never opened again", 16, std::chrono::milliseconds(2000), false},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trickling trickling(door->port(), 8, c.piece, c.every, c.reopen);
        ASSERT_TRUE(eventually([&] { return door->connectionCounts().open >= 4; }));
        // A fresh client is read, in the place of the head that sent least for its age or beside heads within
        // their grace, who are told why they go; a head sent whole 0.6 s after its connection is read whole.
        EXPECT_EQ(freshInitializeStatus(door->port(), std::nullopt), 200);
        EXPECT_EQ(lateInitializeStatus(door->port(), std::chrono::milliseconds(600)), 200);
        EXPECT_TRUE(eventually([&] { return trickling.told() >= 1; }));
        trickling.stop();
        ASSERT_TRUE(holding(0));
    }
    // None was cut for its pace alone: only for a newcomer.
    EXPECT_EQ(log.count("http door closed connections whose head came too slowly"), 0u) << log.text();
}

TEST_F(HTTPDoorServerTest, AHeadInPartsFasterThanTheDrippersHoldingEveryPlaceIsServedBesideThem) {
    // The door's own time at a third or so: a grace of 300 ms, an honest head in three parts that long apart.
    options.places = Bound{8, 8, 1};
    options.headPlaces = 4;
    options.headGrace = std::chrono::milliseconds(300);
    const auto gap = std::chrono::milliseconds(300);
    // Long past the parts' 0.6 s, so that a busy machine does not time the honest head out; the re-openers,
    // which send no more, are ended by it once they stop.
    options.headTimeout = std::chrono::seconds(3);
    // As the door runs: a client that has sent nothing yet waits in the kernel.
    options.silentHeldBack = std::chrono::seconds(1);
    open();
    struct Case {
        const char* name;
        // Young re-openers: each sends a byte and nothing more, and connects again once closed.
        int reopeners;
        // Drippers: each sends a byte every `every`, and connects again once closed.
        int drippers;
        std::chrono::milliseconds every;
    };
    const Case cases[] = {
        {"young re-openers turning every place over as it grows", 8, 0, {}},
        {"drippers sending a byte every 90 ms", 0, 16, std::chrono::milliseconds(90)},
        {"both at once", 8, 16, std::chrono::milliseconds(90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Reopeners> reopeners;
        if (c.reopeners > 0) {
            reopeners.emplace(door->port(), c.reopeners, "P");
        }
        std::optional<Trickling> drippers;
        if (c.drippers > 0) {
            drippers.emplace(door->port(), c.drippers, 1, c.every, true);
        }
        ASSERT_TRUE(eventually([&] { return door->connectionCounts().open >= 4; }));
        // Each head in parts comes faster than any of them: it is never the one turned away, whether it
        // finds every place young or takes the place of one past its grace.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const HttpAnswer answer = partedInitialize(door->port(), gap);
            EXPECT_EQ(answer.status, 200) << "attempt " << attempt << ": " << answer.body;
        }
        // Those that gave way were told why, their words read before the close.
        if (drippers) {
            EXPECT_TRUE(eventually([&] { return drippers->told() >= 1; }));
            drippers->stop();
        }
        if (reopeners) {
            EXPECT_GE(reopeners->closed(), 1u);
            reopeners->stop();
        }
        ASSERT_TRUE(holding(0));
    }
}

TEST_F(HTTPDoorServerTest, AHeadThatPausesIsReadWholeWhileNoNewcomerWantsItsPlace) {
    // Its pace, a KiB a second from its grace on, would be far behind by its last part.
    options.headGrace = std::chrono::milliseconds(100);
    options.headMinRate = 1024;
    options.headTimeout = std::chrono::seconds(20);
    open();
    for (const auto pause : {std::chrono::milliseconds(300), std::chrono::milliseconds(700)}) {
        SCOPED_TRACE(pause.count());
        HttpClient pausing(door->port());
        std::string request =
            "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(door->port()) + "\r\n";
        for (const auto& [name, value] : HttpClient::mcpHeaders(std::nullopt)) {
            request += name + ": " + value + "\r\n";
        }
        request += "Content-Length: " + std::to_string(doorInitializeBody.size()) + "\r\n\r\n";
        const std::size_t third = request.size() / 3;
        pausing.write(request.substr(0, third));
        std::this_thread::sleep_for(pause);
        pausing.write(request.substr(third, third));
        std::this_thread::sleep_for(pause);
        pausing.write(request.substr(2 * third) + doorInitializeBody);
        EXPECT_EQ(pausing.read().status, 200);
    }
    EXPECT_EQ(log.count("http door closed connections whose head came too slowly"), 0u) << log.text();
}

TEST_F(HTTPDoorServerTest, AHeadPastItsShareOfTheHeadsBytesIsToldAndGoes) {
    options.headTimeout = std::chrono::hours(1);
    options.headMinRate = 1;
    // Heads of up to 1 KiB are always read; together they hold at most 8 KiB, shared among them.
    options.headBytes = Bound{1024 * 1024, 8 * 1024, 1024};
    open();
    std::vector<std::unique_ptr<HttpClient>> heads;
    for (int at = 0; at < 3; ++at) {
        heads.push_back(std::make_unique<HttpClient>(door->port()));
        heads.back()->write("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " +
                            std::string(6 * 1024, 'p'));
    }
    // Three heads of 6 KiB cannot all be held at once: one past its share is told so at once.
    ASSERT_TRUE(eventually(
        [&] { return log.count("http door refused heads past their share of the heads' bytes") >= 1; }));
    int refused = 0;
    for (auto& head : heads) {
        head->write("\r\n\r\n");
    }
    for (auto& head : heads) {
        const HttpAnswer answer = head->read();
        if (answer.status == 503) {
            EXPECT_NE(answer.body.find("reading the heads of many requests at once"), std::string::npos)
                << answer.body;
            ++refused;
        }
    }
    EXPECT_GE(refused, 1);
    EXPECT_LT(refused, 3) << "the first heads were within the sum";
    // A small head is always read.
    EXPECT_EQ(freshInitializeStatus(door->port(), std::nullopt), 200);
}

TEST_F(HTTPDoorServerTest, SilentConnectionsWaitInTheKernelWhileOneThatSendsAtOnceIsRead) {
    options.silentHeldBack = std::chrono::seconds(60);
    options.headTimeout = std::chrono::hours(1);
    options.places = Bound{8, 8, 1};
    options.headPlaces = 4;
    open();
    // Four times the heads' places, connected and silent.
    std::vector<std::unique_ptr<HttpClient>> silent;
    for (int at = 0; at < 16; ++at) {
        silent.push_back(std::make_unique<HttpClient>(door->port()));
    }
    // Clients that send at once, or whole a moment later, are read at once beside them.
    for (int at = 0; at < 3; ++at) {
        EXPECT_EQ(freshInitializeStatus(door->port(), std::nullopt), 200);
        EXPECT_EQ(lateInitializeStatus(door->port(), std::chrono::milliseconds(600)), 200);
    }
    // The kernel held every silent one back: the door holds none of them.
    EXPECT_TRUE(holding(0));
    // One that speaks at last is read at once.
    silent.front()->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(silent.front()->read().status, 404);
}

TEST_F(HTTPDoorServerTest, AKeptAliveClientIsServedBesideOneWhoseUnreadAnswerPassesTheSum) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    options.answers = Bound{.own = mebibyte, .sum = mebibyte, .small = 4 * 1024, .firmness = Firmness::firm};
    // The reader takes nothing for the test's length, and is never cut.
    options.sendTimeout = std::chrono::hours(1);
    open();
    // A client reads the head of an answer far larger than the sum and than what the sockets' buffers take,
    // and leaves the rest unread.
    HttpClient reader(door->port(), 4096);
    callToolOfSize(reader, initialize(reader), "notes_read", 16 * mebibyte, 2);
    const HttpAnswer held = reader.readHead();
    ASSERT_EQ(held.status, 200);
    ASSERT_GE(door->answersHeld().now, mebibyte) << "the unread answer holds more than the sum";
    // Another client of the same credential, calling again and again on its kept connection, is answered
    // every time: what the other holds is the other's.
    HttpClient kept(door->port());
    const std::string session = initialize(kept);
    for (int call = 0; call < 20; ++call) {
        callToolOfSize(kept, session, "calendar_today", 100, 10 + call);
        const HttpAnswer answer = kept.read();
        ASSERT_EQ(answer.status, 200) << call << ": " << answer.body.substr(0, 300);
        EXPECT_NE(answer.body.find("\"result\""), std::string::npos) << answer.body.substr(0, 300);
    }
    reader.readExactly(std::stoul(held.header("content-length")));
}

TEST_F(HTTPDoorServerTest, AnswersPastWhatTheSumHasLeftTakeTurnsAndEachIsMadeWhole) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    constexpr int calls = 4;
    workers = std::make_shared<mcp::ThreadPoolExecutor>(calls, "door-test");
    options.answers = Bound{.own = mebibyte, .sum = mebibyte, .small = 4 * 1024, .firmness = Firmness::firm};
    // Every call has started, under the floor of the kind's estimate, before any answer grows.
    gate.together = calls;
    open();
    HttpClient opener(door->port());
    const std::string session = initialize(opener);
    std::vector<std::unique_ptr<HttpClient>> clients;
    for (int at = 0; at < calls; ++at) {
        clients.push_back(std::make_unique<HttpClient>(door->port()));
        clients.back()->setReadPatience(std::chrono::minutes(5));
        callToolOfSize(*clients.back(), session, "notes_read", 4 * mebibyte, 100 + at);
    }
    // Each reads its answer as it comes, in whatever order the turns went.
    std::vector<HttpAnswer> answers(calls);
    {
        std::vector<std::jthread> readers;
        for (std::size_t at = 0; at < calls; ++at) {
            readers.emplace_back([&, at] { answers[at] = clients[at]->read(); });
        }
    }
    for (int at = 0; at < calls; ++at) {
        const HttpAnswer& answer = answers[static_cast<std::size_t>(at)];
        ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
        const nlohmann::json message = nlohmann::json::parse(answer.body);
        EXPECT_EQ(message["id"], 100 + at);
        EXPECT_TRUE(message.contains("result")) << answer.body.substr(0, 300);
    }
    // One answer past the sum at a time, the next once the one before was read: none made and thrown away.
    EXPECT_EQ(making.most(), 1);
    EXPECT_TRUE(eventually([&] { return door->answersHeld().now == 0; }));
    EXPECT_LE(door->answersHeld().peak, 4 * mebibyte + mebibyte);
}

TEST_F(HTTPDoorServerTest, APortInUseIsRefusedWithTheSentence) {
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    door = std::make_unique<HTTPDoorServer>(log.logger(), host, options);
    try {
        door->start();
        ADD_FAILURE() << "the door opened on a port in use";
    } catch (const HTTPDoorError& error) {
        EXPECT_EQ(error.kind(), HTTPDoorError::Case::portUnavailable);
        const std::string number = std::to_string(options.port);
        EXPECT_EQ(std::string(error.what()),
                  "another program uses port " + number +
                      ", so Quorvel could not open its local address http://127.0.0.1:" + number +
                      "/mcp. Quit that program (ss -ltnp 'sport = :" + number +
                      "' names it), or switch the local address off.");
    }
    EXPECT_FALSE(door->isOpen());
    EXPECT_EQ(log.count("http door open"), 0u);
    ::close(holder);
}

TEST_F(HTTPDoorServerTest, OpensOnceClosesAndOpensAgain) {
    door = std::make_unique<HTTPDoorServer>(log.logger(), host, options);
    door->stop();
    EXPECT_EQ(log.count("http door closed"), 0u);
    door->start();
    door->start();
    EXPECT_EQ(log.count("http door open"), 1u);
    EXPECT_GE(door->addressCount(), 1u);
    {
        HttpClient client(door->port());
        initialize(client);
        door->stop();
        EXPECT_TRUE(client.closedByServer());
    }
    EXPECT_FALSE(door->isOpen());
    ASSERT_TRUE(eventually([&] { return host->count() == 0; }));
    EXPECT_EQ(log.count("http door closed"), 1u);
    door->start();
    HttpClient again(door->port());
    EXPECT_EQ(initialize(again).size(), 36u);
}

TEST(HTTPDoorError, BindFailureNamesTheAddress) {
    EXPECT_EQ(std::string(HTTPDoorError::bindFailed("127.0.0.1", 13579, "Permission denied").what()),
              "Quorvel could not open its local address on 127.0.0.1:13579: Permission denied");
}

} // namespace
} // namespace quorvel
