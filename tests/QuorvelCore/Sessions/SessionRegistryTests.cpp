#include "QuorvelCore/Sessions/SessionRegistry.h"

#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/QueuedMainQueue.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "QuorvelCore/Sessions/SessionTable.h"

#include <gtest/gtest.h>
#include <latch>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace quorvel {
namespace {

using testing::LogCapture;
using testing::QueuedMainQueue;
using testing::ScratchFolder;

const Instant t0 = utcInstant(2026, 3, 14, 9, 0, 0);

std::vector<std::int64_t> ids(const std::vector<Session>& sessions) {
    std::vector<std::int64_t> made;
    for (const Session& s : sessions) {
        made.push_back(s.id);
    }
    return made;
}

class SessionRegistryTest : public ::testing::Test {
protected:
    LogCapture log;
    QueuedMainQueue mainQueue;
    ScratchFolder folder;
};

TEST_F(SessionRegistryTest, IdsCountUpFromOneAndAreNeverReused) {
    SessionRegistry registry(log.logger(), mainQueue);
    EXPECT_EQ(registry.opened(t0, Session::Via::socket()), 1);
    EXPECT_EQ(registry.opened(t0, Session::Via::socket()), 2);
    EXPECT_EQ(registry.opened(t0, Session::Via::socket()), 3);
    registry.closed(2);
    registry.closed(3);
    EXPECT_EQ(registry.opened(t0, Session::Via::socket()), 4);
    registry.closed(1);
    registry.closed(4);
    EXPECT_EQ(registry.opened(t0, Session::Via::socket()), 5);
    EXPECT_EQ(ids(registry.sessions()), (std::vector<std::int64_t>{5}));
}

TEST_F(SessionRegistryTest, ClosingTheMiddleSessionKeepsOpeningOrder) {
    SessionRegistry registry(log.logger(), mainQueue);
    for (int i = 0; i < 3; ++i) {
        registry.opened(t0 + std::chrono::seconds(i), Session::Via::socket());
    }
    registry.closed(2);
    const std::vector<Session> sessions = registry.sessions();
    EXPECT_EQ(ids(sessions), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(sessions[1].startedAt, t0 + std::chrono::seconds(2));
}

TEST_F(SessionRegistryTest, ObserversAreToldOnTheMainQueueWithTheListAfterEachChange) {
    SessionRegistry registry(log.logger(), mainQueue);
    std::vector<std::string> calls;
    std::vector<std::vector<Session>> seen;
    registry.addObserver([&](const std::vector<Session>& sessions) {
        calls.push_back("first");
        seen.push_back(sessions);
    });
    registry.addObserver([&](const std::vector<Session>&) { calls.push_back("second"); });

    const auto id = registry.opened(t0, Session::Via::socket());
    registry.initialized(id, {"claude-code", "1.0"});
    registry.answered(id);
    registry.answered(42);
    registry.closed(id);
    EXPECT_TRUE(seen.empty()) << "observers ran outside the main queue";
    EXPECT_EQ(mainQueue.pendingCount(), 5u);

    mainQueue.runAll();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "first", "second", "first", "second",
                                               "first", "second", "first", "second"}));
    ASSERT_EQ(seen[0].size(), 1u);
    EXPECT_EQ(seen[0][0].client, std::nullopt);
    EXPECT_EQ(seen[1][0].client, (ClientIdentity{"claude-code", "1.0"}));
    EXPECT_EQ(seen[1][0].answersDelivered, 0);
    EXPECT_EQ(seen[2][0].answersDelivered, 1);
    EXPECT_EQ(seen[3], seen[2]) << "an unknown id still tells the observers, with the unchanged list";
    EXPECT_TRUE(seen[4].empty());
}

TEST_F(SessionRegistryTest, NothingIsPostedWithoutObserversAndLaterObserversSeeOnlyLaterChanges) {
    SessionRegistry registry(log.logger(), mainQueue);
    registry.opened(t0, Session::Via::socket());
    EXPECT_EQ(mainQueue.pendingCount(), 0u);

    std::vector<std::size_t> sizes;
    registry.addObserver([&](const std::vector<Session>& sessions) { sizes.push_back(sessions.size()); });
    registry.opened(t0, Session::Via::socket());
    mainQueue.runAll();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2}));
}

