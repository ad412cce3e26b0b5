/*
 * Exercises the registry of live sessions through its public calls: ids, per-session state,
 * observers told through a main queue, and JSON snapshots handed to a sink. The fixture supplies
 * the log, the queue and the snapshot recorder, and outlives the registry that each test builds in
 * its body. The usual path is to change sessions, call flush to publish, run the queue by hand,
 * then compare what observers and recorder received. The two concurrent tests at the end instead
 * drain the queue on a thread of its own, and read their results after that thread has been
 * joined.
 */
#include "QuorvelCore/Sessions/SessionRegistry.h"

#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/QueuedMainQueue.h"
#include "QuorvelCore/Sessions/SessionTable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <pthread.h>
#include <set>
#include <stdexcept>
#include <thread>

namespace quorvel {
namespace {

using testing::LogCapture;
using testing::QueuedMainQueue;

const Instant registeredAt = utcInstant(2026, 3, 14, 9, 0, 0);
/// Long enough that nothing is published in a test unless it flushes or ends the registry.
constexpr std::chrono::hours held{1};

// Keeps the order of the list, so comparing the result checks opening order as well as membership.
std::vector<std::int64_t> sessionIds(const std::vector<Session>& sessions) {
    std::vector<std::int64_t> made;
    for (const Session& s : sessions) {
        made.push_back(s.id);
    }
    return made;
}

std::string currentThreadName() {
    // Zeroed first, so a failed lookup yields an empty name instead of stray bytes.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

/// Keeps every snapshot handed on, with the name of the thread that handed it on.
class SnapshotRecorder {
public:
    // The returned function holds a plain pointer to this recorder, so the recorder must outlive
    // every registry given the sink. It locks because the registry calls it both from the
    // constructing thread and from its own publishing thread.
    SessionRegistry::SnapshotSink sink() {
        return [this](const std::string& text) {
            std::lock_guard guard(lock_);
            // A failing call uses up one failure and throws before anything is stored, so texts_
            // holds just the snapshots that were accepted.
            if (failures_ > 0) {
                --failures_;
                throw std::runtime_error("disk full");
            }
            texts_.push_back(text);
            // Stored under the same lock as the text, so threads_[i] names the thread that handed
            // on texts_[i].
            threads_.push_back(currentThreadName());
        };
    }
    /// The next `count` snapshots fail.
    void fail(int count) {
        std::lock_guard guard(lock_);
        // Replaces what was left of an earlier count rather than adding to it.
        failures_ = count;
    }
    // Returns a copy made under the lock, so a test can inspect it while the publishing thread
    // goes on appending.
    std::vector<std::string> texts() const {
        std::lock_guard guard(lock_);
        return texts_;
    }
    std::vector<std::string> threads() const {
        std::lock_guard guard(lock_);
        return threads_;
    }
    std::string last() const {
        std::lock_guard guard(lock_);
        // Calling back() on an empty vector is undefined, so having no snapshot yet is answered
        // with an empty string.
        return texts_.empty() ? std::string() : texts_.back();
    }

private:
    // Mutable because the const readers above have to lock it too.
    mutable std::mutex lock_;
    std::vector<std::string> texts_;
    std::vector<std::string> threads_;
    int failures_ = 0;
};

// These members are built before the test body and destroyed after it, so a registry local to the
// body can use the logger, queue and sink right up to the end of its destructor.
class SessionRegistryTest : public ::testing::Test {
protected:
    LogCapture log;
    QueuedMainQueue mainQueue;
    SnapshotRecorder snapshots;
};

TEST_F(SessionRegistryTest, IdsCountUpFromOneAndAreNeverReused) {
    SessionRegistry registry(log.logger(), mainQueue);
    EXPECT_EQ(registry.opened(registeredAt, Session::Via::socket()), 1);
    EXPECT_EQ(registry.opened(registeredAt, Session::Via::socket()), 2);
    EXPECT_EQ(registry.opened(registeredAt, Session::Via::socket()), 3);
    // Closing the highest id is the telling case: the list now holds session 1 alone, so an id
    // taken from the list's size or its largest id would come out as 2. The expected 4 needs a
    // counter that closing does not touch.
    registry.closed(2);
    registry.closed(3);
    EXPECT_EQ(registry.opened(registeredAt, Session::Via::socket()), 4);
    registry.closed(1);
    registry.closed(4);
    EXPECT_EQ(registry.opened(registeredAt, Session::Via::socket()), 5);
    EXPECT_EQ(sessionIds(registry.sessions()), (std::vector<std::int64_t>{5}));
}

TEST_F(SessionRegistryTest, ClosingTheMiddleSessionKeepsOpeningOrder) {
    SessionRegistry registry(log.logger(), mainQueue);
    for (int i = 0; i < 3; ++i) {
        registry.opened(registeredAt + std::chrono::seconds(i), Session::Via::socket());
    }
    registry.closed(2);
    const std::vector<Session> sessions = registry.sessions();
    EXPECT_EQ(sessionIds(sessions), (std::vector<std::int64_t>{1, 3}));
    // Session 3 was opened with i = 2, so it moves up to index 1 and brings its own start time,
    // two seconds after the base.
    EXPECT_EQ(sessions[1].startedAt, registeredAt + std::chrono::seconds(2));
}

TEST_F(SessionRegistryTest, OneSessionIsFoundByIdWhileItIsOpen) {
    SessionRegistry registry(log.logger(), mainQueue);
    const auto first = registry.opened(registeredAt, Session::Via::socket());
    const auto second = registry.opened(registeredAt, Session::Via::http("K", ConnectionName::other("Bot")));
    registry.answered(second);
    // Stops the test here if the lookup fails, since the next lines dereference the optional.
    ASSERT_TRUE(registry.session(second).has_value());
    EXPECT_EQ(*registry.session(second), registry.sessions()[1]);
    EXPECT_EQ(registry.session(second)->answersDelivered, 1);
    registry.closed(first);
    // A closed id and one that was never issued give the same empty result, so a caller cannot
    // tell the two apart.
    EXPECT_EQ(registry.session(first), std::nullopt);
    EXPECT_EQ(registry.session(99), std::nullopt);
}

TEST_F(SessionRegistryTest, InitializedTwiceKeepsTheFirstClientAndLogsBothCalls) {
    SessionRegistry registry(log.logger(), mainQueue);
    const auto id = registry.opened(registeredAt, Session::Via::socket());
    registry.initialized(id, {"claude-code", "1.0"});
    registry.initialized(id, {"cursor-vscode", "2.0"});

    EXPECT_EQ(registry.sessions()[0].client, (ClientIdentity{"claude-code", "1.0"}));
    const std::string text = log.text();
    EXPECT_NE(
        text.find("info: assistant connected session=1 label=\"Claude Code\" client=\"claude-code 1.0\" "
                  "via=socket\n"),
        std::string::npos)
        << text;
    // The label still comes from the stored first client, while the client text is what the second
    // call passed. The line therefore shows the repeated call without hiding whose session it is.
    EXPECT_NE(
        text.find("info: assistant connected session=1 label=\"Claude Code\" client=\"cursor-vscode 2.0\" "
                  "via=socket\n"),
        std::string::npos)
        << text;
}

TEST_F(SessionRegistryTest, InitializedLogsTheWayInAndNothingForAnUnknownId) {
    SessionRegistry registry(log.logger(), mainQueue);
    const auto id = registry.opened(registeredAt, Session::Via::http("K1", ConnectionName::other("")));
    registry.initialized(id, {"mystery", "0.1"});
    registry.initialized(99, {"ghost", "1"});
    const std::string text = log.text();
    EXPECT_NE(
        text.find(
            "assistant connected session=1 label=\"Other assistant\" client=\"mystery 0.1\" via=http\n"),
        std::string::npos)
        << text;
    // One line in total means the call for id 99, which was never opened, logged nothing.
    EXPECT_EQ(log.count("assistant connected"), 1u) << text;
}

TEST_F(SessionRegistryTest, ObserversAreToldOnTheMainQueueInRegistrationOrderWithTheNewestList) {
    SessionRegistry registry(log.logger(), mainQueue, {}, held);
    std::vector<std::string> calls;
    std::vector<std::vector<Session>> seen;
    registry.addObserver([&](const std::vector<Session>& sessions) {
        calls.push_back("first");
        seen.push_back(sessions);
    });
    registry.addObserver([&](const std::vector<Session>&) { calls.push_back("second"); });

    // Three real changes and one for an unknown id, followed by a single flush, must collapse into
    // one block on the queue.
    const auto id = registry.opened(registeredAt, Session::Via::socket());
    registry.initialized(id, {"claude-code", "1.0"});
    registry.answered(id);
    registry.answered(42);
    registry.flush();
    EXPECT_TRUE(seen.empty()) << "observers ran outside the main queue";
    // Two observers but one pending block: a single block tells both, which is also what fixes
    // their order.
    EXPECT_EQ(mainQueue.pendingCount(), 1u);

    EXPECT_EQ(mainQueue.runAll(), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].size(), 1u);
    EXPECT_EQ(seen[0][0].client, (ClientIdentity{"claude-code", "1.0"}));
    EXPECT_EQ(seen[0][0].answersDelivered, 1);

    registry.closed(id);
    registry.flush();
    mainQueue.runAll();
    // Closing the last session is a change like any other, so observers are told an empty list
    // rather than nothing.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].empty());
}

TEST_F(SessionRegistryTest, AtMostOneObserversBlockIsPendingAndItTellsTheListAsItStandsWhenItRuns) {
    SessionRegistry registry(log.logger(), mainQueue, {}, held);
    std::vector<std::int64_t> answers;
    registry.addObserver([&](const std::vector<Session>& sessions) {
        // Minus one marks an empty list, which would otherwise look like a session with zero
        // answers.
        answers.push_back(sessions.empty() ? -1 : sessions[0].answersDelivered);
    });
    const auto id = registry.opened(registeredAt, Session::Via::socket());
    for (int i = 0; i < 20; ++i) {
        registry.answered(id);
        // The first pass posts a block; the other 19 flushes find it still waiting and must not
        // add another.
        registry.flush();
        EXPECT_EQ(mainQueue.pendingCount(), 1u) << "after change " << i;
    }
    // Changes not yet published still reach the block that is pending.
    registry.answered(id);
    registry.answered(id);
    mainQueue.runAll();
    // Twenty answers from the loop plus two unpublished ones make 22, told once. A block that
    // copied the list when it was posted would have told 1, the count at the first flush.
    EXPECT_EQ(answers, (std::vector<std::int64_t>{22}));

    // The observers have the newest list: publishing it again posts nothing.
    registry.flush();
    EXPECT_EQ(mainQueue.pendingCount(), 0u);
    // One more answer makes the list newer than what the observers were told, so this flush posts
    // a block again.
    registry.answered(id);
    registry.flush();
    mainQueue.runAll();
    EXPECT_EQ(answers, (std::vector<std::int64_t>{22, 23}));
}

TEST_F(SessionRegistryTest, NothingIsPostedWithoutObserversAndLaterObserversSeeOnlyLaterChanges) {
    SessionRegistry registry(log.logger(), mainQueue);
    registry.opened(registeredAt, Session::Via::socket());
    registry.flush();
    EXPECT_EQ(mainQueue.pendingCount(), 0u);

    std::vector<std::size_t> sizes;
    registry.addObserver([&](const std::vector<Session>& sessions) { sizes.push_back(sessions.size()); });
    // Adding an observer is not a change to the list, so there is nothing to publish to it yet.
    registry.flush();
    EXPECT_EQ(mainQueue.pendingCount(), 0u);
    registry.opened(registeredAt, Session::Via::socket());
    registry.flush();
    mainQueue.runAll();
    // The observer gets the whole list rather than the difference: size 2 includes the session
    // opened before it was added, and no call with size 1 came first.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2}));
}

TEST_F(SessionRegistryTest, SubscribingTellsTheCurrentListThenEveryLaterChange) {
    SessionRegistry registry(log.logger(), mainQueue, {}, held);
    registry.opened(registeredAt, Session::Via::socket());
    registry.opened(registeredAt, Session::Via::socket());
    std::vector<std::size_t> sizes;
    // Unlike addObserver, subscribe posts the current list by itself; no flush is needed before
    // the queue runs.
    registry.subscribe([&](const std::vector<Session>& sessions) { sizes.push_back(sessions.size()); });
    EXPECT_TRUE(sizes.empty()) << "told outside the main queue";
    mainQueue.runAll();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2}));

    registry.closed(1);
    registry.flush();
    mainQueue.runAll();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 1}));
}

