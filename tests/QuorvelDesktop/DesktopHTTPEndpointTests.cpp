#include "QuorvelDesktop/Connections/DesktopHTTPEndpoint.h"

#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/HTTPConnectionStore.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Sessions/LogCapture.h"

#include "Support/TemporaryFolder.h"

#include "DesktopEndpointParts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <pthread.h>
#include <string>

namespace quorvel {
namespace {

using ::testing::HasSubstr;

/// A door that records what the wiring asks of it: it can refuse to open, and hang in its stop until
/// released. At each change of mode it notes the token hash the requests would be checked against.
class WiringFakeDoor final : public HTTPDoorControl {
public:
    explicit WiringFakeDoor(HTTPDoorServer::Options given)
        : options(std::move(given)) {}

    struct Change {
        std::vector<HTTPConnection> rows;
        bool open = false;
    };

    HTTPDoorServer::Options options;
    std::vector<Change> changes;
    std::optional<std::int64_t> refusePort;
    std::vector<std::optional<CredentialHash>> hashesAtAuthChange;
    std::shared_future<void> hang;
    std::atomic<int> stops = 0;
    /// The name of the thread the last stop ran on.
    std::string stoppedOn;

    void connectionsChanged(const std::vector<HTTPConnection>& rows, bool open) override {
        changes.push_back({rows, open});
        if (open && refusePort) {
            throw HTTPDoorError::portUnavailable(*refusePort);
        }
    }
    void authChanged() override { hashesAtAuthChange.push_back(options.validator.endpointHash()); }
    void stop() override {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        stoppedOn = name;
        if (hang.valid()) {
            hang.wait();
        }
        ++stops;
    }
};

/// The wiring over files in a temporary folder, a fake run's environment and a fake door; the main queue
/// (where the stored connections are told) runs when the test says.
class DesktopHTTPEndpointTest : public ::testing::Test {
protected:
    DesktopHTTPEndpoint& make() {
        wiring = std::make_unique<DesktopHTTPEndpoint>(
            log.logger(), queue,
            desktoptests::fakeRunEndpointParts(
                folder, 45121, socketPath, defaults, [this](HTTPDoorServer::Options options) {
                    ++doorsMade;
                    door = std::make_shared<WiringFakeDoor>(std::move(options));
                    return door;
                }));
        return *wiring;
    }
    /// Stores one connection before the wiring starts, as an earlier run left it.
    void storeOneConnection() {
        platform::ManualMainQueue other;
        AccessKeyRegistry keys(std::make_shared<HTTPConnectionStore>(socketPath), log.logger(), other);
        keys.record(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken,
                    AccessKey::mint());
    }

