#include "QuorvelApp/Connections/AccessKeyRegistry.h"

#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace quorvel {
namespace {

using testing::LogCapture;
using testing::ScratchFolder;

const Instant registryStart = utcInstant(2026, 3, 14, 9, 0, 0);

std::vector<std::string> connectionIds(const std::vector<HTTPConnection>& rows) {
    std::vector<std::string> made;
    for (const HTTPConnection& row : rows) {
        made.push_back(row.id);
    }
    return made;
}

class AccessKeyRegistryTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    const std::string socketPath = (folder.path() / "mcp.sock").string();
    const std::string path = (folder.path() / "http-connections.json").string();
    std::shared_ptr<HTTPConnectionStore> store = std::make_shared<HTTPConnectionStore>(socketPath);
    LogCapture log;
    platform::ManualMainQueue mainQueue;
    Instant now = registryStart;
    int nextID = 0;

    std::unique_ptr<AccessKeyRegistry> makeRegistry() {
        return std::make_unique<AccessKeyRegistry>(
            store, log.logger(), mainQueue, [this] { return now; },
            [this] { return "ID" + std::to_string(++nextID); });
    }

    /// Every list the observer is told, in order.
    AccessKeyRegistry::Observer recorder(std::vector<std::vector<HTTPConnection>>& told) {
        return [&told](const std::vector<HTTPConnection>& rows) { told.push_back(rows); };
    }

    std::vector<HTTPConnection> saved() const { return HTTPConnectionStore(socketPath).load(); }
    void breakSaving() const { std::filesystem::create_directories(path + ".new/x"); }
    void mendSaving() const { std::filesystem::remove_all(path + ".new"); }
};

TEST_F(AccessKeyRegistryTest, ARecordedRowIsSavedAndToldToEveryObserverInOrder) {
    AccessKeyRegistry registry(store, log.logger(), mainQueue, [this] { return now; });
    std::vector<std::string> calls;
    std::vector<std::vector<HTTPConnection>> told;
    registry.observe([&](const std::vector<HTTPConnection>& rows) {
        calls.push_back("first");
        told.push_back(rows);
    });
    registry.observe([&](const std::vector<HTTPConnection>&) { calls.push_back("second"); });

    const AccessKey secret = AccessKey::mint();
    const HTTPConnection row =
        registry.record(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken, secret);
    EXPECT_EQ(row.id.size(), 36u);
    EXPECT_EQ(row.createdAt, registryStart);
    EXPECT_EQ(row.lastUsedAt, std::nullopt);
    EXPECT_EQ(row.credentialHash, CredentialHash::hashing(secret.presented));
    EXPECT_EQ(saved(), std::vector<HTTPConnection>{row});
    EXPECT_TRUE(calls.empty()) << "observers ran outside the main queue";

    EXPECT_EQ(mainQueue.runAll(), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::vector<HTTPConnection>{row});
    EXPECT_EQ(registry.verify(secret.presented), row);
    EXPECT_EQ(registry.verify(secret.presented + "x"), std::nullopt);
}

TEST_F(AccessKeyRegistryTest, AFailedRecordThrowsChangesNothingAndTellsNoOne) {
    auto registry = makeRegistry();
    registry->record(ConnectionName::other("kept"), CredentialKind::oauthToken, AccessKey{"a"});
    mainQueue.runAll();
    const std::vector<HTTPConnection> before = registry->connections();
    std::vector<std::vector<HTTPConnection>> told;
    registry->observe(recorder(told));

    breakSaving();
    try {
        registry->record(ConnectionName::other("lost"), CredentialKind::oauthToken, AccessKey{"b"});
        ADD_FAILURE() << "recorded";
    } catch (const HTTPConnectionStoreError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("the connections could not be saved to "))
            << error.what();
    }
    EXPECT_EQ(registry->connections(), before);
    EXPECT_EQ(registry->verify("b"), std::nullopt);
    EXPECT_EQ(mainQueue.pendingCount(), 0u);
    EXPECT_EQ(saved(), before);
}

TEST_F(AccessKeyRegistryTest, RevokeReturnsTheRemovedRowsAndAFailedOnePutsThemBack) {
    auto registry = makeRegistry();
    for (const char* secret : {"a", "b", "c"}) {
        registry->record(ConnectionName::other(secret), CredentialKind::oauthToken, AccessKey{secret});
    }
    const std::vector<HTTPConnection> all = registry->connections();

    breakSaving();
    EXPECT_THROW(registry->revoke("ID2"), HTTPConnectionStoreError);
    EXPECT_EQ(registry->connections(), all);
    mendSaving();

    const std::vector<HTTPConnection> removed = registry->revoke("ID2");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], all[1]);
    EXPECT_EQ(connectionIds(registry->connections()), (std::vector<std::string>{"ID1", "ID3"}));
    EXPECT_EQ(saved(), registry->connections());
    EXPECT_EQ(registry->verify("b"), std::nullopt);
}