TEST_F(SessionRegistryTest, InitializedTwiceKeepsTheFirstClientAndLogsBothCalls) {
    SessionRegistry registry(log.logger(), mainQueue);
    std::size_t told = 0;
    registry.addObserver([&](const std::vector<Session>&) { ++told; });
    const auto id = registry.opened(t0, Session::Via::socket());
    registry.initialized(id, {"claude-code", "1.0"});
    registry.initialized(id, {"cursor-vscode", "2.0"});
    mainQueue.runAll();

    EXPECT_EQ(told, 3u);
    EXPECT_EQ(registry.sessions()[0].client, (ClientIdentity{"claude-code", "1.0"}));
    const std::string text = log.text();
    EXPECT_NE(
        text.find("info: assistant connected session=1 label=\"Claude Code\" client=\"claude-code 1.0\" "
                  "via=socket\n"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find("info: assistant connected session=1 label=\"Claude Code\" client=\"cursor-vscode 2.0\" "
                  "via=socket\n"),
        std::string::npos)
        << text;
}

TEST_F(SessionRegistryTest, InitializedLogsTheWayInAndNothingForAnUnknownId) {
    SessionRegistry registry(log.logger(), mainQueue);
    const auto id = registry.opened(t0, Session::Via::http("K1", ConnectionName::other("")));
    registry.initialized(id, {"mystery", "0.1"});
    registry.initialized(99, {"ghost", "1"});
    const std::string text = log.text();
    EXPECT_NE(
        text.find(
            "assistant connected session=1 label=\"Other assistant\" client=\"mystery 0.1\" via=http\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(log.count("assistant connected"), 1u) << text;
}

TEST_F(SessionRegistryTest, SnapshotFileHoldsAnEmptyArrayFromCreationThenEveryLiveList) {
    const auto file = folder.file("sessions.json");
    SessionRegistry registry(log.logger(), mainQueue, file);
    EXPECT_EQ(ScratchFolder::read(file), "[]");

    const auto first = registry.opened(t0, Session::Via::socket());
    EXPECT_EQ(
        ScratchFolder::read(file),
        R"([{"answersDelivered":0,"assistant":null,"clientName":null,"clientVersion":null,)"
        R"("connectionName":null,"id":1,"initialized":false,"label":"Unknown assistant","via":"socket"}])");

    registry.opened(t0, Session::Via::http("K", ConnectionName::assistant(Assistant::zed)));
    registry.initialized(first, {"CLAUDE-CODE", "3"});
    registry.answered(first);
    EXPECT_EQ(ScratchFolder::read(file), SessionTable::encodeSnapshot(registry.sessions()));
    registry.closed(first);
    registry.closed(2);
    EXPECT_EQ(ScratchFolder::read(file), "[]");

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
    EXPECT_EQ(log.count("error"), 0u) << log.text();
}

TEST_F(SessionRegistryTest, SnapshotReplacesAnyFileThereAndResetsTheModeOfALeftoverAside) {
    const auto file = folder.write("sessions.json", "stale");
    folder.write("sessions.json.new", "leftover");
    ::chmod((file.string() + ".new").c_str(), 0644);
    SessionRegistry registry(log.logger(), mainQueue, file);
    EXPECT_EQ(ScratchFolder::read(file), "[]");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SessionRegistryTest, AFailedSnapshotIsLoggedAndIgnoredAndTheNextChangeTriesAgain) {
    const auto missing = folder.file("not-yet");
    const auto file = missing / "sessions.json";
    SessionRegistry registry(log.logger(), mainQueue, file);
    std::vector<std::size_t> sizes;
    registry.addObserver([&](const std::vector<Session>& sessions) { sizes.push_back(sessions.size()); });

    const auto id = registry.opened(t0, Session::Via::socket());
    EXPECT_EQ(id, 1);
    EXPECT_EQ(registry.sessions().size(), 1u);
    mainQueue.runAll();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1}));
    EXPECT_EQ(log.count("error: sessions snapshot not written path=" + file.string() + " error="), 2u)
        << log.text();
    EXPECT_NE(log.text().find("No such file or directory"), std::string::npos) << log.text();

    std::filesystem::create_directory(missing);
    registry.answered(id);
    EXPECT_EQ(ScratchFolder::read(file), SessionTable::encodeSnapshot(registry.sessions()));
    EXPECT_EQ(log.count("sessions snapshot not written"), 2u);
}

TEST_F(SessionRegistryTest, ConcurrentChangesArePublishedInChangeOrder) {
    const auto file = folder.file("sessions.json");
    SessionRegistry registry(log.logger(), mainQueue, file);
    // Every change below adds exactly one to this measure, so the list published after the k-th change
    // measures k exactly when lists are published in change order.
    const auto measure = [](const std::vector<Session>& sessions) {
        std::int64_t total = 0;
        for (const Session& s : sessions) {
            total += 1 + s.answersDelivered + (s.client ? 1 : 0);
        }
        return total;
    };
    std::vector<std::int64_t> measures;
    registry.addObserver(
        [&](const std::vector<Session>& sessions) { measures.push_back(measure(sessions)); });

    constexpr int threads = 8;
    constexpr int sessionsPerThread = 25;
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < sessionsPerThread; ++i) {
                const auto id = registry.opened(t0, Session::Via::socket());
                registry.initialized(id, {"worker-" + std::to_string(t), std::to_string(i)});
                registry.answered(id);
                registry.answered(id);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }

    const std::vector<Session> final = registry.sessions();
    ASSERT_EQ(final.size(), static_cast<std::size_t>(threads * sessionsPerThread));
    EXPECT_EQ(ScratchFolder::read(file), SessionTable::encodeSnapshot(final));
    mainQueue.runAll();
    ASSERT_EQ(measures.size(), static_cast<std::size_t>(threads * sessionsPerThread * 4));
    for (std::size_t k = 0; k < measures.size(); ++k) {
        ASSERT_EQ(measures[k], static_cast<std::int64_t>(k + 1))
            << "list published out of order at change " << k + 1;
    }
}

TEST_F(SessionRegistryTest, ConcurrentOpensAndClosesLeaveTheFinalListInTheFile) {
    const auto file = folder.file("sessions.json");
    SessionRegistry registry(log.logger(), mainQueue, file);
    std::vector<std::vector<Session>> lists;
    registry.addObserver([&](const std::vector<Session>& sessions) { lists.push_back(sessions); });

    constexpr int threads = 8;
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < 40; ++i) {
                const auto id = registry.opened(t0, Session::Via::socket());
                registry.answered(id);
                // Every thread keeps its last session open.
                if (i != 39) {
                    registry.closed(id);
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    const std::vector<Session> final = registry.sessions();
    EXPECT_EQ(final.size(), static_cast<std::size_t>(threads));
    EXPECT_EQ(ScratchFolder::read(file), SessionTable::encodeSnapshot(final));
    mainQueue.runAll();
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back(), final);
    std::set<std::int64_t> issued;
    for (const auto& list : lists) {
        for (const Session& s : list) {
            issued.insert(s.id);
        }
    }
    EXPECT_EQ(issued.size(), static_cast<std::size_t>(threads * 40)) << "an id was issued twice";
}

} // namespace
} // namespace quorvel