TEST_F(SessionRegistryTest, ASubscriberIsNeverToldAnOlderListAfterANewerOne) {
    SessionRegistry registry(log.logger(), mainQueue, {}, held);
    // Does nothing, but must be there: with no observer the flush below would post no block, and
    // the test needs one waiting before it subscribes.
    registry.addObserver([](const std::vector<Session>&) {});
    registry.opened(registeredAt, Session::Via::socket());
    registry.flush();
    ASSERT_EQ(mainQueue.pendingCount(), 1u);

    // The pending block runs first and tells the subscriber too; the subscriber's own block then runs, and
    // must not go back to the list as it stood when subscribing.
    std::vector<std::size_t> sizes;
    registry.subscribe([&](const std::vector<Session>& sessions) { sizes.push_back(sessions.size()); });
    registry.opened(registeredAt, Session::Via::socket());
    mainQueue.runAll();
    // Both blocks run after the second session was opened and both read the list as it stands
    // then, giving 2 and 2. Had subscribe captured its list, the result would be 2 and then 1.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2}));
}

TEST_F(SessionRegistryTest, NoChangeMadeWhileSubscribingIsLost) {
    SessionRegistry registry(log.logger(), mainQueue);
    std::vector<std::size_t> sizes;
    std::thread opener([&] {
        for (int i = 0; i < 200; ++i) {
            registry.opened(registeredAt, Session::Via::socket());
        }
    });
    // May land before, between or after the opens of the other thread. Whatever the timing, the
    // last list told must contain all 200 sessions.
    registry.subscribe([&](const std::vector<Session>& sessions) { sizes.push_back(sessions.size()); });
    opener.join();
    registry.flush();
    // The queue is run after the opener has been joined, on this thread, so the vector of sizes
    // needs no lock.
    mainQueue.runAll();
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), 200u);
    // Equal neighbours are accepted, because the subscriber's own block and a published one may
    // tell the same list. A smaller size after a larger one is not.
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
}