TEST_F(AccessKeyRegistryTest, RevokingAnUnknownIdSavesAndPublishesTheUnchangedList) {
    auto registry = makeRegistry();
    registry->record(ConnectionName::other("a"), CredentialKind::oauthToken, AccessKey{"a"});
    mainQueue.runAll();
    std::vector<std::vector<HTTPConnection>> told;
    registry->observe(recorder(told));
    std::filesystem::remove(path);

    EXPECT_TRUE(registry->revoke("nobody").empty());
    EXPECT_EQ(saved(), registry->connections());
    mainQueue.runAll();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], registry->connections());
}

TEST_F(AccessKeyRegistryTest, AUseIsSavedAndPublishedOnlyAfterAMinutesGap) {
    auto registry = makeRegistry();
    registry->record(ConnectionName::other("a"), CredentialKind::oauthToken, AccessKey{"a"});
    mainQueue.runAll();
    std::vector<std::vector<HTTPConnection>> told;
    registry->observe(recorder(told));

    struct Step {
        int secondsAfterStart;
        bool published;
        int savedSecond;
    };
    // Never used: saved at once. 10 s later: memory only. 60 s after that touch exactly: saved. The gap
    // counts from the previous use, saved or not.
    const Step steps[] = {{0, true, 0},     {10, false, 0},   {70, true, 70},
                          {129, false, 70}, {130, false, 70}, {190, true, 190}};
    std::size_t expectedTold = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.secondsAfterStart);
        const Instant at = registryStart + std::chrono::seconds(step.secondsAfterStart);
        registry->touch("ID1", at);
        EXPECT_EQ(registry->connections()[0].lastUsedAt, at);
        EXPECT_EQ(saved()[0].lastUsedAt, registryStart + std::chrono::seconds(step.savedSecond));
        mainQueue.runAll();
        expectedTold += step.published ? 1 : 0;
        ASSERT_EQ(told.size(), expectedTold);
        EXPECT_EQ(told.back()[0].lastUsedAt, registryStart + std::chrono::seconds(step.savedSecond));
    }
}

TEST_F(AccessKeyRegistryTest, AUseOfTheSharedTokenIsNotedOnEveryRowThatHoldsItAndNoOther) {
    auto registry = makeRegistry();
    registry->touchTokenHolders(registryStart);
    EXPECT_FALSE(std::filesystem::exists(path)) << "no holder, nothing to save";
    registry->record(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken,
                     AccessKey{"shared"});
    registry->record(ConnectionName::other("Probe"), CredentialKind::oauthToken, AccessKey{"own"});
    registry->record(ConnectionName::assistant(Assistant::claudeCode), CredentialKind::endpointToken,
                     AccessKey{"shared"});
    mainQueue.runAll();
    std::vector<std::vector<HTTPConnection>> told;
    registry->observe(recorder(told));

    const Instant first = registryStart + std::chrono::seconds(5);
    registry->touchTokenHolders(first);
    const std::vector<std::optional<Instant>> used = {first, std::nullopt, first};
    for (const auto& rows : {registry->connections(), saved()}) {
        ASSERT_EQ(rows.size(), 3u);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].lastUsedAt, used[i]) << i;
        }
    }
    mainQueue.runAll();
    EXPECT_EQ(told.size(), 1u);

    // Within the minute: memory only, as for any other use.
    registry->touchTokenHolders(first + std::chrono::seconds(10));
    EXPECT_EQ(registry->connections()[0].lastUsedAt, first + std::chrono::seconds(10));
    EXPECT_EQ(saved()[0].lastUsedAt, first);
    mainQueue.runAll();
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(AccessKeyRegistryTest, TouchingAnUnknownIdSavesAndPublishesTheUnchangedList) {
    auto registry = makeRegistry();
    std::vector<std::vector<HTTPConnection>> told;
    registry->observe(recorder(told));
    registry->touch("nobody", registryStart);
    EXPECT_TRUE(std::filesystem::exists(path));
    mainQueue.runAll();
    EXPECT_EQ(told, (std::vector<std::vector<HTTPConnection>>{{}}));
}

TEST_F(AccessKeyRegistryTest, AFailedSaveOfAUseIsLoggedAndStillPublished) {
    auto registry = makeRegistry();
    registry->record(ConnectionName::other("a"), CredentialKind::oauthToken, AccessKey{"a"});
    mainQueue.runAll();
    std::vector<std::vector<HTTPConnection>> told;
    registry->observe(recorder(told));
    breakSaving();

    registry->touch("ID1", registryStart + std::chrono::seconds(5));
    EXPECT_EQ(registry->connections()[0].lastUsedAt, registryStart + std::chrono::seconds(5));
    EXPECT_EQ(saved()[0].lastUsedAt, std::nullopt);
    EXPECT_EQ(
        log.count("error: connection timestamp not saved error=\"the connections could not be saved to "), 1u)
        << log.text();
    mainQueue.runAll();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0][0].lastUsedAt, registryStart + std::chrono::seconds(5));
}

