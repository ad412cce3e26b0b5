#include "QuorvelApp/Connections/ConnectionUses.h"

#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "Support/HeldWork.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const Instant usesStart = utcInstant(2026, 3, 14, 9, 0, 0);

// A registry with one row of its own credential and one holding the endpoint token, its uses noted through
// `ConnectionUses` whose saving waits until the test runs it.
class ConnectionUsesTest : public ::testing::Test {
protected:
    ConnectionUsesTest() {
        keys->record(ConnectionName::other("own"), CredentialKind::oauthToken, AccessKey{"own"});
        keys->record(ConnectionName::other("shared"), CredentialKind::endpointToken, AccessKey{"shared"});
        mainQueue.runAll();
    }

    std::optional<Instant> savedUse(std::size_t row) const {
        return HTTPConnectionStore((folder.path() / "mcp.sock").string()).load().at(row).lastUsedAt;
    }

    testing::ScratchFolder folder;
    testing::LogCapture log;
    platform::ManualMainQueue mainQueue;
    int nextID = 0;
    std::shared_ptr<AccessKeyRegistry> keys = std::make_shared<AccessKeyRegistry>(
        std::make_shared<HTTPConnectionStore>((folder.path() / "mcp.sock").string()), log.logger(), mainQueue,
        [] { return usesStart; }, [this] { return "ID" + std::to_string(++nextID); });
    std::shared_ptr<testing::HeldWork> saver = std::make_shared<testing::HeldWork>();
    ConnectionUses uses{keys, saver};
};

TEST_F(ConnectionUsesTest, AUseIsSavedOnTheSaverNotOnTheThreadThatNotesIt) {
    uses.used("ID1", usesStart + std::chrono::seconds(1));
    uses.tokenUsed(usesStart + std::chrono::seconds(2));
    // Noted again before the saver ran: one hand-over takes the newest of each.
    uses.used("ID1", usesStart + std::chrono::seconds(3));
    EXPECT_EQ(savedUse(0), std::nullopt);
    EXPECT_EQ(savedUse(1), std::nullopt);
    EXPECT_EQ(saver->queued(), 1u);
    saver->runAll();
    EXPECT_EQ(savedUse(0), usesStart + std::chrono::seconds(3));
    EXPECT_EQ(savedUse(1), usesStart + std::chrono::seconds(2));
}

TEST_F(ConnectionUsesTest, AUseKeptInMemoryWithinTheMinuteIsSavedByAFlush) {
    uses.used("ID1", usesStart + std::chrono::seconds(1));
    uses.tokenUsed(usesStart + std::chrono::seconds(2));
    saver->runAll();
    // Within the minute: the registry keeps them in memory.
    uses.used("ID1", usesStart + std::chrono::seconds(20));
    uses.tokenUsed(usesStart + std::chrono::seconds(25));
    saver->runAll();
    // Not even handed over yet.
    uses.tokenUsed(usesStart + std::chrono::seconds(30));
    EXPECT_EQ(savedUse(0), usesStart + std::chrono::seconds(1));
    EXPECT_EQ(savedUse(1), usesStart + std::chrono::seconds(2));
    // A clean stop: what is noted, handed over or not, reaches the file.
    uses.flush();
    EXPECT_EQ(savedUse(0), usesStart + std::chrono::seconds(20));
    EXPECT_EQ(savedUse(1), usesStart + std::chrono::seconds(30));
}

} // namespace
} // namespace quorvel