TEST_F(SessionRegistryTest, TheEmptyListIsHandedOnAtCreationAndLaterListsOnTheRegistrysThread) {
    SessionRegistry registry(log.logger(), mainQueue, snapshots.sink());
    // Nothing has been flushed yet, so the constructor itself must have called the sink before
    // returning.
    EXPECT_EQ(snapshots.texts(), (std::vector<std::string>{"[]"}));

    registry.opened(registeredAt, Session::Via::socket());
    registry.flush();
    // Compared as exact text, so the order of the keys and the nulls for absent values are pinned
    // along with the content.
    EXPECT_EQ(
        snapshots.last(),
        R"([{"answersDelivered":0,"assistant":null,"clientName":null,"clientVersion":null,)"
        R"("connectionName":null,"id":1,"initialized":false,"label":"Unknown assistant","via":"socket"}])");
    const std::vector<std::string> threads = snapshots.threads();
    EXPECT_EQ(threads.front(), currentThreadName());
    // The name has 15 characters, the most Linux allows a thread besides the terminator, so a
    // longer one could not be set there.
    EXPECT_EQ(threads.back(), "quorvel.reg.pub");
}

TEST_F(SessionRegistryTest, ManyChangesBetweenTwoPublicationsAreHandedOnOnce) {
    SessionRegistry registry(log.logger(), mainQueue, snapshots.sink(), held);
    std::vector<std::vector<Session>> seen;
    registry.addObserver([&](const std::vector<Session>& sessions) { seen.push_back(sessions); });
    const auto id = registry.opened(registeredAt, Session::Via::socket());
    registry.initialized(id, {"claude-code", "1.0"});
    for (int i = 0; i < 1000; ++i) {
        registry.answered(id);
    }
    // The one snapshot is the empty list from creation. The 1002 changes since then are held back
    // by the one-hour interval.
    EXPECT_EQ(snapshots.texts().size(), 1u) << "published within the interval";
    EXPECT_EQ(mainQueue.pendingCount(), 0u);

    registry.flush();
    EXPECT_EQ(snapshots.texts().size(), 2u);
    EXPECT_EQ(snapshots.last(), SessionTable::encodeSnapshot(registry.sessions()));
    EXPECT_EQ(mainQueue.runAll(), 1u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], registry.sessions());
    EXPECT_EQ(seen[0][0].answersDelivered, 1000);
}

