#include "QuorvelApp/Http/HTTPDoorServer.h"

#include "MCP/Server/Server.h"
#include "MCP/Server/ThreadPoolExecutor.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelApp/Stack/SessionHost.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "Support/HttpClient.h"

#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::HttpAnswer;
using testing::HttpClient;

const std::string doorInitializeBody =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"door-test","version":"1.0"}}})";
const HttpClient::Headers mcpHeaders{{"Accept", "application/json, text/event-stream"},
                                     {"Content-Type", "application/json"}};

using testing::eventually;

/// A door in open mode over a session host whose servers answer only the MCP basics, with an injected clock.
class HTTPDoorServerTest : public ::testing::Test {
protected:
    HTTPDoorServerTest() {
        host = std::make_shared<SessionHost>(log.logger(), registry, [this](std::int64_t) {
            return std::make_shared<mcp::Server>(mcp::ServerInfo{"Test", "1", std::nullopt},
                                                 mcp::ServerCapabilities{}, std::nullopt,
                                                 mcp::ServerConfiguration{false, workers});
        });
        options.port = HttpClient::freePort();
        options.validator = HTTPKeyValidator{{},
                                             options.port,
                                             [] { return EndpointAuth::open; },
                                             [] { return std::nullopt; },
                                             [] { return utcInstant(2026, 3, 14); }};
        options.clock = [this] { return now.load(); };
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

    std::string initialize(HttpClient& client) {
        const HttpAnswer answer = client.request("POST", "/mcp", mcpHeaders, doorInitializeBody);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.header("mcp-session-id");
    }

    testing::LogCapture log;
    platform::ManualMainQueue mainQueue;
    std::shared_ptr<SessionRegistry> registry = std::make_shared<SessionRegistry>(log.logger(), mainQueue);
    std::shared_ptr<mcp::Executor> workers = std::make_shared<mcp::ThreadPoolExecutor>(2, "door-test");
    std::shared_ptr<SessionHost> host;
    std::atomic<Clock::time_point> now{Clock::now()};
    HTTPDoorServer::Options options;
    std::unique_ptr<HTTPDoorServer> door;
};

TEST_F(HTTPDoorServerTest, ASessionIsOpenedThroughTheHostOnBehalfOfItsConnection) {
    open();
    HttpClient client(door->port());
    const std::string id = initialize(client);
    EXPECT_EQ(id.size(), 36u);
    ASSERT_EQ(registry->sessions().size(), 1u);
    EXPECT_EQ(registry->sessions()[0].via.connection(), "unkeyed");
    EXPECT_EQ(log.count("http session opened"), 1u);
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

TEST_F(HTTPDoorServerTest, ConnectionsOverTheLimitAreClosedAndLoggedOnce) {
    options.maxConnections = 2;
    open();
    HttpClient first(door->port());
    HttpClient second(door->port());
    // Answered, so both are accepted and counted.
    EXPECT_EQ(first.request("GET", "/", {}).status, 404);
    EXPECT_EQ(second.request("GET", "/", {}).status, 404);
    for (int extra = 0; extra < 2; ++extra) {
        HttpClient over(door->port());
        EXPECT_TRUE(over.closedByServer());
    }
    EXPECT_EQ(log.count("http door refused connections over the limit"), 1u);
    // The ones admitted go on being served.
    EXPECT_EQ(first.request("GET", "/", {}).status, 404);
}

TEST_F(HTTPDoorServerTest, ARequestThatDoesNotArriveInTimeIsClosed) {
    options.requestTimeout = std::chrono::milliseconds(200);
    open();
    HttpClient slow(door->port());
    slow.write("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_TRUE(slow.closedByServer());
    // Another connection is not held up by it.
    HttpClient other(door->port());
    EXPECT_EQ(other.request("GET", "/", {}).status, 404);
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