    ::quorvel::testing::TemporaryFolder folder;
    const std::string socketPath = folder.file("q.sock");
    ::quorvel::testing::LogCapture log;
    platform::ManualMainQueue queue;
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<WiringFakeDoor> door;
    int doorsMade = 0;
    std::unique_ptr<DesktopHTTPEndpoint> wiring;
};

TEST_F(DesktopHTTPEndpointTest, TheDoorFollowsTheLocalAddressSettingElseWhetherAConnectionIsStored) {
    struct Case {
        std::optional<bool> localAddress;
        bool rowStored;
        bool open;
    };
    const Case cases[] = {
        {true, false, true},  {true, true, true},           {false, false, false},
        {false, true, false}, {std::nullopt, false, false}, {std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "localAddress=" << (c.localAddress ? (*c.localAddress ? "true" : "false") : "absent")
                     << " rowStored=" << c.rowStored);
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        defaults = std::make_shared<platform::InMemoryUserDefaults>();
        if (c.localAddress) {
            defaults->setBool("connections.localAddress", *c.localAddress);
        }
        if (c.rowStored) {
            storeOneConnection();
        }
        make().start();
        // Prepared, not yet matched: the first match runs on the main queue.
        ASSERT_TRUE(door);
        EXPECT_TRUE(door->changes.empty());
        queue.runAll();
        ASSERT_EQ(door->changes.size(), 1u);
        EXPECT_EQ(door->changes[0].open, c.open);
        // A closed door is told no rows, so every stored connection's sessions end.
        EXPECT_EQ(door->changes[0].rows.size(), c.open && c.rowStored ? 1u : 0u);
        EXPECT_EQ(wiring->failure(), std::nullopt);
        wiring.reset();
        door.reset();
    }
}

TEST_F(DesktopHTTPEndpointTest, SwitchingTheLocalAddressMatchesTheDoorAtOnce) {
    make().start();
    queue.runAll();
    ASSERT_FALSE(door->changes.back().open);
    defaults->setBool("connections.localAddress", true);
    wiring->onLocalAddressChanged();
    EXPECT_TRUE(door->changes.back().open);
    defaults->setBool("connections.localAddress", false);
    wiring->onLocalAddressChanged();
    EXPECT_FALSE(door->changes.back().open);
}

TEST_F(DesktopHTTPEndpointTest, ADoorThatCannotOpenIsKeptAsTheFailureUntilItOpens) {
    defaults->setBool("connections.localAddress", true);
    make().start();
    door->refusePort = 45121;
    queue.runAll();
    const std::string sentence = HTTPDoorError::portUnavailable(45121).what();
    EXPECT_EQ(wiring->failure(), sentence);
    EXPECT_THAT(log.text(), HasSubstr("http door did not open"));
    EXPECT_THAT(log.text(), HasSubstr(sentence));

    // Switching off does not open, so it clears the failure as any successful match does.
    door->refusePort.reset();
    wiring->onLocalAddressChanged();
    EXPECT_EQ(wiring->failure(), std::nullopt);
    EXPECT_TRUE(door->changes.back().open);
}

TEST_F(DesktopHTTPEndpointTest, AnUnreadableConnectionsFileLeavesNoEndpointForTheRun) {
    std::filesystem::create_directories(folder.file("http-connections.json"));
    make().start();
    EXPECT_EQ(doorsMade, 0);
    EXPECT_EQ(wiring->endpoint(), nullptr);
    ASSERT_TRUE(wiring->failure());
    EXPECT_THAT(*wiring->failure(), HasSubstr("http-connections.json"));
    EXPECT_THAT(log.text(), HasSubstr("http door unavailable"));
    // Nothing prepares it again, and nothing here fails.
    wiring->start();
    wiring->onLocalAddressChanged();
    wiring->onAuthChanged();
    EXPECT_EQ(doorsMade, 0);
    EXPECT_TRUE(wiring->stop());
}

TEST_F(DesktopHTTPEndpointTest, AChangeOfTokenIsInTheBoxBeforeTheDoorEndsTheSessions) {
    make().start();
    queue.runAll();
    HTTPEndpoint& endpoint = *wiring->endpoint();
    const EndpointToken before = *endpoint.tokens().cached();
    const EndpointToken after = endpoint.tokens().reissue().token;
    ASSERT_NE(before.secret, after.secret);
    wiring->onAuthChanged();
    ASSERT_EQ(door->hashesAtAuthChange.size(), 1u);
    EXPECT_EQ(door->hashesAtAuthChange[0], CredentialHash::hashing(after.secret));

    // A mode without a token: the box is emptied first.
    endpoint.tokens().clear();
    wiring->onAuthChanged();
    EXPECT_EQ(door->hashesAtAuthChange.back(), std::nullopt);
}

TEST_F(DesktopHTTPEndpointTest, RevokingAnEndpointTokenRowReissuesTheTokenAndReportsTheRewrite) {
    make().start();
    queue.runAll();
    HTTPEndpoint& endpoint = *wiring->endpoint();
    const std::string old = endpoint.tokens().cached()->secret;
    const HTTPConnection row = endpoint.keys().record(ConnectionName::assistant(Assistant::cursor),
                                                      CredentialKind::endpointToken, AccessKey{old});
    const DesktopHTTPEndpoint::Revoked revoked = wiring->revoke(row.id);
    EXPECT_TRUE(revoked.reissued);
    EXPECT_NE(endpoint.tokens().cached()->secret, old);
    EXPECT_EQ(door->hashesAtAuthChange.back(), CredentialHash::hashing(endpoint.tokens().cached()->secret));
    // The rewrite is handed back to run elsewhere; the only endpoint-token row is gone, so it rewrites
    // nothing.
    ASSERT_TRUE(revoked.rewrite);
    EXPECT_EQ(revoked.rewrite(), AssistantLauncher::RewriteOutcome{});

    const HTTPConnection approved = endpoint.keys().record(ConnectionName::other("Remote"),
                                                           CredentialKind::oauthToken, AccessKey::mint());
    const DesktopHTTPEndpoint::Revoked plain = wiring->revoke(approved.id);
    EXPECT_FALSE(plain.reissued);
    EXPECT_FALSE(plain.rewrite);
}

TEST_F(DesktopHTTPEndpointTest, QuittingWaitsForTheDoorToStopButNotPastTheLimit) {
    make().start();
    EXPECT_TRUE(wiring->stop());
    EXPECT_EQ(door->stops.load(), 1);
    EXPECT_EQ(door->stoppedOn, "quorvel.httpoff");

    std::promise<void> release;
    make().start();
    door->hang = release.get_future().share();
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_FALSE(wiring->stop(std::chrono::milliseconds(100)));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
    EXPECT_THAT(log.text(), HasSubstr("http door did not stop in time"));
    // The stopping thread keeps its door; released, it finishes on its own.
    std::weak_ptr<WiringFakeDoor> hanging = door;
    wiring.reset();
    door.reset();
    EXPECT_FALSE(hanging.expired());
    release.set_value();
}

} // namespace
} // namespace quorvel
