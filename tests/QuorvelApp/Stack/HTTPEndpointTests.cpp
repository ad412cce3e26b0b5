/*
 * Runs an HTTPEndpoint with a listening HTTPDoorServer on a local port and checks, over HTTP and
 * in the stored connections, who is let in and when the door is open. A test usually sets the
 * defaults, then has prepare build the endpoint, build the door from the endpoint's options and
 * attach the two. Admitted requests open sessions in the fixture's SessionHost, which later pings
 * probe with the same or another bearer. Observers wait on a manual main queue, so a change that
 * reaches the door through them takes effect only once the queue is drained.
 */
#include "QuorvelApp/Stack/HTTPEndpoint.h"

#include "MCP/Server/Server.h"
#include "MCP/Server/ThreadPoolExecutor.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "Support/Eventually.h"
#include "Support/HttpClient.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {
namespace {

using testing::HttpAnswer;
using testing::HttpClient;

const std::string endpointInitializeBody =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"endpoint-test","version":"1.0"}}})";
const std::string pingBody = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";

/// An endpoint over files in a temporary folder, a door over a session host whose servers answer the MCP
/// basics, and the main queue the registry's observers run on, drained by the test.
class HTTPEndpointTest : public ::testing::Test {
protected:
    HTTPEndpointTest() {
        // The factory reads workers through this, so the host must not call it once the fixture is
        // gone.
        host = std::make_shared<SessionHost>(log.logger(), registry, [this](std::int64_t) {
            return std::make_shared<mcp::Server>(mcp::ServerInfo{"Test", "1", std::nullopt},
                                                 mcp::ServerCapabilities{}, std::nullopt,
                                                 mcp::ServerConfiguration{false, workers});
        });
    }
    ~HTTPEndpointTest() override {
        // The door stops first, so that no request arrives while the endpoint lets go of it and
        // the host ends the sessions. Either pointer may be empty, since some tests build an
        // endpoint of their own or none that survives its constructor.
        if (door) {
            door->stop();
        }
        if (endpoint) {
            endpoint->detach();
        }
        host->stopAll(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    }

    // Set the defaults before calling this, because the preparation already acts on them: token
    // mode, for one, mints its token here. The door needs the endpoint's options, so it is built
    // second, and draining the queue lets the door settle before the test looks at it. A second
    // call replaces both objects, so stop the old door and detach the old endpoint first.
    HTTPEndpoint& prepare(HTTPEndpoint::Opening opening) {
        HTTPEndpoint::Parts parts;
        parts.socketPath = folder.file("mcp.sock");
        parts.port = HttpClient::freePort();
        parts.defaults = defaults;
        parts.opening = opening;
        // Notes each secret handed on for the assistants, so that a test can tell how often that
        // happened and with which token.
        parts.rewriteAssistants = [this](const EndpointToken& token) { rewritten.push_back(token.secret); };
        endpoint = std::make_unique<HTTPEndpoint>(log.logger(), mainQueue, std::move(parts));
        door = std::make_unique<HTTPDoorServer>(log.logger(), host, endpoint->doorOptions());
        endpoint->attach(*door);
        mainQueue.runAll();
        return *endpoint;
    }

    // Initializes a session with `bearer`; its id, or "" when refused.
    std::string initialize(const std::optional<std::string>& bearer) {
        // Each call has a client object of its own; the bearer and the session id are all that the
        // test carries from one request to the next.
        HttpClient client(static_cast<int>(door->port()));
        const HttpAnswer answer =
            client.request("POST", "/mcp", HttpClient::mcpHeaders(bearer), endpointInitializeBody);
        return answer.status == 200 ? answer.header("mcp-session-id") : "";
    }

    // The status tells the outcomes apart: 200 for a live session, 401 when the bearer is refused,
    // 404 when the bearer is good but the session is gone.
    int ping(const std::optional<std::string>& bearer, const std::string& session) {
        HttpClient client(static_cast<int>(door->port()));
        return client.request("POST", "/mcp", HttpClient::mcpHeaders(bearer, session), pingBody).status;
    }

    HTTPConnection recordOAuth(const AccessKey& key) {
        HTTPConnection row =
            endpoint->keys().record(ConnectionName::other("Probe"), CredentialKind::oauthToken, key);
        // Observers of the stored rows run from the queue; without this a door that follows the
        // rows would not yet have seen the new one.
        mainQueue.runAll();
        return row;
    }

    testing::TemporaryFolder folder;
    testing::LogCapture log;
    // Runs nothing until a test calls runAll. It is declared before the registry and the endpoint,
    // which are given a reference to it, and so outlives them.
    platform::ManualMainQueue mainQueue;
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<SessionRegistry> registry = std::make_shared<SessionRegistry>(log.logger(), mainQueue);
    std::shared_ptr<mcp::Executor> workers = std::make_shared<mcp::ThreadPoolExecutor>(2, "endpoint-test");
    std::shared_ptr<SessionHost> host;
    std::unique_ptr<HTTPEndpoint> endpoint;
    // Declared after the host and the endpoint, so it is destroyed before both.
    std::unique_ptr<HTTPDoorServer> door;
    std::vector<std::string> rewritten;
};

TEST_F(HTTPEndpointTest, RevokingAnEndpointTokenRowReissuesTheTokenAndEndsTokenSessions) {
    defaults->setString("connections.auth", "token");
    prepare(HTTPEndpoint::Opening::alwaysOpen);
    ASSERT_TRUE(door->isOpen());
    const std::string oldToken = endpoint->tokens().cached()->secret;
    // This row holds the endpoint's own live token, not a key of its own, so revoking it means
    // replacing that token, which outcome.reissued reports.
    const HTTPConnection row = endpoint->keys().record(ConnectionName::assistant(Assistant::cursor),
                                                       CredentialKind::endpointToken, AccessKey{oldToken});
    mainQueue.runAll();
    const std::string session = initialize(oldToken);
    ASSERT_FALSE(session.empty());
    ASSERT_EQ(ping(oldToken, session), 200);

    const ConnectionRevoker::Outcome outcome = endpoint->revoke(row.id);
    mainQueue.runAll();
    ASSERT_TRUE(outcome.reissued);
    const std::string newToken = endpoint->tokens().cached()->secret;
    EXPECT_NE(newToken, oldToken);
    // Exactly one entry: the token minted during prepare was not handed on, and the old one was
    // not written again.
    EXPECT_EQ(rewritten, std::vector<std::string>{newToken});

    // The revoked copy stops working at once, and the session it opened is gone.
    EXPECT_TRUE(initialize(oldToken).empty());
    // The old token fails at authorization with 401. The new one passes it and gets 404, which
    // shows that the session itself has ended and is not merely out of the old token's reach.
    EXPECT_EQ(ping(oldToken, session), 401);
    EXPECT_EQ(ping(newToken, session), 404);
    // The reissue must end the session once and as a revoke, not as a change of mode as well.
    EXPECT_EQ(log.count("http session ended by revoke"), 1u) << log.text();
    EXPECT_EQ(log.count("http session ended by a change of mode"), 0u) << log.text();
    EXPECT_FALSE(initialize(newToken).empty());
    // The row is removed, not carried over to the new token.
    EXPECT_TRUE(endpoint->keys().connections().empty());
}

TEST_F(HTTPEndpointTest, ARequestTheTokenAdmitsIsAUseOfTheRowsThatHoldTheToken) {
    defaults->setString("connections.auth", "token");
    prepare(HTTPEndpoint::Opening::alwaysOpen);
    const std::string token = endpoint->tokens().cached()->secret;
    endpoint->keys().record(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken,
                            AccessKey{token});
    // A row with another secret, which must stay unused while the token is in use. It is recorded
    // second, so it is rows[1] below and the token's row is rows[0].
    recordOAuth(AccessKey{"oauth-secret"});

    // A refused request is no use.
    EXPECT_TRUE(initialize(std::string("not-the-token")).empty());
    EXPECT_EQ(endpoint->keys().connections()[0].lastUsedAt, std::nullopt);

    const std::string session = initialize(token);
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(ping(token, session), 200);
    // Saved off the threads that serve: the use reaches the file, so it outlives the run.
    EXPECT_TRUE(testing::eventually(
        [&] { return HTTPConnectionStore(folder.file("mcp.sock")).load()[0].lastUsedAt.has_value(); }));
    // The check above loaded the file through a store of its own; these are the rows the running
    // registry holds, which must agree.
    const std::vector<HTTPConnection> rows = endpoint->keys().connections();
    EXPECT_NE(rows[0].lastUsedAt, std::nullopt);
    EXPECT_EQ(rows[1].lastUsedAt, std::nullopt);
}

TEST_F(HTTPEndpointTest, RevokingAStoredConnectionEndsOnlyItsSessions) {
    defaults->setString("connections.auth", "approval");
    prepare(HTTPEndpoint::Opening::alwaysOpen);
    const AccessKey first = AccessKey::mint();
    const AccessKey second = AccessKey::mint();
    // Only the first row is kept, for its id; the second key is there to show that its session is
    // spared.
    const HTTPConnection firstRow = recordOAuth(first);
    recordOAuth(second);
    const std::string firstSession = initialize(first.presented);
    const std::string secondSession = initialize(second.presented);
    ASSERT_FALSE(firstSession.empty());
    ASSERT_FALSE(secondSession.empty());

    endpoint->revoke(firstRow.id);
    mainQueue.runAll();
    // Here 401 means that the key itself is no longer accepted, while the second key still reaches
    // its session.
    EXPECT_EQ(ping(first.presented, firstSession), 401);
    EXPECT_EQ(ping(second.presented, secondSession), 200);
    EXPECT_EQ(log.count("http session ended by revoke"), 1u);
    // Sessions are logged by the registry's number; the transport's id is a handle that stays out of the log.
    EXPECT_EQ(log.text().find(firstSession), std::string::npos);

    // A change of mode ends the sessions of open and token mode only.
    endpoint->onAuthChanged();
    // A stored key admitted this session, not the token or open mode, so it still answers.
    EXPECT_EQ(ping(second.presented, secondSession), 200);
}

TEST_F(HTTPEndpointTest, TheDoorFollowsTheLocalAddressRule) {
    defaults->setString("connections.auth", "approval");
    // With connections.localAddress unset the stored rows decide: none keeps the door closed, the
    // first one opens it, and revoking the last closes it again.
    prepare(HTTPEndpoint::Opening::followLocalAddress);
    // No connection and no setting: prepared, closed.
    EXPECT_FALSE(door->isOpen());

    const AccessKey key = AccessKey::mint();
    const HTTPConnection row = recordOAuth(key);
    EXPECT_TRUE(door->isOpen());
    const std::string session = initialize(key.presented);
    ASSERT_FALSE(session.empty());

    // Revoking the last connection ends its session and closes the door.
    endpoint->revoke(row.id);
    mainQueue.runAll();
    EXPECT_FALSE(door->isOpen());
    // A closed door alone would only make the session unreachable; the empty registry shows that
    // it has really ended.
    EXPECT_EQ(registry->sessions().size(), 0u);

    // Switched off, the door stays closed whatever is stored; switched on, it opens at once.
    defaults->setBool("connections.localAddress", false);
    // The same call opened the door above, when the setting was unset; an explicit false outweighs
    // the stored row.
    recordOAuth(AccessKey::mint());
    EXPECT_FALSE(door->isOpen());
    defaults->setBool("connections.localAddress", true);
    // Called directly with the current rows, so the changed setting is applied without draining
    // the queue.
    endpoint->matchDoor(endpoint->keys().connections());
    EXPECT_TRUE(door->isOpen());
}

TEST_F(HTTPEndpointTest, ADoorThatCannotOpenKeepsItsSentenceUntilItOpens) {
    defaults->setBool("connections.localAddress", true);
    defaults->setString("connections.auth", "open");
    // Put together by hand and not with prepare, because the port has to be one that is already
    // taken.
    HTTPEndpoint::Parts parts;
    parts.socketPath = folder.file("mcp.sock");
    parts.defaults = defaults;
    // Hold a port so that the door cannot bind it.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so bind picks a free port; getsockname then reads back which one, in
    // network byte order, for parts.port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    parts.port = ntohs(address.sin_port);
    endpoint = std::make_unique<HTTPEndpoint>(log.logger(), mainQueue, std::move(parts));
    door = std::make_unique<HTTPDoorServer>(log.logger(), host, endpoint->doorOptions());
    endpoint->attach(*door);
    mainQueue.runAll();
    EXPECT_FALSE(door->isOpen());
    // An ASSERT, because the next line dereferences the optional and must not run when it is
    // empty.
    ASSERT_TRUE(endpoint->failure());
    EXPECT_NE(endpoint->failure()->find("another program uses port"), std::string::npos);
    EXPECT_EQ(log.count("http door did not open"), 1u);

    ::close(holder);
    // An empty list is enough, since the setting is on and the door does not depend on stored
    // rows. Opening it also clears the failure kept from the first try.
    endpoint->matchDoor({});
    EXPECT_TRUE(door->isOpen());
    EXPECT_FALSE(endpoint->failure());
}

TEST_F(HTTPEndpointTest, TokenModeMintsATokenAtOnceAndOtherModesDoNot) {
    defaults->setString("connections.auth", "open");
    prepare(HTTPEndpoint::Opening::alwaysOpen);
    // Open mode admits requests without a bearer, so preparing it leaves no token behind.
    EXPECT_FALSE(endpoint->tokens().cached());
    // The next prepare destroys this endpoint while the old door still exists, so the two are
    // parted first.
    door->stop();
    endpoint->detach();

    defaults->setString("connections.auth", "token");
    prepare(HTTPEndpoint::Opening::alwaysOpen);
    ASSERT_TRUE(endpoint->tokens().cached());
    // Shows that the door accepts the very token that cached() returns.
    EXPECT_FALSE(initialize(endpoint->tokens().cached()->secret).empty());
}

TEST_F(HTTPEndpointTest, WithNobodyToAskNoSessionWaitsForConsent) {
    defaults->setString("connections.auth", "open");
    // Asks for consent before a session, yet prepare sets nothing in the parts that could give it;
    // the request must then go through and not hang.
    defaults->setBool("connections.askBefore", true);
    prepare(HTTPEndpoint::Opening::alwaysOpen);
    EXPECT_FALSE(initialize(std::nullopt).empty());
    // An empty queue shows that no question was left there for someone to answer.
    EXPECT_EQ(mainQueue.pendingCount(), 0u);
}

TEST_F(HTTPEndpointTest, AnUnreadableClientsFileFailsThePreparationAndIsLeftAlone) {
    // JSON that breaks off after the key. It lies in the same folder as the socket path, which is
    // where the endpoint looks for it.
    const std::string path = folder.write("oauth-clients.json", "{\"clients\":");
    HTTPEndpoint::Parts parts;
    parts.socketPath = folder.file("mcp.sock");
    parts.port = HttpClient::freePort();
    parts.defaults = defaults;
    try {
        // Built as a temporary only for what its constructor throws; the fixture's endpoint stays
        // empty, so there is nothing to detach afterwards.
        HTTPEndpoint(log.logger(), mainQueue, std::move(parts));
        FAIL() << "prepared over an unreadable clients file";
    } catch (const platform::SecureFileError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with(path + " could not be read: ")) << error.what();
    }
    // Reading the file back shows that the failed preparation did not replace it with an empty or
    // repaired one, which would lose whatever it held.
    std::ifstream file(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "{\"clients\":");
}

