#include "ConnectionsPaneFixture.h"

#include "MCP/Server/Server.h"
#include "MCP/Server/ThreadPoolExecutor.h"
#include "QuorvelApp/Http/HTTPDoorServer.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelCore/Access/AccessKey.h"

#include "Support/Eventually.h"
#include "Support/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {
namespace {

using ::quorvel::testing::HttpClient;

const std::string modeSessionsInitializeBody =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"pane-test","version":"1.0"}}})";
const std::string modeSessionsPingBody = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";

/// The pane's model over the real door on a free loopback port, its sessions served by a session host
/// that records them in the registry the pane reads.
class ConnectionsPaneModeSessionsTest : public desktoptests::ConnectionsPaneFixture {
protected:
    ConnectionsPaneModeSessionsTest() {
        port = HttpClient::freePort();
        makeDoor = [this](HTTPDoorServer::Options options) {
            realDoor = std::make_shared<HTTPDoorServer>(log.logger(), host, std::move(options));
            return realDoor;
        };
    }
    ~ConnectionsPaneModeSessionsTest() override {
        if (realDoor) {
            realDoor->stop();
        }
        host->stopAll(std::chrono::steady_clock::now() + std::chrono::seconds(20));
        settle();
    }

    /// Opens a session with `bearer`; its id, or "" when refused.
    std::string initialize(const std::optional<std::string>& bearer) {
        HttpClient client(static_cast<int>(port));
        const auto answer =
            client.request("POST", "/mcp", HttpClient::mcpHeaders(bearer), modeSessionsInitializeBody);
        return answer.status == 200 ? answer.header("mcp-session-id") : "";
    }
    int ping(const std::optional<std::string>& bearer, const std::string& session) {
        HttpClient client(static_cast<int>(port));
        return client.request("POST", "/mcp", HttpClient::mcpHeaders(bearer, session), modeSessionsPingBody)
            .status;
    }
    /// The live sessions the pane shows for the connection `id`, once the registry settled on `count`.
    bool paneShows(std::string_view id, std::size_t count) {
        return ::quorvel::testing::eventually([&] {
            settle();
            std::size_t found = 0;
            for (const Session& session : sessions.sessions()) {
                found += session.via.connection() == id ? 1 : 0;
            }
            return found == count;
        });
    }
    std::string tokenNow() { return tokens().cached()->secret; }

    std::shared_ptr<mcp::Executor> workers = std::make_shared<mcp::ThreadPoolExecutor>(2, "pane-test");
    std::shared_ptr<SessionHost> host = std::make_shared<SessionHost>(
        log.logger(), std::shared_ptr<SessionRegistry>(std::shared_ptr<SessionRegistry>{}, &sessions),
        [this](std::int64_t) {
            return std::make_shared<mcp::Server>(mcp::ServerInfo{"Test", "1", std::nullopt},
                                                 mcp::ServerCapabilities{}, std::nullopt,
                                                 mcp::ServerConfiguration{false, workers});
        });
    std::shared_ptr<HTTPDoorServer> realDoor;
};

TEST_F(ConnectionsPaneModeSessionsTest, SwitchingOpenAndTokenEndsTheirSessionsAndKeepsOAuthOnes) {
    defaults->setBool("connections.localAddress", true);
    defaults->setString("connections.auth", "approval");
    build();
    ASSERT_TRUE(realDoor && realDoor->isOpen());
    const AccessKey key = AccessKey::mint();
    const HTTPConnection granted = endpoint->endpoint()->keys().record(ConnectionName::other("Granted"),
                                                                       CredentialKind::oauthToken, key);
    settle();
    const std::string oauthSession = initialize(key.presented);
    ASSERT_FALSE(oauthSession.empty());
    ASSERT_TRUE(paneShows(granted.id, 1));

    // Open, as the pane chooses it: asked first, then confirmed.
    model->confirmAuth(EndpointAuth::open);
    finishBackground();
    ASSERT_EQ(sheetKind(), desktoptests::SheetKind::openingDoor);
    model->setAuth(EndpointAuth::open);
    finishBackground();
    const std::string openSession = initialize(std::nullopt);
    ASSERT_FALSE(openSession.empty());
    ASSERT_TRUE(paneShows(HTTPConnection::unkeyedID, 1));
    EXPECT_EQ(model->unkeyedSessions().size(), 1u);

    // Open to token: the open session ends, the OAuth one stays.
    model->confirmAuth(EndpointAuth::token);
    finishBackground();
    EXPECT_TRUE(paneShows(HTTPConnection::unkeyedID, 0));
    EXPECT_TRUE(model->unkeyedSessions().empty());
    EXPECT_EQ(ping(tokenNow(), openSession), 404);
    EXPECT_TRUE(paneShows(granted.id, 1));
    const std::string tokenSession = initialize(tokenNow());
    ASSERT_FALSE(tokenSession.empty());
    ASSERT_TRUE(paneShows(HTTPConnection::endpointID, 1));
    EXPECT_EQ(ping(tokenNow(), tokenSession), 200);

    // Token to open: the token session ends, the OAuth one stays.
    const std::string oldToken = tokenNow();
    model->confirmAuth(EndpointAuth::open);
    finishBackground();
    model->setAuth(EndpointAuth::open);
    finishBackground();
    EXPECT_TRUE(paneShows(HTTPConnection::endpointID, 0));
    EXPECT_EQ(ping(oldToken, tokenSession), 404);
    EXPECT_TRUE(paneShows(granted.id, 1));
    EXPECT_EQ(log.count("http session ended by a change of mode"), 2u);

    // Back in approval mode the OAuth session answers as before.
    model->setAuth(EndpointAuth::approval);
    finishBackground();
    EXPECT_EQ(ping(key.presented, oauthSession), 200);
}

} // namespace
} // namespace quorvel