TEST_F(AccessKeyRegistryTest, ObserversAreToldOnlyOfLaterChangesAndNothingIsPostedWithoutThem) {
    auto registry = makeRegistry();
    registry->record(ConnectionName::other("a"), CredentialKind::oauthToken, AccessKey{"a"});
    registry->touch("ID1", registryStart);
    registry->revoke("ID1");
    EXPECT_EQ(mainQueue.pendingCount(), 0u);

    std::vector<std::vector<HTTPConnection>> told;
    registry->observe(recorder(told));
    mainQueue.runAll();
    EXPECT_TRUE(told.empty());
    registry->record(ConnectionName::other("b"), CredentialKind::oauthToken, AccessKey{"b"});
    mainQueue.runAll();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(connectionIds(told[0]), std::vector<std::string>{"ID2"});
}

TEST_F(AccessKeyRegistryTest, AMissingFileStartsEmptyAndIsMadeAtTheFirstChange) {
    auto registry = makeRegistry();
    EXPECT_TRUE(registry->connections().empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    registry->record(ConnectionName::other("a"), CredentialKind::oauthToken, AccessKey{"a"});
    EXPECT_EQ(saved(), registry->connections());
    // A new registry finds the row.
    EXPECT_EQ(makeRegistry()->connections(), registry->connections());
}

TEST_F(AccessKeyRegistryTest, AFileThatCannotBeReadMakesNoRegistryAndStaysAsItIs) {
    folder.write("http-connections.json", R"({"connections":[],"version":2})");
    EXPECT_THROW(makeRegistry(), HTTPConnectionStoreError);
    EXPECT_EQ(ScratchFolder::read(path), R"({"connections":[],"version":2})");
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_THROW(makeRegistry(), HTTPConnectionStoreError);
}

TEST_F(AccessKeyRegistryTest, SubscribingTellsTheCurrentRowsThenEveryLaterChange) {
    auto registry = makeRegistry();
    std::vector<std::vector<HTTPConnection>> other;
    registry->observe(recorder(other));
    registry->record(ConnectionName::other("a"), CredentialKind::oauthToken, AccessKey{"a"});

    // A publication is still pending; the subscriber is told the rows it includes, then later ones.
    std::vector<std::vector<HTTPConnection>> told;
    registry->subscribe(recorder(told));
    EXPECT_TRUE(told.empty()) << "told outside the main queue";
    registry->record(ConnectionName::other("b"), CredentialKind::oauthToken, AccessKey{"b"});
    mainQueue.runAll();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(connectionIds(told[0]), std::vector<std::string>{"ID1"});
    EXPECT_EQ(connectionIds(told[1]), (std::vector<std::string>{"ID1", "ID2"}));
    EXPECT_EQ(other.size(), 2u);
}

TEST_F(AccessKeyRegistryTest, ConcurrentChangesEndWithTheFileAndEveryObserverHoldingTheLatestRows) {
    auto registry = makeRegistry();
    std::vector<std::vector<HTTPConnection>> told;
    registry->observe(recorder(told));
    std::vector<std::vector<HTTPConnection>> subscribed;
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&registry, w] {
            for (int i = 0; i < 15; ++i) {
                const std::string secret = std::to_string(w) + "/" + std::to_string(i);
                const HTTPConnection row = registry->record(ConnectionName::other(secret),
                                                            CredentialKind::oauthToken, AccessKey{secret});
                if (i % 3 == 0) {
                    registry->revoke(row.id);
                }
            }
        });
    }
    registry->subscribe(recorder(subscribed));
    for (std::thread& writer : writers) {
        writer.join();
    }
    mainQueue.runAll();
    const std::vector<HTTPConnection> rows = registry->connections();
    EXPECT_EQ(rows.size(), 40u);
    EXPECT_EQ(saved(), rows);
    EXPECT_EQ(told.back(), rows);
    EXPECT_EQ(subscribed.back(), rows);
    // Each list told is the list of one change, in the order of the changes: it never loses a recorded row
    // and gains one only by a record.
    for (std::size_t i = 1; i < told.size(); ++i) {
        const auto difference = static_cast<long>(told[i].size()) - static_cast<long>(told[i - 1].size());
        EXPECT_TRUE(difference == 1 || difference == -1) << i;
    }
}

} // namespace
} // namespace quorvel
