#include "ConnectionsPaneFixture.h"

#include "MCP/Server/Server.h"
#include "MCP/Server/ThreadPoolExecutor.h"
#include "QuorvelApp/Http/HTTPDoorServer.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelDesktop/Views/RowStates.h"

#include "Support/Eventually.h"
#include "Support/HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

/// Another program's listener on 127.0.0.1:`port` while it lives.
class PaneTestPortHolder {
public:
    explicit PaneTestPortHolder(std::int64_t port)
        : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Past the door's connections still waiting out their close; a listening door still refuses it.
        const int reuse = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        held_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd_, 1) == 0;
    }
    ~PaneTestPortHolder() { release(); }
    PaneTestPortHolder(const PaneTestPortHolder&) = delete;
    PaneTestPortHolder& operator=(const PaneTestPortHolder&) = delete;
    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
    bool held_ = false;
};

/// How often `text` says `part`.
std::size_t paneTestOccurrences(const QString& text, const QString& part) {
    return static_cast<std::size_t>(text.count(part));
}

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

TEST_F(ConnectionsPaneModeSessionsTest, ThePaneShowsTheDoorAsItIsAtEverySwitch) {
    build();
    ASSERT_TRUE(realDoor);
    ASSERT_FALSE(realDoor->isOpen());
    PaneTestPortHolder other(port);
    ASSERT_TRUE(other.held());

    // Switched on while another program holds the port: on, not open, and why, said once.
    model->setLocalAddressEnabled(true);
    EXPECT_FALSE(realDoor->isOpen());
    EXPECT_THAT(log.text(), ::testing::HasSubstr("http door did not open"));
    ConnectionsPane shown = model->pane();
    EXPECT_TRUE(shown.isLocalFailing());
    EXPECT_EQ(shown.line(ConnectionsPane::Way::local, 0), "on \u00b7 could not open");
    EXPECT_EQ(shown.summaryLine(0), "Direct only \u00b7 0 connected now");
    QVariantMap map = model->paneMap();
    EXPECT_FALSE(map["isLocalServing"].toBool());
    EXPECT_EQ(map["localMark"].toInt(), int(RowStates::Mark::Attention));
    EXPECT_EQ(map["pills"].toMap()["local"].toMap()["tone"].toInt(), int(RowStates::Tone::Alert));
    const QString sentence = map["failureLine"].toString();
    EXPECT_TRUE(sentence.contains(QString::number(port))) << sentence.toStdString();
    EXPECT_EQ(paneTestOccurrences(sentence, "could not open"), 1u) << sentence.toStdString();

    // The port freed, off and on again: the door opens and the pane says so, with no sentence left.
    other.release();
    model->setLocalAddressEnabled(false);
    EXPECT_EQ(model->pane().line(ConnectionsPane::Way::local, 0), "off");
    EXPECT_EQ(model->failure(), std::nullopt);
    model->setLocalAddressEnabled(true);
    ASSERT_TRUE(realDoor->isOpen());
    HttpClient client(static_cast<int>(port));
    EXPECT_EQ(
        client.request("POST", "/mcp", HttpClient::mcpHeaders(std::nullopt), modeSessionsPingBody).status,
        401);
    shown = model->pane();
    EXPECT_FALSE(shown.failure);
    EXPECT_EQ(shown.line(ConnectionsPane::Way::local, 0), "on \u00b7 nothing using it");
    EXPECT_EQ(shown.summaryLine(0), "Direct + address \u00b7 0 connected now");
    map = model->paneMap();
    EXPECT_TRUE(map["isLocalServing"].toBool());
    EXPECT_EQ(map["localMark"].toInt(), int(RowStates::Mark::Live));
    EXPECT_TRUE(map["failureLine"].toString().isEmpty());

    // Off, taken again, and on: the pane says it failed again at once.
    model->setLocalAddressEnabled(false);
    PaneTestPortHolder again(port);
    ASSERT_TRUE(again.held());
    model->setLocalAddressEnabled(true);
    EXPECT_TRUE(model->pane().isLocalFailing());
}

} // namespace
} // namespace quorvel
