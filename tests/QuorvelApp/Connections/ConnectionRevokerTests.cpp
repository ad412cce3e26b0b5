#include "QuorvelApp/Connections/ConnectionRevoker.h"

#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel {
namespace {

using testing::LogCapture;
using testing::ScratchFolder;

class ConnectionRevokerTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    const std::string socketPath = (folder.path() / "mcp.sock").string();
    LogCapture log;
    platform::ManualMainQueue mainQueue;
    AccessKeyRegistry registry{std::make_shared<HTTPConnectionStore>(socketPath), log.logger(), mainQueue};
    EndpointTokenStore tokens{socketPath, log.logger()};
    std::optional<TokenHashBox> box;
    std::vector<EndpointToken> rewrites;
    std::optional<ConnectionRevoker> revoker;

    void SetUp() override {
        tokens.ensure();
        box.emplace(tokens.currentHash());
        revoker.emplace(registry, &tokens, &*box,
                        [this](const EndpointToken& token) { rewrites.push_back(token); });
    }

    HTTPConnection recordWithToken(Assistant assistant) {
        return registry.record(ConnectionName::assistant(assistant), CredentialKind::endpointToken,
                               AccessKey{tokens.cached()->secret});
    }
};

TEST_F(ConnectionRevokerTest, RevokingAnEndpointTokenRowReissuesTheSharedToken) {
    const EndpointToken old = *tokens.cached();
    const HTTPConnection revoked = recordWithToken(Assistant::cursor);
    const HTTPConnection kept = recordWithToken(Assistant::zed);

    const ConnectionRevoker::Outcome outcome = revoker->revoke(revoked.id);
    EXPECT_EQ(outcome.revoked, std::vector<HTTPConnection>{revoked});
    ASSERT_TRUE(outcome.reissued);
    EXPECT_TRUE(outcome.reissued->saved());
    EXPECT_NE(outcome.reissued->token.secret, old.secret);
    EXPECT_EQ(tokens.cached(), outcome.reissued->token);
    // The revoked assistant's copy stops working at once.
    EXPECT_EQ(box->stored(), CredentialHash::hashing(outcome.reissued->token.secret));
    EXPECT_NE(box->stored(), CredentialHash::hashing(old.secret));
    EXPECT_EQ(rewrites, std::vector<EndpointToken>{outcome.reissued->token});
    EXPECT_EQ(registry.connections(), std::vector<HTTPConnection>{kept});
}

TEST_F(ConnectionRevokerTest, OtherRowsAndUnknownIdsLeaveTheTokenAlone) {
    const EndpointToken token = *tokens.cached();
    const HTTPConnection oauth =
        registry.record(ConnectionName::other("Bot"), CredentialKind::oauthToken, AccessKey::mint());
    EXPECT_EQ(revoker->revoke(oauth.id).revoked, std::vector<HTTPConnection>{oauth});
    EXPECT_FALSE(revoker->revoke("nobody").reissued);
    EXPECT_EQ(tokens.cached(), token);
    EXPECT_EQ(box->stored(), CredentialHash::hashing(token.secret));
    EXPECT_TRUE(rewrites.empty());
}

TEST_F(ConnectionRevokerTest, WithoutATokenThereIsNothingToReissue) {
    const HTTPConnection row = recordWithToken(Assistant::cursor);
    tokens.clear();
    box->replace(std::nullopt);
    const ConnectionRevoker::Outcome outcome = revoker->revoke(row.id);
    EXPECT_EQ(outcome.revoked.size(), 1u);
    EXPECT_FALSE(outcome.reissued);
    EXPECT_EQ(tokens.cached(), std::nullopt);
    EXPECT_TRUE(rewrites.empty());

    ConnectionRevoker withoutStore(registry, nullptr, nullptr);
    // No token is cached any more: the row keeps a key of its own.
    const HTTPConnection other = registry.record(ConnectionName::assistant(Assistant::zed),
                                                 CredentialKind::endpointToken, AccessKey::mint());
    EXPECT_FALSE(withoutStore.revoke(other.id).reissued);
}

TEST_F(ConnectionRevokerTest, AFailedRevocationChangesNoToken) {
    const EndpointToken token = *tokens.cached();
    const HTTPConnection row = recordWithToken(Assistant::cursor);
    std::filesystem::create_directories(folder.file("http-connections.json.new/x"));
    EXPECT_THROW(revoker->revoke(row.id), HTTPConnectionStoreError);
    EXPECT_EQ(tokens.cached(), token);
    EXPECT_EQ(registry.connections(), std::vector<HTTPConnection>{row});
    EXPECT_TRUE(rewrites.empty());
}

} // namespace
} // namespace quorvel