TEST_F(HTTPEndpointTest, TheGivenRegistryIsTheOneUsed) {
    auto keys = std::make_shared<AccessKeyRegistry>(
        std::make_shared<HTTPConnectionStore>(folder.file("mcp.sock")), log.logger(), mainQueue);
    HTTPEndpoint::Parts parts;
    parts.socketPath = folder.file("mcp.sock");
    parts.port = HttpClient::freePort();
    parts.defaults = defaults;
    parts.keys = keys;
    HTTPEndpoint given(log.logger(), mainQueue, std::move(parts));
    // The addresses are compared because a second registry over the same file could hold equal
    // rows and still notify other observers.
    EXPECT_EQ(&given.keys(), keys.get());
}

TEST_F(HTTPEndpointTest, OpeningOrClosingTheInvitationMatchesTheDoorAgain) {
    // With the setting on, the door is due to open without any stored row, so the occupied port
    // alone keeps it closed.
    defaults->setBool("connections.localAddress", true);
    defaults->setString("connections.auth", "approval");
    HTTPEndpoint::Parts parts;
    parts.socketPath = folder.file("mcp.sock");
    parts.defaults = defaults;
    // Holds a port picked by the system, as in the test of the door that cannot open, so that the
    // first attempt is sure to fail.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    parts.port = ntohs(address.sin_port);
    endpoint = std::make_unique<HTTPEndpoint>(log.logger(), mainQueue, std::move(parts));
    door = std::make_unique<HTTPDoorServer>(log.logger(), host, endpoint->doorOptions());
    endpoint->attach(*door);
    mainQueue.runAll();
    // Makes sure that the first attempt failed; otherwise the open door at the end would say
    // nothing about the invitation.
    ASSERT_TRUE(endpoint->failure());

    ::close(holder);
    // The port is free by now and the test does not call matchDoor itself, so a door open after
    // the drain is the invitation's doing.
    endpoint->oauth().invite();
    mainQueue.runAll();
    EXPECT_TRUE(door->isOpen());
    EXPECT_FALSE(endpoint->failure());
}

} // namespace
} // namespace quorvel