TEST_F(SessionRegistryTest, FlushPublishesOnlyWhatChanged) {
    SessionRegistry registry(log.logger(), mainQueue, snapshots.sink(), held);
    // Nothing has changed since the constructor handed on the empty list, so this flush adds no
    // snapshot.
    registry.flush();
    EXPECT_EQ(snapshots.texts().size(), 1u);

    registry.opened(registeredAt, Session::Via::socket());
    // Encoded now because the session is closed before the final comparison.
    const std::string one = SessionTable::encodeSnapshot(registry.sessions());
    registry.flush();
    // The second flush in a row has no new change and must leave the count at two.
    registry.flush();
    EXPECT_EQ(snapshots.texts().size(), 2u);
    registry.closed(1);
    registry.flush();
    // The closing list equals the one from creation but differs from the one handed on last, so it
    // is written again.
    EXPECT_EQ(snapshots.texts(), (std::vector<std::string>{"[]", one, "[]"}));
}

TEST_F(SessionRegistryTest, FlushReturnsAtOnceWithNobodyToPublishTo) {
    SessionRegistry registry(log.logger(), mainQueue, {}, held);
    registry.opened(registeredAt, Session::Via::socket());
    // There is neither sink nor observer, so there is no publication to wait for; a flush that
    // waited for one would stall the test.
    registry.flush();
    EXPECT_EQ(mainQueue.pendingCount(), 0u);
}

TEST_F(SessionRegistryTest, DestructionPublishesTheFinalList) {
    std::vector<std::vector<Session>> seen;
    // The word final is special in class and virtual function declarations alone, so it is a legal
    // variable name here.
    std::vector<Session> final;
    {
        SessionRegistry registry(log.logger(), mainQueue, snapshots.sink(), held);
        registry.addObserver([&](const std::vector<Session>& sessions) { seen.push_back(sessions); });
        const auto id = registry.opened(registeredAt, Session::Via::socket());
        registry.opened(registeredAt, Session::Via::socket());
        registry.answered(id);
        registry.closed(2);
        final = registry.sessions();
        // Still the creation snapshot alone: no flush was called, which leaves the final list to
        // the destructor at the end of this scope.
        EXPECT_EQ(snapshots.texts().size(), 1u);
    }
    // Checked straight after the scope, so the destructor must have handed on the snapshot before
    // it returned.
    EXPECT_EQ(snapshots.texts().size(), 2u);
    EXPECT_EQ(snapshots.last(), SessionTable::encodeSnapshot(final));
    // The block outlives the registry.
    EXPECT_EQ(mainQueue.runAll(), 1u);
    EXPECT_EQ(seen, (std::vector<std::vector<Session>>{final}));
}

TEST_F(SessionRegistryTest, AFailedSnapshotIsLoggedAndTheNextPublicationTriesAgain) {
    // Has to come before the registry is built: the first failure is spent on the constructor's
    // empty list, the second on the flush after opening.
    snapshots.fail(2);
    SessionRegistry registry(log.logger(), mainQueue, snapshots.sink());
    std::vector<std::size_t> sizes;
    registry.addObserver([&](const std::vector<Session>& sessions) { sizes.push_back(sessions.size()); });

    const auto id = registry.opened(registeredAt, Session::Via::socket());
    registry.flush();
    EXPECT_EQ(registry.sessions().size(), 1u);
    mainQueue.runAll();
    // The observers are told although the sink threw, so a failed snapshot does not hold back the
    // other listeners.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1}));
    EXPECT_TRUE(snapshots.texts().empty());
    EXPECT_EQ(log.count("error: sessions snapshot not written error=\"disk full\"\n"), 2u) << log.text();

    // A new change gives the next flush something to publish, and by now the sink accepts it
    // again.
    registry.answered(id);
    registry.flush();
    EXPECT_EQ(snapshots.texts(),
              (std::vector<std::string>{SessionTable::encodeSnapshot(registry.sessions())}));
    EXPECT_EQ(log.count("sessions snapshot not written"), 2u);
}

/// Every change below adds exactly one to this measure, so it counts the changes a list has seen.
std::int64_t measure(const std::vector<Session>& sessions) {
    std::int64_t total = 0;
    for (const Session& s : sessions) {
        // One for being open, one per answer and one once a client is known. After the four calls
        // a worker makes below, a session counts 1 + 2 + 1 = 4.
        total += 1 + s.answersDelivered + (s.client ? 1 : 0);
    }
    return total;
}

// The same measure read back from JSON, with the initialized flag in place of the client. The two
// overloads must stay in step, since both results are compared with the same total.
std::int64_t measure(const std::string& snapshot) {
    std::int64_t total = 0;
    for (const auto& row : nlohmann::json::parse(snapshot)) {
        total +=
            1 + row.at("answersDelivered").get<std::int64_t>() + (row.at("initialized").get<bool>() ? 1 : 0);
    }
    return total;
}

/// Runs the main queue on its own thread until stopped.
class MainThread {
public:
    explicit MainThread(QueuedMainQueue& queue)
        : thread_([this, &queue] {
            while (!stop_) {
                queue.runAll();
                std::this_thread::yield();
            }
            // One more run after the flag is seen, for blocks posted between the last pass of the
            // loop and the stop.
            queue.runAll();
        }) {}
    ~MainThread() { join(); }
    void join() {
        stop_ = true;
        // Makes a second call harmless: a test may join explicitly and the destructor then joins
        // again.
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    // Declared before the thread because members are initialised in this order, and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

TEST_F(SessionRegistryTest, ConcurrentChangesArePublishedNewestLast) {
    // An interval of zero lets publications happen while the workers are still making changes,
    // which is where a wrong order would show.
    SessionRegistry registry(log.logger(), mainQueue, snapshots.sink(), std::chrono::milliseconds(0));
    std::vector<std::int64_t> told;
    registry.addObserver([&](const std::vector<Session>& sessions) { told.push_back(measure(sessions)); });

    constexpr int threads = 8;
    constexpr int sessionsPerThread = 25;
    // 8 threads times 25 sessions times 4 calls makes 800 changes, the measure of the complete
    // list.
    constexpr std::int64_t changes = threads * sessionsPerThread * 4;
    MainThread main(mainQueue);
    // Holds every worker until all eight have arrived, so that their calls overlap.
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The index is copied because the loop goes on changing it; everything else is captured by
        // reference and lives until the workers are joined.
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < sessionsPerThread; ++i) {
                const auto id = registry.opened(registeredAt, Session::Via::socket());
                registry.initialized(id, {"worker-" + std::to_string(t), std::to_string(i)});
                registry.answered(id);
                registry.answered(id);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // Must precede the join: flush posts the block for the last changes, and the join lets it run.
    // The other way round, the observer could miss the final list.
    registry.flush();
    main.join();

    const std::vector<Session> final = registry.sessions();
    ASSERT_EQ(final.size(), static_cast<std::size_t>(threads * sessionsPerThread));
    EXPECT_EQ(snapshots.last(), SessionTable::encodeSnapshot(final));
    std::vector<std::int64_t> written;
    for (const std::string& text : snapshots.texts()) {
        written.push_back(measure(text));
    }
    EXPECT_EQ(written.front(), 0);
    for (const auto* published : {&written, &told}) {
        ASSERT_FALSE(published->empty());
        EXPECT_EQ(published->back(), changes);
        for (std::size_t k = 1; k < published->size(); ++k) {
            // Strictly less, not equal: a repeated measure would mean that the same list was
            // published twice.
            ASSERT_LT((*published)[k - 1], (*published)[k]) << "an older list published after a newer one";
        }
    }
}

TEST_F(SessionRegistryTest, ConcurrentOpensAndClosesLeaveTheFinalList) {
    SessionRegistry registry(log.logger(), mainQueue, snapshots.sink(), std::chrono::milliseconds(0));
    std::vector<std::vector<Session>> lists;
    registry.addObserver([&](const std::vector<Session>& sessions) { lists.push_back(sessions); });

    constexpr int threads = 8;
    // A set drops duplicates, so an id issued twice would leave it with fewer than the 320 entries
    // expected from 8 threads of 40 opens.
    std::set<std::int64_t> issued;
    std::mutex issuedLock;
    {
        MainThread main(mainQueue);
        std::latch start(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                start.arrive_and_wait();
                for (int i = 0; i < 40; ++i) {
                    const auto id = registry.opened(registeredAt, Session::Via::socket());
                    {
                        // Guards the set alone; the registry calls stay outside the lock, so the
                        // threads really compete for the registry.
                        std::lock_guard guard(issuedLock);
                        issued.insert(id);
                    }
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
        // Called while the main thread still runs. Leaving the scope then stops and joins it,
        // after which the lists can be read without a lock.
        registry.flush();
    }
    const std::vector<Session> final = registry.sessions();
    EXPECT_EQ(final.size(), static_cast<std::size_t>(threads));
    EXPECT_EQ(snapshots.last(), SessionTable::encodeSnapshot(final));
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back(), final);
    EXPECT_EQ(issued.size(), static_cast<std::size_t>(threads * 40)) << "an id was issued twice";
}

} // namespace
} // namespace quorvel
