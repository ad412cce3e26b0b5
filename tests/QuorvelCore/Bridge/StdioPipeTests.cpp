/*
 * Tests StdioPipe, which relays lines between an assistant's standard input and output and the
 * application's socket, against fakes for the channel, the environment and the state they share.
 * The fixture runs the bridge on its own detached thread while the test thread feeds input,
 * application output and connection ends, waiting on FakeWorld for each effect before the next
 * step so that the order of events is fixed. Dial answers are queued before the bridge starts and
 * are used up in order. The checks then compare bytes, diagnostics, dials, launches and pauses. A
 * test with a table of cases builds a new world and environment for each case.
 */
#include "FakePipeChannel.h"
#include "FakePipeEnvironment.h"
#include "FakeWorld.h"
#include "QuorvelCore/Bridge/AppLaunch.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Bridge/StdioPipe.h"
#include "QuorvelCore/Bridge/StdioPipeConfiguration.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakePipeChannel;
using testing::FakePipeEnvironment;
using testing::FakeWorld;
using ::testing::IsEmpty;

// The path comes back unchanged in dialPaths, and the diagnostics below spell it out, so it must
// change together with them.
const std::string socketPath = "/tmp/quorvel-test/mcp.sock";
// The expected texts below are spelled out from these fields: the start command joins the
// environment pair and the executable into "QUORVEL_HEADLESS=1 /opt/quorvel/bin/Quorvel", and the
// log sentence names logFile. A change here has to be repeated in those strings.
const AppLaunch launch{.executable = "/opt/quorvel/bin/Quorvel",
                       .environment = {{"QUORVEL_HEADLESS", "1"}},
                       .folder = "/home/ann/.local/share/Quorvel",
                       .logFile = "/home/ann/.local/share/Quorvel/Quorvel.log"};
// Expected when the bridge reconnects at once: calls were still owed an answer, or the connection
// ended without giving one whole line.
const std::string midSession =
    "quorvel-mcp: connection to the Quorvel app closed mid-session; relaunching and reconnecting";
// Expected when the ended connection had given a whole line and owed nothing. The bridge then
// neither dials nor launches until more input comes, so tests wait for this text to know that it
// is idle.
const std::string closedIdle =
    "quorvel-mcp: connection to the Quorvel app closed mid-session; relaunching and "
    "reconnecting when the assistant next sends something";
// The 20000ms is the standard budget of 20 seconds. A case with another budget cuts this text at
// "20000ms" and puts its own figure in, so that token has to occur here exactly once and keep its
// seven characters.
const std::string unreachable =
    "quorvel-mcp: could not reach the Quorvel app at /tmp/quorvel-test/mcp.sock within 20000ms. The app is "
    "/opt/quorvel/bin/Quorvel; start it with QUORVEL_HEADLESS=1 /opt/quorvel/bin/Quorvel and try again. Its "
    "log is /home/ann/.local/share/Quorvel/Quorvel.log.";
// Expected after three connections in a row that ended without a whole line of output. It replaces
// the third mid-session diagnostic instead of following it.
const std::string givingUp =
    "quorvel-mcp: the Quorvel app died 3 times in a row without responding; giving up. The app is "
    "/opt/quorvel/bin/Quorvel; start it by hand with QUORVEL_HEADLESS=1 /opt/quorvel/bin/Quorvel. Its log "
    "is /home/ann/.local/share/Quorvel/Quorvel.log.";
// The reason as the fake dial reports it. The bridge puts "quorvel-mcp: " before it, so the
// expectations add that prefix themselves.
const std::string dialRefusal =
    "refusing the socket at /tmp/quorvel-test/mcp.sock: it is served by user 1001";

/// The bridge's answer in the application's place to the call with `id`.
std::string unanswered(const std::string& id) {
    // The id is pasted in as raw JSON text, so a number is passed as 1 and a string with its
    // quotes, as "two". The message leaves open whether the call ran, because the connection took
    // the whole line and the application may have acted on it.
    return R"({"jsonrpc":"2.0","id":)" + id +
           R"(,"error":{"code":-32603,"message":"The Quorvel app closed the connection before answering; the )"
           R"(call may or may not have run."}})"
           "\n";
}

/// The bridge's answer to the call with `id` whose line the connection that ended took only the start of.
std::string cutShort(const std::string& id) {
    // This message can say that the call did not run, unlike the one above: a line without its end
    // is no message, so the application had nothing complete to act on.
    return R"({"jsonrpc":"2.0","id":)" + id +
           R"(,"error":{"code":-32603,"message":"The Quorvel app closed the connection while the call was )"
           R"(being sent; it did not run."}})"
           "\n";
}

// Has no line end, so that several of these can be joined with commas into a batch. Both arguments
// go in unescaped: the id must be valid JSON text, and the method must need no escaping.
std::string callObject(const std::string& id, const std::string& method = "tools/call") {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + "\"}";
}

// The newline is what makes this a message. Tests that need a cut call take a substr of this text
// that stops short of it.
std::string callLine(const std::string& id, const std::string& method = "tools/call") {
    return callObject(id, method) + "\n";
}

// The count covers only the unfinished last line, not the whole lines before it that were already
// passed on.
std::string dropped(std::size_t count) {
    return "quorvel-mcp: connection to the Quorvel app ended in the middle of a message; dropped its first " +
           std::to_string(count) + " bytes";
}

// The bridge, the fakes and the test thread run side by side, so tests read live state inside
// waitFor predicates and take copies for the final checks. A started bridge must get its end of
// input, from the test or from TearDown, before the fixture goes away.
class StdioPipeTest : public ::testing::Test {
protected:
    // Shared ownership matters because the bridge's thread is detached: if a test times out and
    // returns, that thread still holds its own references to the world.
    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    // Built from the world, so it has to be declared after it: members are initialized in the
    // order of their declaration. Tests that replace the world must replace this next, or the two
    // would no longer share their state.
    std::shared_ptr<FakePipeEnvironment> environment = std::make_shared<FakePipeEnvironment>(world);
    // Tests change single limits before start(), which hands the configuration to the new bridge.
    // Changes last until the test ends, so a table whose cases touch different limits has to set
    // or reset them for each case.
    StdioPipeConfiguration configuration = StdioPipeConfiguration::standard(socketPath, launch);

    std::shared_ptr<FakePipeChannel> makeChannel() { return std::make_shared<FakePipeChannel>(world); }

    /// Runs the bridge on a thread of its own; `exitStatus` collects its result.
    void start() {
        // Tells TearDown that there is an input thread to wait for. The test of StdioPipe::refuse
        // starts its own threads and leaves this false.
        started_ = true;
        // A new slot for each run. In a loop over cases exitStatus() would otherwise find the
        // status of the case before and return while the new bridge is still running.
        result_ = std::make_shared<std::optional<int>>();
        auto pipe = std::make_shared<StdioPipe>(configuration, environment);
        // Everything is captured by value, with the members copied into locals of the lambda, so
        // the detached thread never reaches through the fixture for its result. The status is
        // stored under the world's mutex before the notification, so a waiter that wakes up sees
        // it.
        std::thread([pipe, world = world, result = result_] {
            const int status = pipe->run();
            std::lock_guard guard(world->mutex);
            *result = status;
            world->changed.notify_all();
        }).detach();
    }

    // Waits for run() to return. On a timeout it yields nullopt, which equals no status, so the
    // caller's EXPECT_EQ fails as well. It uses ADD_FAILURE because GoogleTest's ASSERT macros
    // work only in functions that return void.
    std::optional<int> exitStatus() {
        if (!world->waitUntil([&] { return result_->has_value(); })) {
            ADD_FAILURE() << "the bridge did not finish";
            return std::nullopt;
        }
        // The slot is written by the bridge's thread, so it is read under the same mutex.
        std::lock_guard guard(world->mutex);
        return *result_;
    }

    /// Blocks the bridge's launch until the input thread has ended (input ended or failed before).
    void launchAfterInputThreadEnds() {
        // The hook holds up the launch, which the bridge makes after its first dial found nobody.
        // When it goes on, the end or failure of input is already recorded, so the test does not
        // depend on which thread is faster.
        environment->onLaunch = [this] {
            ASSERT_TRUE(world->waitUntil([&] { return environment->inputThreadDone; }));
        };
    }

    // A timeout is a fatal failure, but ASSERT returns only from this function, so the calling
    // test runs on to its next step. The text in `what` tells which wait was the one that timed
    // out.
    void waitFor(const std::function<bool()>& ready, const char* what) {
        ASSERT_TRUE(world->waitUntil(ready)) << "timed out waiting until " << what;
    }

    /// Runs the bridge with one connection that takes `input`, gives `fromApp` once the bridge has passed
    /// it on, and ends; then input ends, which a second connection takes as a half close when the bridge
    /// owed calls and so connected again at once. What the bridge wrote.
    std::string runOneConnection(const std::string& input, const std::string& fromApp) {
        // Both connections are queued up front because the bridge decides whether the second is
        // needed. If the application answered every call the second stays unused; if calls are
        // owed the bridge dials it without being asked.
        auto first = makeChannel();
        auto second = makeChannel();
        environment->answerDial(first);
        environment->answerDial(second);
        start();
        environment->give(input);
        // Waits for the whole input to be taken before the application answers or ends. Otherwise
        // the connection could end with part of the calls still held, and those would go to the
        // second connection instead of being answered by the bridge.
        waitFor([&] { return first->written == input; }, "the input on the connection");
        if (!fromApp.empty()) {
            first->give(fromApp);
            waitFor([&] { return environment->output == fromApp; }, "the application's answers");
        }
        first->finish();
        // Either outcome settles the matter: the second connection is being read, or the last
        // diagnostic says that the bridge waits for the assistant. Ending input before one of them
        // holds would race with that decision.
        waitFor(
            [&] {
                return second->reading ||
                       (!environment->diagnostics.empty() && environment->diagnostics.back() == closedIdle);
            },
            "the next connection, or the wait for the assistant");
        environment->endInput();
        // In the idle case nobody reads the second connection, and the end of input alone ends the
        // bridge. Waiting there for a half close would time out.
        if (environment->copy(second->reading)) {
            waitFor([&] { return !second->events.empty() && second->events.back() == "closeWrite"; },
                    "the half close");
            second->finish();
        }
        EXPECT_EQ(exitStatus(), 0);
        return environment->copy(environment->output);
    }

    // Ends input so that the input thread can finish, then waits for it. This reaches only the
    // current environment, so a test that replaces the environment in a loop has to see to the
    // earlier ones itself.
    void TearDown() override {
        if (started_) {
            environment->endInput();
            EXPECT_TRUE(world->waitUntil([&] { return environment->inputThreadDone; }));
        }
    }

private:
    bool started_ = false;
    std::shared_ptr<std::optional<int>> result_ = std::make_shared<std::optional<int>>();
};

TEST_F(StdioPipeTest, RelaysBothWaysAndEndsCleanlyWithAHalfClose) {
    auto connection = makeChannel();
    environment->answerDial(connection);
    start();

    environment->give("{\"id\":1}\n");
    waitFor([&] { return connection->written == "{\"id\":1}\n"; }, "the input reaches the socket");
    connection->give("{\"result\":{}}\n");
    waitFor([&] { return environment->output == "{\"result\":{}}\n"; }, "the answer reaches the output");
    // The end of input must not close the connection outright. The bridge closes only its writing
    // side, keeps reading, and returns once the application ends the connection; the events
    // closeWrite and then close record this order.
    environment->endInput();
    waitFor([&] { return !connection->events.empty() && connection->events.back() == "closeWrite"; },
            "the half close");
    connection->finish();

    EXPECT_EQ(exitStatus(), 0);
    EXPECT_THAT(connection->eventsCopy(), ElementsAre("write {\"id\":1}\n", "closeWrite", "close"));
    EXPECT_THAT(environment->copy(environment->diagnostics), IsEmpty());
    EXPECT_THAT(environment->copy(environment->dialPaths), ElementsAre(socketPath));
    // The first dial was answered, so there was no reason to start the application.
    EXPECT_THAT(environment->copy(environment->launchTimes), IsEmpty());
    EXPECT_THAT(environment->copy(environment->threadNames), ElementsAre("quorvel.pipe.in"));
}

TEST_F(StdioPipeTest, InputHeldWhileConnectingReachesTheConnectionFirstInArrivalOrder) {
    auto connection = makeChannel();
    // A null answer stands for nobody listening. It makes the bridge launch the application, and
    // the launch hook is where this test puts in input while no connection exists.
    environment->answerDial(nullptr);
    environment->answerDial(connection);
    environment->onLaunch = [this] {
        environment->give("a\n");
        environment->give("b\n");
        // Waits until both blocks were read from input, so that they are held by the bridge before
        // the second dial succeeds. Without this they could arrive after the connection and the
        // replay would not be tested.
        ASSERT_TRUE(world->waitUntil([&] { return environment->inputConsumed(); }));
    };
    start();

    waitFor([&] { return connection->written == "a\nb\n"; }, "the replay");
    environment->give("c\n");
    waitFor([&] { return connection->written == "a\nb\nc\n"; }, "the newer input");
    environment->endInput();
    // The four events are three writes and the half close. The blocks stay separate, as "write a"
    // and "write b", so the replay does not join what was held.
    waitFor([&] { return connection->events.size() == 4; }, "the half close");
    connection->finish();

    EXPECT_EQ(exitStatus(), 0);
    EXPECT_THAT(connection->eventsCopy(),
                ElementsAre("write a\n", "write b\n", "write c\n", "closeWrite", "close"));
}

// With input ended and nothing held there is nobody left to serve. The bridge notices when the
// launch returns and ends with 0 before its first pause, which is why one launch but no sleep is
// expected.
TEST_F(StdioPipeTest, EndOfInputBeforeAnyConnectionEndsWithZeroAndNoDiagnostic) {
    environment->endInput();
    launchAfterInputThreadEnds();
    start();

    EXPECT_EQ(exitStatus(), 0);
    EXPECT_THAT(environment->copy(environment->diagnostics), IsEmpty());
    EXPECT_EQ(environment->copy(environment->launchTimes).size(), 1u);
    EXPECT_THAT(environment->copy(environment->sleeps), IsEmpty());
}

// Unlike an empty input, a held line is a reason to go on connecting after input ended. The answer
// and the end of the connection are queued before the start, so this also shows that output is
// still passed on after the half close.
TEST_F(StdioPipeTest, InputThatEndedBeforeTheConnectionIsDeliveredThenHalfClosedAtOnce) {
    auto connection = makeChannel();
    environment->answerDial(nullptr);
    environment->answerDial(connection);
    environment->give("last\n");
    environment->endInput();
    launchAfterInputThreadEnds();
    connection->give("answer\n");
    connection->finish();
    start();

    EXPECT_EQ(exitStatus(), 0);
    EXPECT_THAT(connection->eventsCopy(), ElementsAre("write last\n", "closeWrite", "close"));
    EXPECT_EQ(environment->copy(environment->output), "answer\n");
}

// Nothing could be delivered, so the end of input does not count as a clean end: the bridge uses
// up its whole budget and returns 1. The held text is no call, so the diagnostic is the place
// where the failure is told.
TEST_F(StdioPipeTest, InputThatEndedUndeliveredKeepsTryingThenFailsWithTheDiagnostic) {
    environment->give("never delivered\n");
    environment->endInput();
    launchAfterInputThreadEnds();
    start();

    EXPECT_EQ(exitStatus(), 1);
    EXPECT_THAT(environment->copy(environment->diagnostics), ElementsAre(unreachable));
}

// No dial answer is queued, so nobody is ever there. The first dial comes before the launch; the
// later ones are measured from the recorded launch time, after pauses that double from 0.25 s up
// to a ceiling of 2 s.
TEST_F(StdioPipeTest, RetriesAfterTheLaunchDoublingTheDelayUntilTheBudgetIsSpent) {
    environment->launchDuration = 3; // the budget counts from the launch's return
    start();

    EXPECT_EQ(exitStatus(), 1);
    const std::vector<double> dialTimes = environment->copy(environment->dialTimes);
    const std::vector<double> launchTimes = environment->copy(environment->launchTimes);
    ASSERT_EQ(launchTimes.size(), 1u);
    ASSERT_FALSE(dialTimes.empty());
    EXPECT_LT(dialTimes.front(), launchTimes.front());
    std::vector<double> retries;
    for (std::size_t i = 1; i < dialTimes.size(); ++i) {
        retries.push_back(dialTimes[i] - launchTimes.front());
    }
    // The times are running sums of the pauses: 0.25, 0.25+0.5=0.75, 0.75+1=1.75, then steps of 2.
    // At 19.75 s the budget of 20 s is not yet spent, so one more full pause follows. The last
    // dial therefore falls at 21.75 s, as a pause is not shortened to fit the deadline.
    EXPECT_THAT(retries, ElementsAreArray({0.25, 0.75, 1.75, 3.75, 5.75, 7.75, 9.75, 11.75, 13.75, 15.75,
                                           17.75, 19.75, 21.75}));
    EXPECT_THAT(environment->copy(environment->sleeps),
                ElementsAreArray({0.25, 0.5, 1.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0}));
    EXPECT_THAT(environment->copy(environment->diagnostics), ElementsAre(unreachable));
}

// Checks the exact edge: dials after the launch fall at 0.5 s and 1.0 s, and a clock equal to the
// deadline already counts as spent. A comparison that let equality through would add a third
// pause.
TEST_F(StdioPipeTest, TheBudgetEndsWhenTheClockReachesTheDeadline) {
    configuration.connectBudget = 1.0;
    configuration.retryDelay = 0.5;
    configuration.maximumRetryDelay = 0.5;
    start();

    EXPECT_EQ(exitStatus(), 1);
    EXPECT_THAT(environment->copy(environment->sleeps), ElementsAre(0.5, 0.5));
    EXPECT_THAT(environment->copy(environment->diagnostics),
                ElementsAre(::testing::StartsWith("quorvel-mcp: could not reach the Quorvel app at " +
                                                  socketPath + " within 1000ms. The app is ")));
}

// A launch that fails before any connection was made leaves nothing to wait for, so there is one
// dial and no pause. After an earlier connection the same failure is treated differently: the
// retries go on.
TEST_F(StdioPipeTest, AFailedFirstLaunchGivesUpAtOnce) {
    environment->launchError = "/opt/quorvel/bin/Quorvel: No such file or directory";
    environment->answerDial(nullptr);
    start();

    EXPECT_EQ(exitStatus(), 1);
    EXPECT_THAT(
        environment->copy(environment->diagnostics),
        ElementsAre("quorvel-mcp: failed to launch the Quorvel app: /opt/quorvel/bin/Quorvel: No such "
                    "file or directory. quorvel-mcp starts the Quorvel installed beside it "
                    "(/opt/quorvel/bin/Quorvel), so both programs must be installed side by side; "
                    "giving up."));
    EXPECT_THAT(environment->copy(environment->sleeps), IsEmpty());
    EXPECT_EQ(environment->copy(environment->dialTimes).size(), 1u);
}

/// The bridge's answer to the call with `id` that waited when it gave up: `reason` as its message.
std::string givenUpWith(const std::string& id, const std::string& reason) {
    // The reason is pasted between the quotes as it stands, so the caller must have escaped any
    // quote marks in it.
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":-32603,"message":")" + reason + "\"}}\n";
}

// The same sentence has to reach both readers: the diagnostic with its "quorvel-mcp: " prefix, and
// each waiting call as its error message without it. The notification between the two calls has no
// id and gets no answer.
TEST_F(StdioPipeTest, GivingUpOnTheAppAnswersTheCallsThatWaitWithWhy) {
    const std::string endedDiagnostic =
        "the Quorvel app ended before it could answer: QUORVEL_GRANTS_FILE must be an absolute path, not "
        "\"grants.json\". Its log is /home/ann/.local/share/Quorvel/Quorvel.log.";
    // Ends without a full stop on purpose. The case that uses it adds one, and the expected text
    // holds a single stop before "Its log is", which shows that a sentence already closed is not
    // closed twice.
    const std::string portReason =
        "another program uses port 13579, so Quorvel could not open its local address "
        "http://127.0.0.1:13579/mcp. Quit that program, or switch the local address off. To serve the socket "
        "alone, set \"connections.localAddress\": false in "
        "/home/ann/.config/com.orvantide.quorvel/defaults.json";
    struct Case {
        const char* name;
        // What the started application said before it ended. Left empty, the bridge has no such
        // reason and goes on until the budget is spent.
        std::optional<std::string> launchedAppReason;
        std::optional<std::string> launchError;
        double budget;
        std::string diagnostic;
        // Dials expected in all, the first included: 1 when the launch fails, 2 when the started
        // application ended, because the socket is tried once more after the launch, and 3 when a
        // budget of 1 s passes with dials at 0.5 s and 1.0 s.
        std::size_t dials;
    };
    const std::vector<Case> cases = {
        {"the app it started ended saying why",
         "QUORVEL_GRANTS_FILE must be an absolute path, not \"grants.json\"", std::nullopt, 20,
         "quorvel-mcp: " + endedDiagnostic, 2},
        // Sentences the app closed itself are followed, not closed again.
        {"the app it started ended with sentences and advice", portReason + ".", std::nullopt, 20,
         "quorvel-mcp: the Quorvel app ended before it could answer: " + portReason +
             ". Its log is /home/ann/.local/share/Quorvel/Quorvel.log.",
         2},
        {"the launch failed with a sentence of its own", std::nullopt, "Quorvel could not be started.", 20,
         "quorvel-mcp: failed to launch the Quorvel app: Quorvel could not be started. quorvel-mcp starts "
         "the "
         "Quorvel installed beside it (/opt/quorvel/bin/Quorvel), so both programs must be installed side by "
         "side; giving up.",
         1},
        {"the budget passed", std::nullopt, std::nullopt, 1,
         unreachable.substr(0, unreachable.find("20000ms")) + "1000ms" +
             unreachable.substr(unreachable.find("20000ms") + 7),
         3},
        {"the launch failed", std::nullopt, "/opt/quorvel/bin/Quorvel: Permission denied", 20,
         "quorvel-mcp: failed to launch the Quorvel app: /opt/quorvel/bin/Quorvel: Permission denied. "
         "quorvel-mcp starts the Quorvel installed beside it (/opt/quorvel/bin/Quorvel), so both programs "
         "must "
         "be installed side by side; giving up.",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        environment->launchedAppReason = c.launchedAppReason;
        environment->launchError = c.launchError;
        configuration.connectBudget = c.budget;
        configuration.retryDelay = 0.5;
        configuration.maximumRetryDelay = 0.5;
        // Two calls and a notification wait for the application when the bridge gives up.
        environment->give(callLine("1", "initialize") + R"({"jsonrpc":"2.0","method":"n"})" + "\n" +
                          callLine("\"two\""));
        // Holds up the launch until the three lines were read, so that both calls are already
        // waiting when the bridge gives up and each can be answered.
        environment->onLaunch = [this] {
            ASSERT_TRUE(world->waitUntil([&] { return environment->inputConsumed(); }));
        };
        start();

        EXPECT_EQ(exitStatus(), 1);
        // Cuts the 13 characters of the prefix off the diagnostic. What is left is the message
        // that the calls are expected to carry.
        const std::string reason = c.diagnostic.substr(std::string("quorvel-mcp: ").size());
        std::string escaped;
        // Escapes quote marks only, which is enough for these reasons: they hold no backslash or
        // control character. A new case with one of those would need more escaping here.
        for (const char character : reason) {
            escaped += character == '"' ? std::string("\\\"") : std::string(1, character);
        }
        EXPECT_EQ(environment->copy(environment->output),
                  givenUpWith("1", escaped) + givenUpWith("\"two\"", escaped));
        EXPECT_THAT(environment->copy(environment->diagnostics), ElementsAre(c.diagnostic));
        EXPECT_EQ(environment->copy(environment->dialTimes).size(), c.dials);
        // The next case replaces the environment, and TearDown sees only the last one, so each
        // case ends its own input and waits for its input thread.
        environment->endInput();
        ASSERT_TRUE(world->waitUntil([&] { return environment->inputThreadDone; }));
    }
}

// The dial after the launch comes before the reason of the ended application is acted on. If the
// reason were looked at first, the bridge would give up although the socket answers.
TEST_F(StdioPipeTest, AnAppThatEndedBesideAnotherThatServesIsNoReasonToGiveUp) {
    // Another copy took the socket first: the one this bridge started ends, and the socket answers.
    environment->launchedAppReason = "another Quorvel serves the socket";
    auto channel = makeChannel();
    environment->answerDial(nullptr);
    environment->answerDial(channel);
    start();
    environment->give(callLine("1"));
    waitFor([&] { return channel->written == callLine("1"); }, "the call on the connection");
    EXPECT_THAT(environment->copy(environment->diagnostics), IsEmpty());
}

TEST_F(StdioPipeTest, AFailedRelaunchIsDiagnosedAndTheRetriesGoOn) {
    // The app that served the first connection may come back by itself: a relaunch that fails still waits.
    auto first = makeChannel();
    auto second = makeChannel();
    environment->launchError = "Quorvel: No such file or directory";
    environment->answerDial(first);
    environment->answerDial(nullptr);
    environment->answerDial(nullptr);
    environment->answerDial(second);
    first->give("one\n");
    first->finish();
    second->give("hello\n");
    start();

    // Nothing was owed when it closed: the relaunch waits for the assistant's next line.
    waitFor([&] { return environment->diagnostics.size() == 1; }, "the close");
    environment->give("two\n");
    // Waits for both directions: "hello" was queued on the second connection beforehand, and "two"
    // is the line that woke the bridge and was held through the retries.
    waitFor([&] { return environment->output == "one\nhello\n" && second->written == "two\n"; }, "the relay");
    environment->endInput();
    waitFor([&] { return second->events.size() == 2; }, "the half close");
    second->finish();

    EXPECT_EQ(exitStatus(), 0);
    EXPECT_THAT(
        environment->copy(environment->diagnostics),
        ElementsAre(closedIdle,
                    "quorvel-mcp: failed to launch the Quorvel app: Quorvel: No such file or directory"));
    EXPECT_THAT(environment->copy(environment->sleeps), ElementsAre(0.25, 0.5));
}

// The connections are finished before the start, so each dial succeeds and then ends at once. The
// first two closes reconnect although nothing is owed, because a silent close is not taken for a
// normal end, and the third gives up. As every dial was answered, nothing is launched.
TEST_F(StdioPipeTest, ThreeSilentClosesInARowGiveUp) {
    std::vector<std::shared_ptr<FakePipeChannel>> connections;
    for (int i = 0; i < 3; ++i) {
        connections.push_back(makeChannel());
        connections.back()->finish();
        environment->answerDial(connections.back());
    }
    start();

    EXPECT_EQ(exitStatus(), 1);
    EXPECT_THAT(environment->copy(environment->diagnostics), ElementsAre(midSession, midSession, givingUp));
    for (const auto& connection : connections) {
        EXPECT_THAT(connection->eventsCopy(), ElementsAre("close"));
    }
    EXPECT_THAT(environment->copy(environment->launchTimes), IsEmpty());
}

TEST_F(StdioPipeTest, AConnectionThatGaveOutputResetsTheSilentCount) {
    // The count of silent closes goes 1, 2, then back to 0 at the connection that answers, then 1,
    // 2, 3, where the bridge gives up. Without the reset it would have given up earlier and not
    // used all six connections.
    const std::vector<bool> answers = {false, false, true, false, false, false};
    for (bool answers_ : answers) {
        auto connection = makeChannel();
        if (answers_) {
            connection->give("x\n");
        }
        connection->finish();
        environment->answerDial(connection);
    }
    start();

    // The one that answered owed nothing when it ended: the next comes once the assistant writes.
    waitFor([&] { return environment->diagnostics.size() == 3; }, "the third close");
    // Any input wakes the bridge from its wait after the third close. It is given only once that
    // diagnostic is there, so it cannot be taken by one of the earlier connections.
    environment->give("y\n");

    EXPECT_EQ(exitStatus(), 1);
    EXPECT_THAT(environment->copy(environment->diagnostics),
                ElementsAre(midSession, midSession, closedIdle, midSession, midSession, givingUp));
    EXPECT_EQ(environment->copy(environment->dialPaths).size(), 6u);
    EXPECT_EQ(environment->copy(environment->output), "x\n");
}

TEST_F(StdioPipeTest, AMidSessionCloseReconnectsAndSendsTheInputHeldMeanwhileFirst) {
    // A close with a call under way relaunches at once; one with nothing owed once the assistant writes.
    for (const bool owing : {true, false}) {
        SCOPED_TRACE(owing ? "a call under way" : "nothing owed");
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        auto first = makeChannel();
        auto second = makeChannel();
        environment->answerDial(first);
        environment->answerDial(nullptr);
        environment->answerDial(second);
        // Atomic because the test's thread sets `asked` while the launch hook reads it on the
        // bridge's side. The hook also refers to these locals directly, so the case has to see the
        // bridge finish before they go out of scope.
        std::atomic<bool> asked = false;
        std::atomic<bool> launchedUnasked = false;
        // Records whether the launch came before the assistant wrote again, then adds a line while
        // no connection exists and waits until it is held. That line must follow whatever was held
        // before it.
        environment->onLaunch = [&, this] {
            launchedUnasked = !asked;
            environment->give("c\n");
            ASSERT_TRUE(world->waitUntil([&] { return environment->inputConsumed(); }));
        };
        start();

        // Only the first text is a call that the bridge has to see answered. The plain "a" leaves
        // nothing owed, so the same close leads to the idle wait.
        const std::string a = owing ? callLine("1") : "a\n";
        environment->give(a);
        waitFor([&] { return first->written == a; }, "the first connection's input");
        first->give("A\n");
        first->finish();
        if (!owing) {
            waitFor([&] { return !environment->diagnostics.empty(); }, "the close");
            // Set before the input is given, because that input may start the launch at once and
            // the hook would otherwise still read false.
            asked = true;
            environment->give("b\n");
        }
        const std::string replay = owing ? "c\n" : "b\nc\n";
        waitFor([&] { return second->written == replay; }, "the replay");
        environment->give("d\n");
        waitFor([&] { return second->written == replay + "d\n"; }, "the newer input");
        environment->endInput();
        waitFor([&] { return !second->events.empty() && second->events.back() == "closeWrite"; },
                "the half close");
        second->finish();

        EXPECT_EQ(exitStatus(), 0);
        EXPECT_EQ(launchedUnasked, owing);
        EXPECT_THAT(first->eventsCopy(), ElementsAre("write " + a, "close"));
        // "A" is passed on but answers no id, so call 1 is still owed when the connection ends and
        // gets the bridge's own error. In the other case nothing is added.
        EXPECT_EQ(environment->copy(environment->output), owing ? "A\n" + unanswered("1") : "A\n");
        EXPECT_THAT(environment->copy(environment->diagnostics),
                    ElementsAre(owing ? midSession : closedIdle));
        environment->endInput();
        ASSERT_TRUE(world->waitUntil([&] { return environment->inputThreadDone; }));
    }
}

// After its call was answered and the connection closed, the bridge waits idle. The end or failure
// of input must wake it, and as there is nothing to deliver it ends without a new dial or launch.
TEST_F(StdioPipeTest, AnIdleBridgeWhoseInputEndsOrFailsEndsWithoutStartingTheAppAgain) {
    struct Case {
        const char* name;
        std::function<void(FakePipeEnvironment&)> input;
        int status;
    };
    const std::vector<Case> cases = {
        {"input ends", [](FakePipeEnvironment& environment) { environment.endInput(); }, 0},
        {"input fails", [](FakePipeEnvironment& environment) { environment.failInput("Input/output error"); },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        auto first = makeChannel();
        environment->answerDial(first);
        start();
        environment->give(callLine("1"));
        waitFor([&] { return first->written == callLine("1"); }, "the call on the connection");
        first->give(R"({"jsonrpc":"2.0","id":1,"result":{}})"
                    "\n");
        first->finish();
        waitFor([&] { return !environment->diagnostics.empty(); }, "the close");
        c.input(*environment);

        EXPECT_EQ(exitStatus(), c.status);
        // Looks at the first diagnostic only, since a failed input may add one of its own after
        // it.
        EXPECT_EQ(environment->copy(environment->diagnostics).front(), closedIdle);
        EXPECT_EQ(environment->copy(environment->dialPaths).size(), 1u);
        EXPECT_THAT(environment->copy(environment->launchTimes), IsEmpty());
    }
}

TEST_F(StdioPipeTest, ABlockTheConnectionRefusedIsSentFirstOnTheNextConnection) {
    auto first = makeChannel();
    auto second = makeChannel();
    first->refuseWrites();
    environment->answerDial(first);
    environment->answerDial(second);
    start();

    environment->give("a\n");
    // Waits for the refusal and for the input to be consumed, so that the bridge already holds "a"
    // when "b" comes. This way "b" tests the rule that newer input queues behind held input.
    waitFor([&] { return first->events.size() == 1 && environment->inputConsumed(); }, "the refused write");
    // Newer input waits behind the refused block instead of being tried on the dying connection.
    environment->give("b\n");
    waitFor([&] { return environment->inputConsumed(); }, "the next block");
    first->finish();
    waitFor([&] { return second->written == "a\nb\n"; }, "the replay on the next connection");
    environment->endInput();
    waitFor([&] { return second->events.size() == 3; }, "the half close");
    second->finish();

    EXPECT_EQ(exitStatus(), 0);
    // A single refusal on the first connection shows that "b" was not tried there. Had it been
    // tried and taken, the second connection would have got the lines out of order or "b" twice.
    EXPECT_THAT(first->eventsCopy(), ElementsAre("refused a\n", "close"));
    EXPECT_THAT(second->eventsCopy(), ElementsAre("write a\n", "write b\n", "closeWrite", "close"));
}

// Here the refused block comes from the held input, not from the input thread, which has already
// ended. The bridge must keep both lines and must not half close the refusing connection, since
// input is not yet delivered; the half close belongs to the connection that takes the lines.
TEST_F(StdioPipeTest, AReplayTheConnectionRefusedIsKeptAndEndedInputStillReconnects) {
    auto refusing = makeChannel();
    auto accepting = makeChannel();
    refusing->refuseWrites();
    refusing->finish();
    environment->answerDial(nullptr);
    environment->answerDial(refusing);
    environment->answerDial(accepting);
    environment->give("a\n");
    environment->give("b\n");
    environment->endInput();
    launchAfterInputThreadEnds();
    accepting->finish();
    start();

    EXPECT_EQ(exitStatus(), 0);
    EXPECT_THAT(refusing->eventsCopy(), ElementsAre("refused a\n", "close"));
    EXPECT_THAT(accepting->eventsCopy(), ElementsAre("write a\n", "write b\n", "closeWrite", "close"));
    EXPECT_THAT(environment->copy(environment->diagnostics), ElementsAre(midSession));
}

// The write is still in flight when the connection ends. Closing the connection makes it fail, and
// the failed block must go to the next connection ahead of newer input.
TEST_F(StdioPipeTest, AWriteCutShortByAReconnectReachesTheNextConnection) {
    auto first = makeChannel();
    auto second = makeChannel();
    first->stallWrites();
    environment->answerDial(first);
    environment->answerDial(second);
    start();

    waitFor([&] { return first->reading; }, "the first connection");
    environment->give("a\n");
    waitFor([&] { return first->writeStalled; }, "the write in flight");
    first->finish(); // the relay closes the connection, which fails the stalled write
    waitFor([&] { return second->written == "a\n"; }, "the block on the next connection");
    environment->give("b\n");
    waitFor([&] { return second->written == "a\nb\n"; }, "the newer input");
    environment->endInput();
    waitFor([&] { return !second->events.empty() && second->events.back() == "closeWrite"; },
            "the half close");
    second->finish();

    EXPECT_EQ(exitStatus(), 0);
    // The close comes before the refusal because it is the close that releases the stalled write.
    // The reverse order would mean that the write had failed by itself.
    EXPECT_THAT(first->eventsCopy(), ElementsAre("close", "refused a\n"));
}

TEST_F(StdioPipeTest, AnInputFailureClosesTheConnectionAndEndsWithOne) {
    auto connection = makeChannel();
    environment->answerDial(connection);
    start();

    // Lets the input thread reach its read first, so that the failure interrupts a bridge that is
    // already waiting for input.
    waitFor([&] { return environment->waitingForInput; }, "the input thread");
    environment->failInput("Input/output error");

    EXPECT_EQ(exitStatus(), 1);
    EXPECT_THAT(environment->copy(environment->diagnostics),
                ElementsAre("quorvel-mcp: stdin failed: Input/output error"));
    // No closeWrite here: a failed input is not an end of input, so the connection is closed
    // outright instead of being left open for answers.
    EXPECT_THAT(connection->eventsCopy(), ElementsAre("close"));
}

TEST_F(StdioPipeTest, AnInputFailureWhileConnectingEndsWithOneWithoutWaitingForTheBudget) {
    environment->failInput("Bad file descriptor");
    launchAfterInputThreadEnds();
    start();

    EXPECT_EQ(exitStatus(), 1);
    EXPECT_THAT(environment->copy(environment->diagnostics),
                ElementsAre("quorvel-mcp: stdin failed: Bad file descriptor"));
    // The failure is noticed as soon as the launch returns, before the first pause.
    EXPECT_THAT(environment->copy(environment->sleeps), IsEmpty());
}

// The test checks the thread at the moment run() has returned, without ending input first. A
// thread left behind would still be blocked in its read and could take input after the bridge has
// reported its end.
TEST_F(StdioPipeTest, EndingWithoutTheEndOfInputStopsAndJoinsTheInputThreadBeforeReturning) {
    // However the relay ends, `run` returns at once with standard input still open: the input thread is
    // stopped and finished, never left behind.
    struct Case {
        const char* name;
        std::function<void()> script;
    };
    const std::vector<Case> cases = {
        {"gives up after silent closes",
         [this] {
             for (int i = 0; i < 3; ++i) {
                 auto connection = makeChannel();
                 connection->finish();
                 environment->answerDial(connection);
             }
         }},
        {"finds nobody within the budget", [] {}},
        {"is refused by the socket", [this] { environment->refuseDial(dialRefusal); }},
        {"finds nobody while input waits for answers to its calls",
         [this] {
             // A limit of one call makes the input thread stop at the second call and wait for an
             // answer that cannot come. Stopping input must also wake a thread in this wait, not
             // just one that is reading.
             configuration.maximumPendingCalls = 1;
             environment->give("{\"id\":1,\"method\":\"m\"}\n");
             environment->give("{\"id\":2,\"method\":\"m\"}\n");
             environment->onLaunch = [this] {
                 // The first diagnostic in this case is the note that the limit was reached, so
                 // the launch goes on only when the input thread is in that wait.
                 ASSERT_TRUE(world->waitUntil([&] { return !environment->diagnostics.empty(); }));
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        // Undoes the limit a case may have changed. It is reset before the script runs, since the
        // script is what sets it.
        configuration = StdioPipeConfiguration::standard(socketPath, launch);
        c.script();
        start();

        EXPECT_EQ(exitStatus(), 1);
        // Both flags are read together under the mutex and without waiting: the claim is that they
        // are already true, and a wait would hide a thread that ends a little later.
        std::lock_guard guard(world->mutex);
        EXPECT_TRUE(environment->inputStopped);
        EXPECT_TRUE(environment->inputThreadDone) << "run returned before its input thread ended";
    }
}

// Output from the application may arrive cut at any byte, but the assistant must never see part of
// a line, because the connection could end before the rest comes.
TEST_F(StdioPipeTest, OnlyWholeLinesReachTheOutput) {
    struct Case {
        const char* name;
        std::vector<std::string> blocks;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"a line in one block", {"{\"id\":1}\n"}, "{\"id\":1}\n"},
        {"a line over three blocks", {"{\"id\"", ":1,\"result\"", ":{}}\n"}, "{\"id\":1,\"result\":{}}\n"},
        {"lines and the start of the next", {"a\nb\nc", "c\nd", "d\n"}, "a\nb\ncc\ndd\n"},
        {"an empty line", {"\n", "x\n"}, "\nx\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        auto connection = makeChannel();
        environment->answerDial(connection);
        start();

        std::string sent;
        for (const std::string& block : c.blocks) {
            connection->give(block);
            // For "a\nb\nc" the last newline is at index 3, so the first 4 bytes are whole lines.
            // When there is no newline, rfind gives npos, and npos + 1 wraps to 0, which gives the
            // empty text.
            sent += block;
            // Whatever has arrived, the output holds exactly the complete lines of it.
            const std::string whole = sent.substr(0, sent.rfind('\n') + 1);
            // The output alone is not enough to wait for: after a block without a newline it is
            // already as expected. waitingForMore() shows that the bridge has taken the block.
            waitFor([&] { return environment->output == whole && connection->waitingForMore(); },
                    "the complete lines");
        }
        environment->endInput();
        waitFor([&] { return !connection->events.empty(); }, "the half close");
        connection->finish();
        EXPECT_EQ(exitStatus(), 0);
        EXPECT_EQ(environment->copy(environment->output), c.output);
        EXPECT_THAT(environment->copy(environment->diagnostics), IsEmpty());
    }
}

TEST_F(StdioPipeTest, TheUnfinishedLineOfAConnectionThatEndsIsDroppedWithADiagnostic) {
    auto first = makeChannel();
    auto second = makeChannel();
    environment->answerDial(first);
    environment->answerDial(second);
    // The second line is split over two blocks, 12 bytes here and 9 in the next, so the expected
    // count of 21 shows that the dropped bytes are added up over blocks.
    first->give("{\"id\":1}\n{\"id\":2,\"res");
    first->give("ult\":{\"te");
    first->finish();
    second->give("{\"id\":3}\n");
    start();

    // The two diagnostics are the dropped bytes and then the close. The whole line before them
    // counts as output and nothing is owed, so the bridge is idle and needs the next line of input
    // to dial again.
    waitFor([&] { return environment->diagnostics.size() == 2; }, "the close");
    environment->give("x\n");
    waitFor([&] { return environment->output == "{\"id\":1}\n{\"id\":3}\n"; },
            "the next connection's answer");
    environment->endInput();
    waitFor([&] { return !second->events.empty() && second->events.back() == "closeWrite"; },
            "the half close");
    second->finish();

    EXPECT_EQ(exitStatus(), 0);
    EXPECT_THAT(environment->copy(environment->diagnostics),
                ElementsAre(dropped(std::string("{\"id\":2,\"result\":{\"te").size()), closedIdle));
}

// Bytes that never became a line do not count as output. Each connection gives the 11 bytes of
// {"jsonrpc": and ends, so the silent count reaches three just as if nothing had come.
TEST_F(StdioPipeTest, ConnectionsThatEndBeforeFinishingALineAreSilent) {
    for (int i = 0; i < 3; ++i) {
        auto connection = makeChannel();
        connection->give("{\"jsonrpc\":");
        connection->finish();
        environment->answerDial(connection);
    }
    start();

    EXPECT_EQ(exitStatus(), 1);
    EXPECT_THAT(environment->copy(environment->diagnostics),
                ElementsAre(dropped(11), midSession, dropped(11), midSession, dropped(11), givingUp));
    EXPECT_EQ(environment->copy(environment->output), "");
}

// A refused dial differs from nobody being there: launching would not help, so the bridge stops
// after one dial with status 1 and no launch.
TEST_F(StdioPipeTest, ASocketThatMustNotBeUsedEndsWithOneWithoutLaunchingOrWriting) {
    environment->give("{\"id\":1}\n");
    environment->refuseDial(dialRefusal);
    start();

    EXPECT_EQ(exitStatus(), 1);
    EXPECT_THAT(environment->copy(environment->diagnostics), ElementsAre("quorvel-mcp: " + dialRefusal));
    EXPECT_EQ(environment->copy(environment->dialPaths).size(), 1u);
    EXPECT_THAT(environment->copy(environment->launchTimes), IsEmpty());
    EXPECT_EQ(environment->copy(environment->output), "");
}

TEST_F(StdioPipeTest, ASocketThatMustNotBeUsedOnAReconnectEndsWithOneAndGetsNothing) {
    auto first = makeChannel();
    environment->answerDial(first);
    // The null answer makes the bridge launch and dial again, so the refusal meets a bridge that
    // is in the middle of reconnecting.
    environment->answerDial(nullptr);
    environment->refuseDial(dialRefusal);
    start();

    environment->give(callLine("1"));
    waitFor([&] { return first->written == callLine("1"); }, "the first connection's input");
    first->give("A\n");
    first->finish();

    EXPECT_EQ(exitStatus(), 1);
    EXPECT_THAT(environment->copy(environment->diagnostics),
                ElementsAre(midSession, "quorvel-mcp: " + dialRefusal));
    // Call 1 was sent on the first connection and gets its error when that one ends, before the
    // refused dial. So the assistant has its answer even though the reconnect fails.
    EXPECT_EQ(environment->copy(environment->output), "A\n" + unanswered("1"));
}

TEST_F(StdioPipeTest, CallsAConnectionTookAndNeverAnsweredGetAnErrorEachWhenItEnds) {
    auto first = makeChannel();
    auto second = makeChannel();
    environment->answerDial(first);
    environment->answerDial(second);
    start();

    // Mixes what must be told apart: a number 1 and a string "1" are two different ids, a
    // notification has no id, and a line with an id and a result but no method is an answer and
    // not a call. Only the three calls are waited for.
    const std::string input = R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})"
                              "\n"
                              R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                              "\n"
                              R"({"jsonrpc":"2.0","id":"1","method":"tools/list"})"
                              "\n"
                              R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                              "\n"
                              R"({"jsonrpc":"2.0","id":40,"result":{}})" // the assistant answers the app
                              "\n";
    environment->give(input);
    waitFor([&] { return first->written == input; }, "the calls reach the application");
    // The application answers one call, asks a question of its own with the id of another, and is gone.
    const std::string fromApp = R"({"jsonrpc":"2.0","id":2,"result":{}})"
                                "\n"
                                R"({"jsonrpc":"2.0","id":1,"method":"roots/list"})"
                                "\n";
    first->give(fromApp);
    first->finish();
    // The errors come after what the application had sent and in the order of the calls. Call 2 is
    // missing because it was answered.
    const std::string expected = fromApp + unanswered("1") + unanswered(R"("1")");
    waitFor([&] { return environment->output == expected && second->reading; }, "the answers in its place");
    environment->endInput();
    waitFor([&] { return !second->events.empty(); }, "the half close");
    second->finish();

    EXPECT_EQ(exitStatus(), 0);
    EXPECT_EQ(environment->copy(environment->output), expected) << "each call answered once";
    EXPECT_THAT(environment->copy(environment->diagnostics), ElementsAre(midSession));
}

TEST_F(StdioPipeTest, ACallTheEndingConnectionDidNotTakeGoesToTheNextAndIsAnsweredThereOnly) {
    struct Case {
        const char* name;
        // `spoil` prepares how the first connection fails the write, and `spoiled` tells when that
        // has happened. A refused write shows as an event, while a stalled one leaves no event
        // until the connection is closed.
        std::function<void(FakePipeChannel&)> spoil;
        std::function<bool(const FakePipeChannel&)> spoiled;
    };
    const std::vector<Case> cases = {
        {"refused", [](FakePipeChannel& channel) { channel.refuseWrites(); },
         [](const FakePipeChannel& channel) { return !channel.events.empty(); }},
        {"cut short by the connection's end", [](FakePipeChannel& channel) { channel.stallWrites(); },
         [](const FakePipeChannel& channel) { return channel.writeStalled; }},
    };
    const std::string call = R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
                             "\n";
    const std::string answer = R"({"jsonrpc":"2.0","id":7,"result":{}})"
                               "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        auto first = makeChannel();
        auto second = makeChannel();
        c.spoil(*first);
        environment->answerDial(first);
        environment->answerDial(second);
        start();

        // Input is given only once the connection is being read, so that the input thread makes
        // the write and not the relay while it installs the connection.
        waitFor([&] { return first->reading; }, "the first connection");
        environment->give(call);
        waitFor([&] { return c.spoiled(*first); }, "the spoiled write");
        first->finish();
        waitFor([&] { return second->written == call; }, "the call on the next connection");
        second->give(answer);
        waitFor([&] { return environment->output == answer; }, "the answer");
        environment->endInput();
        waitFor([&] { return !second->events.empty() && second->events.back() == "closeWrite"; },
                "the half close");
        second->finish();

        EXPECT_EQ(exitStatus(), 0);
        // The call was not taken by the first connection, so the bridge must not count it as owed
        // there. Otherwise the assistant would get an error and later the real answer for the same
        // id.
        EXPECT_EQ(environment->copy(environment->output), answer);
    }
}

TEST_F(StdioPipeTest, AtTheBoundOfUnansweredCallsInputWaitsUntilAnAnswerComesBack) {
    struct Case {
        const char* name;
        std::size_t calls;
        std::size_t idBytes;
        std::string told;
    };
    // Two calls reach either bound: their ids are "n1" and "n2" as kept.
    const std::vector<Case> cases = {
        {"calls", 2, 1024, "2 calls wait"},
        {"bytes of ids", 100, 4, "calls with 4 bytes of ids wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        // Both limits are set in each case, so that the one not under test is far too high to
        // matter: 1024 bytes of ids in the first case and 100 calls in the second.
        configuration.maximumPendingCalls = c.calls;
        configuration.maximumPendingIDBytes = c.idBytes;
        auto connection = makeChannel();
        environment->answerDial(connection);
        start();

        const std::string one = "{\"id\":1,\"method\":\"m\"}\n";
        const std::string two = "{\"id\":2,\"method\":\"m\"}\n";
        const std::string three = "{\"id\":3,\"method\":\"m\"}\n";
        environment->give(one + two);
        // Two calls reach the limit without going over it, so both are sent and nothing is said
        // yet. With ids kept as 2 bytes each, 2+2=4 meets the limit of bytes in the same way.
        waitFor([&] { return connection->written == one + two; }, "the first two calls");
        environment->give(three);
        waitFor([&] { return !environment->diagnostics.empty(); }, "the note of the bound");
        // The note is written before the third call is sent, so once it is there the connection
        // must still hold the first two calls only.
        EXPECT_EQ(environment->copy(connection->written), one + two) << "the third call waits";

        connection->give("{\"id\":1,\"result\":{}}\n");
        waitFor([&] { return connection->written == one + two + three; }, "the third call after an answer");
        environment->endInput();
        waitFor([&] { return !connection->events.empty() && connection->events.back() == "closeWrite"; },
                "the half close");
        connection->finish();

        EXPECT_EQ(exitStatus(), 0);
        // Answering call 1 makes room for call 3, so 2 and 3 are the ones owed at the end. Input
        // has ended and both were sent, so the bridge answers them itself and returns 0 without
        // connecting again.
        EXPECT_EQ(environment->copy(environment->output),
                  "{\"id\":1,\"result\":{}}\n" + unanswered("2") + unanswered("3"));
        EXPECT_THAT(
            environment->copy(environment->diagnostics),
            ElementsAre("quorvel-mcp: " + c.told +
                        " for answers from the Quorvel app; reading no more input until some come back"));
    }
}

// With a limit of two calls and four rounds, a place that was not given back would stop input in
// an early round and leave a diagnostic. Cancelling frees the place of the call it names; an error
// under a null id frees that of the line it refuses.
TEST_F(StdioPipeTest, CancelledAndUnreadableCallsTakeNoPlaceAmongTheCallsWaitingForAnswers) {
    /// A line the assistant sends, and what the application says to it.
    struct Step {
        std::string line;
        std::string reply;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps; // calls the application will not answer
    };
    const std::string parseError =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"
        "\n";
    const std::string batchRefusal =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: no batches"}})"
        "\n";
    Case cancelled{"cancelled", {}};
    Case unreadable{"unreadable", {}};
    Case batches{"refused batches", {}};
    for (int id = 1; id <= 4; ++id) {
        const std::string text = std::to_string(id);
        cancelled.steps.push_back({callLine(text), ""});
        cancelled.steps.push_back(
            {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + text + "}}\n",
             ""});
        // Not JSON: the application answers it with a parse error under a null id.
        unreadable.steps.push_back(
            {R"({"jsonrpc":"2.0","id":)" + text + R"(,"method":"ping",})" + "\n", parseError});
        // Each batch holds two calls, such as ids 1 and 11, which fills the limit exactly. The one
        // refusal must free both places, or the next batch would have to wait.
        batches.steps.push_back(
            {"[" + callObject(text) + "," + callObject("1" + text) + "]\n", batchRefusal});
    }
    for (const Case& c : {cancelled, unreadable, batches}) {
        SCOPED_TRACE(c.name);
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        configuration.maximumPendingCalls = 2;
        auto connection = makeChannel();
        environment->answerDial(connection);
        start();

        std::string sent;
        std::string replies;
        for (const Step& step : c.steps) {
            environment->give(step.line);
            sent += step.line;
            // Goes step by step: the next line is sent only after this one arrived, and after its
            // reply was passed on if it has one. So a line that was held back shows up as a
            // timeout at that line.
            waitFor([&] { return connection->written == sent; }, "the line on the connection");
            if (!step.reply.empty()) {
                connection->give(step.reply);
                replies += step.reply;
                waitFor([&] { return environment->output == replies; }, "the application's reply");
            }
        }
        const std::string ping = callLine("99", "ping");
        environment->give(ping);
        waitFor([&] { return connection->written == sent + ping; }, "a call after them");
        environment->endInput();
        waitFor([&] { return !connection->events.empty() && connection->events.back() == "closeWrite"; },
                "the half close");
        connection->finish();

        EXPECT_EQ(exitStatus(), 0);
        EXPECT_EQ(environment->copy(environment->output), replies + unanswered("99"))
            << "only the call still waiting is answered in the application's place";
        EXPECT_THAT(environment->copy(environment->diagnostics), IsEmpty()) << "the bound was never reached";
    }
}

TEST_F(StdioPipeTest, EachCallIsAnsweredOnceWhereverItsAnswerPutsTheID) {
    // At 70000 bytes this is longer than 64 KiB, which is 65536, so an id placed after it lies
    // beyond the first 64 KiB of the line. The bridge must still find it.
    const std::string longText(70000, 'x');
    std::string bigBatch = "[";
    std::string batchCalls = "[";
    for (int id = 1; id <= 40; ++id) {
        // Each member holds 2000 bytes of text, so the 40 together pass 80000 bytes and the later
        // ids lie beyond 64 KiB. The batch of calls carries the same ids from 1 to 40.
        const std::string member = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                   R"(,"result":{"text":")" + std::string(2000, 'y') + R"("}})";
        bigBatch += (id > 1 ? "," : "") + member;
        batchCalls += std::string(id > 1 ? "," : "") + R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                      R"(,"method":"ping"})";
    }
    bigBatch += "]\n";
    batchCalls += "]\n";
    struct Case {
        const char* name;
        std::string calls;
        std::string fromApp;
    };
    const std::vector<Case> cases = {
        {"an error before its id, longer than 64 KiB", callLine(R"("m")", "x" + longText),
         R"({"error":{"code":-32601,"message":"Method not found: x)" + longText +
             R"("},"id":"m","jsonrpc":"2.0"})" + "\n"},
        {"a result before its id", callLine("3"),
         R"({"result":{"content":[{"type":"text","text":")" + longText + R"("}]},"jsonrpc":"2.0","id":3})" +
             "\n"},
        {"the id written with an escape", callLine(R"("a")"),
         R"({"jsonrpc":"2.0","id":"\u0061","result":{}})"
         "\n"},
        {"a batch answer longer than 64 KiB", batchCalls, bigBatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        // If the bridge missed one id it would add its own error for that call when the connection
        // ends, and the output would be longer than what the application sent.
        EXPECT_EQ(runOneConnection(c.calls, c.fromApp), c.fromApp) << "the application answered every call";
    }
}

TEST_F(StdioPipeTest, TheBridgesOwnAnswersAreValidJSONWhateverTheIDs) {
    // The first id holds a raw control character and the second a lone lead byte of UTF-8, so
    // neither line is valid JSON. In the source, a hex escape takes in all hex digits that follow,
    // so the characters after \x01 and \xC3 must not be hex digits: an "a" in place of the "z"
    // would change the byte.
    const std::string calls = "{\"jsonrpc\":\"2.0\",\"id\":\"a\x01z\",\"method\":\"ping\"}\n"
                              "{\"jsonrpc\":\"2.0\",\"id\":\"\xC3(\",\"method\":\"ping\"}\n"
                              "{\"jsonrpc\":\"2.0\",\"id\":\"\\u0001\\u00e9\\/\",\"method\":\"ping\"}\n"
                              "{\"jsonrpc\":\"2.0\",\"id\":-0,\"method\":\"ping\"}\n";
    const std::string output = runOneConnection(calls, "");
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    // The lines the application cannot read are its to answer, under a null id; the others are answered
    // under their ids as values, written afresh.
    EXPECT_EQ(output, unanswered("\"\\u0001\xC3\xA9/\"") + unanswered("0"));
}

TEST_F(StdioPipeTest, ACallCutByTheConnectionsEndIsAnsweredAtOnceAndItsRestIsNotSent) {
    auto first = makeChannel();
    auto second = makeChannel();
    environment->answerDial(first);
    environment->answerDial(second);
    start();

    const std::string cutCall = callLine("5");
    // The first 20 bytes are {"jsonrpc":"2.0","id and end before the id's value. The bridge
    // therefore learns which call to answer from input that comes after the connection has ended.
    // From here on this name hides the fixture's start(), which has already been called.
    const std::string start = cutCall.substr(0, 20);
    environment->give(start);
    waitFor([&] { return first->written == start; }, "the start of the call");
    first->finish();
    waitFor([&] { return second->reading; }, "the next connection");
    const std::string next = callLine("6");
    // The rest comes in two pieces, 10 bytes and then the remainder with the next call behind it.
    // Dropping has to go on over blocks and stop right after the newline, so that call 6 is sent
    // whole.
    environment->give(cutCall.substr(20, 10));
    environment->give(cutCall.substr(30) + next);
    waitFor([&] { return second->written == next; }, "the next call");
    waitFor([&] { return environment->output == cutShort("5"); }, "the answer to the cut call");
    second->give(R"({"jsonrpc":"2.0","id":6,"result":{}})"
                 "\n");
    environment->endInput();
    waitFor([&] { return !second->events.empty() && second->events.back() == "closeWrite"; },
            "the half close");
    second->finish();

    EXPECT_EQ(exitStatus(), 0);
    // Compares all that the second connection got, so a single byte of the cut line before call 6
    // would fail.
    EXPECT_EQ(environment->copy(second->written), next) << "the rest of the cut line would be no message";
    EXPECT_EQ(environment->copy(environment->output), cutShort("5") +
                                                          R"({"jsonrpc":"2.0","id":6,"result":{}})"
                                                          "\n");
}

TEST_F(StdioPipeTest, TheHeldRestOfACutLineIsDroppedBeforeTheNextConnection) {
    auto first = makeChannel();
    auto second = makeChannel();
    environment->answerDial(first);
    environment->answerDial(second);
    start();

    // The start of the call reaches the first connection; its rest stalls there and is held. Input goes
    // once the connection is installed, so that the input thread makes the stalled write: were it held
    // while the connection is installed, the relay would write it and stall before it reads the end.
    const std::string cutCall = callLine("5");
    const std::string next = callLine("6");
    waitFor([&] { return first->reading; }, "the first connection");
    environment->give(cutCall.substr(0, 20));
    waitFor([&] { return first->written == cutCall.substr(0, 20); }, "the start of the call");
    // Set only after the start of the call was taken, so that this connection has part of the line
    // and stalls on the rest.
    first->stallWrites();
    environment->give(cutCall.substr(20) + next);
    waitFor([&] { return first->writeStalled; }, "the stalled rest");
    first->finish();
    // The held block contains the rest of call 5 and the whole of call 6. It cannot be replayed as
    // it is: the part up to the first newline has to go, and the remainder must be sent.
    waitFor([&] { return second->written == next; }, "the next call on the next connection");
    waitFor([&] { return environment->output == cutShort("5"); }, "the answer to the cut call");
    environment->endInput();
    waitFor([&] { return !second->events.empty() && second->events.back() == "closeWrite"; },
            "the half close");
    second->finish();

    EXPECT_EQ(exitStatus(), 0);
    // Call 5 was never complete on a connection and is told that it did not run. Call 6 was taken
    // whole by the second connection, so its error leaves that open.
    EXPECT_EQ(environment->copy(environment->output), cutShort("5") + unanswered("6"));
}

// That a line is cut must be remembered until its newline comes, not just for the next connection.
// If the second connection's end cleared it, the third would get the tail of call 5 as if it were
// a message.
TEST_F(StdioPipeTest, ALineCutByOneConnectionStaysCutThroughOneThatEndsAtOnce) {
    auto first = makeChannel();
    auto second = makeChannel();
    auto third = makeChannel();
    environment->answerDial(first);
    environment->answerDial(second);
    environment->answerDial(third);
    start();

    const std::string cutCall = callLine("5");
    environment->give(cutCall.substr(0, 30));
    waitFor([&] { return first->written == cutCall.substr(0, 30); }, "the start of the call");
    first->finish();
    // The next connection ends before anything reaches it, as one to an application going away does.
    waitFor([&] { return second->reading; }, "the second connection");
    // This is the second silent close in a row, one short of giving up, so the bridge still dials
    // the third connection.
    second->finish();
    waitFor([&] { return third->reading; }, "the third connection");
    const std::string next = callLine("6");
    environment->give(cutCall.substr(30) + next);
    waitFor([&] { return third->written == next; }, "the next call");
    waitFor([&] { return environment->output == cutShort("5"); }, "the answer to the cut call");
    environment->endInput();
    waitFor([&] { return !third->events.empty() && third->events.back() == "closeWrite"; }, "the half close");
    third->finish();

    EXPECT_EQ(exitStatus(), 0);
    EXPECT_EQ(environment->copy(second->written), "");
    EXPECT_EQ(environment->copy(third->written), next) << "the rest of the cut line would be no message";
    EXPECT_EQ(environment->copy(environment->output), cutShort("5") + unanswered("6"));
}

/// The application's one line about a connection it takes nothing from, as it writes it.
std::string wordsLine(std::string_view words) {
    // The error stands under a null id, so it belongs to the connection and to no call. The words
    // are pasted in unescaped and must hold nothing that JSON would need escaped.
    return R"({"error":{"code":-32603,"message":")" + std::string(words) +
           R"("},"id":null,"jsonrpc":"2.0"})" + "\n";
}

// Built from the protocol's own constants, so the tests follow the wording that the bridge is
// compiled with.
const std::string refusalLine = wordsLine(BridgeProtocol::refusedWords);
const std::string roomCloseLine = wordsLine(BridgeProtocol::closedForRoomWords);
const std::string turnedAwayLine = wordsLine(BridgeProtocol::turnedAwayWords);

TEST_F(StdioPipeTest,
       WhatAConnectionThatTookNothingWasSentGoesAgainAfterAGrowingPauseAndNoWordOfItIsPassedOn) {
    struct Case {
        const char* name;
        std::string words;
        bool callSentFirst;
        // The exact pauses expected, zeros included: a retry at once is still recorded as a pause
        // of 0.
        std::vector<double> pauses;
        // Whether the assistant's user is told on standard error. It is false only where being
        // turned away is explained by the call having been on its way.
        bool said;
    };
    // The pause doubles from 0.25 s to 0.5 s while refusals follow each other. In the fourth case
    // the first connection is turned away before any call was sent and costs 0.25 s, but the
    // second had been sent the call, so the third is tried with no pause.
    const std::vector<Case> cases = {
        {"refused before the assistant spoke", refusalLine, false, {0.25, 0.5}, true},
        {"refused with the call sent", refusalLine, true, {0.25, 0.5}, true},
        {"closed to make room with the call sent", roomCloseLine, true, {0.25, 0.5}, true},
        {"turned away before the assistant spoke", turnedAwayLine, false, {0.25, 0}, true},
        // Judged silent while its call was on its way: tried again at once, and nothing to tell.
        {"turned away with the call sent", turnedAwayLine, true, {0, 0}, false},
    };
    const std::string call = callLine("\"init\"", "initialize");
    const std::string answer = R"({"jsonrpc":"2.0","id":"init","result":{}})"
                               "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        // Two connections that take nothing, then one that takes the call.
        std::vector<std::shared_ptr<FakePipeChannel>> connections;
        for (int at = 0; at < 3; ++at) {
            connections.push_back(makeChannel());
            environment->answerDial(connections.back());
        }
        start();
        if (c.callSentFirst) {
            environment->give(call);
            waitFor([&] { return connections[0]->written == call; }, "the call on the first connection");
        }
        connections[0]->give(c.words);
        connections[0]->finish();
        waitFor([&] { return connections[1]->reading; }, "the second connection");
        if (!c.callSentFirst) {
            // Where the first connection ended before the assistant spoke, the call comes only
            // now, on the second one. From here on the cases run alike.
            environment->give(call);
        }
        waitFor([&] { return connections[1]->written == call; }, "the call on the second connection");
        connections[1]->give(c.words);
        connections[1]->finish();
        waitFor([&] { return connections[2]->written == call; }, "the call on the third connection");
        connections[2]->give(answer);
        waitFor([&] { return environment->output == answer; }, "the answer");
        environment->endInput();
        waitFor(
            [&] { return !connections[2]->events.empty() && connections[2]->events.back() == "closeWrite"; },
            "the half close");
        connections[2]->finish();

        EXPECT_EQ(exitStatus(), 0);
        EXPECT_EQ(environment->copy(environment->output), answer)
            << "only the answer the assistant asked for";
        // The connections had said why they took nothing, so they are not counted as silent
        // closes, and no launch is made: the application is there, it only has to be tried again.
        EXPECT_EQ(environment->copy(environment->sleeps), c.pauses);
        EXPECT_THAT(environment->copy(environment->launchTimes), IsEmpty());
        // Said once on standard error, not for each connection.
        const std::vector<std::string> diagnostics = environment->copy(environment->diagnostics);
        if (c.said) {
            ASSERT_EQ(diagnostics.size(), 1u) << diagnostics.back();
            // Looks for the 40 characters from "Quorvel " on, so the rest of the diagnostic may
            // change freely. The words must contain "Quorvel ", as substr throws when it is given
            // npos.
            EXPECT_NE(diagnostics.front().find(c.words.substr(c.words.find("Quorvel "), 40)),
                      std::string::npos)
                << diagnostics.front();
        } else {
            EXPECT_THAT(diagnostics, IsEmpty());
        }
        environment->endInput();
        ASSERT_TRUE(world->waitUntil([&] { return environment->inputThreadDone; }));
    }
}

TEST_F(StdioPipeTest, RefusedForLongerThanTheBudgetEachCallIsAnsweredWithTheRefusalsWordsAndNotRun) {
    // The pauses 0.25, 0.5 and 1 put the four connections at 0, 0.25, 0.75 and 1.75 s. At 0.75 s
    // the budget of 1 s is not yet spent, so a full pause follows, and the fourth refusal is the
    // last.
    configuration.connectBudget = 1;
    // Refused at 0, 0.25, 0.75 and 1.75 s: past the budget, it gives up.
    std::vector<std::shared_ptr<FakePipeChannel>> connections;
    for (int at = 0; at < 4; ++at) {
        connections.push_back(makeChannel());
        environment->answerDial(connections.back());
    }
    const std::string calls = callLine("1", "initialize") + callLine("\"two\"");
    start();
    environment->give(calls);
    // Each connection is sent the calls again, and refuses them.
    for (const auto& connection : connections) {
        // Waits for both calls on this connection before it refuses, which shows that refused
        // calls are kept and sent again in full each time.
        waitFor([&] { return connection->written == calls; }, "the calls on the connection");
        connection->give(refusalLine);
        connection->finish();
    }

    EXPECT_EQ(exitStatus(), 1);
    const std::string reason = "the Quorvel app refused every connection for 1 second; giving up. It said: " +
                               std::string(BridgeProtocol::refusedWords);
    // The calls get the reason plus a sentence that they were not run, which is certain here
    // because each connection refused them. The diagnostic carries the reason alone.
    EXPECT_EQ(environment->copy(environment->output),
              givenUpWith("1", reason + " The call was refused, not run.") +
                  givenUpWith("\"two\"", reason + " The call was refused, not run."));
    EXPECT_THAT(environment->copy(environment->sleeps), ElementsAre(0.25, 0.5, 1.0));
    const std::vector<std::string> diagnostics = environment->copy(environment->diagnostics);
    // The first of the two is the note about the refusal, written once and not for each of the
    // four connections; the last is the giving up.
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics.back(), "quorvel-mcp: " + reason);
}

TEST_F(StdioPipeTest, OnceTheAppAnsweredOnAConnectionItsCallsAreToldWhyItTookNothingOfThem) {
    struct Case {
        const char* name;
        // The limit of input kept for sending again. The call is 47 bytes long, so it fits easily
        // in 16 MiB but not in 10 bytes, and a call that was not kept cannot be repeated.
        std::size_t replayBytes;
        bool answerFirst;
        std::string words;
        std::string told;
    };
    // In both cases the call cannot go to the next connection, so the bridge answers it with the
    // application's words. It can add that the call did not run, because those words say that
    // nothing was taken.
    const std::string call = callLine("7");
    const std::vector<Case> cases = {
        {"it answered a call before", 16 * 1024 * 1024, true, roomCloseLine,
         std::string(BridgeProtocol::closedForRoomWords) + " The call did not run."},
        {"more was sent than is kept", 10, false, refusalLine,
         std::string(BridgeProtocol::refusedWords) + " The call was refused, not run."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        configuration.maximumReplayBytes = c.replayBytes;
        auto first = makeChannel();
        auto second = makeChannel();
        environment->answerDial(first);
        environment->answerDial(second);
        start();
        std::string expected;
        if (c.answerFirst) {
            environment->give(callLine("1", "ping"));
            waitFor([&] { return first->written == callLine("1", "ping"); }, "the ping");
            expected = R"({"jsonrpc":"2.0","id":1,"result":{}})"
                       "\n";
            first->give(expected);
            waitFor([&] { return environment->output == expected; }, "its answer");
        }
        environment->give(call);
        // Compares the end only, because in the first case the ping is already on this connection
        // before the call.
        waitFor([&] { return first->written.ends_with(call); }, "the call");
        first->give(c.words);
        first->finish();
        expected += givenUpWith("7", c.told);
        waitFor([&] { return environment->output == expected && second->reading; }, "the call told why");
        // The second connection is already being read at this point, so a replay would have been
        // written by now.
        EXPECT_EQ(second->copyWritten(), "") << "nothing goes again";
        environment->endInput();
        waitFor([&] { return !second->events.empty(); }, "the half close");
        second->finish();
        EXPECT_EQ(exitStatus(), 0);
        ASSERT_TRUE(world->waitUntil([&] { return environment->inputThreadDone; }));
    }
}

TEST_F(StdioPipeTest, AnErrorUnderANullIDReachesTheAssistantOnlyAsTheAnswerToALineItSent) {
    auto connection = makeChannel();
    environment->answerDial(connection);
    start();
    // Nothing the assistant sent is refused: the application's word about the connection stays here.
    const std::string stray = wordsLine("Quorvel stops serving in a moment.");
    connection->give(stray);
    waitFor([&] { return environment->diagnostics.size() == 1; }, "the word on standard error");
    // A line the application cannot read is answered under a null id, and that answer goes through.
    environment->give("not json\n");
    waitFor([&] { return connection->written == "not json\n"; }, "the line");
    const std::string refusal =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"
        "\n";
    connection->give(refusal);
    waitFor([&] { return environment->output == refusal; }, "the answer to the line");
    environment->endInput();
    // The write of "not json" is already among the events, so back() has an element to look at.
    waitFor([&] { return connection->events.back() == "closeWrite"; }, "the half close");
    connection->finish();

    EXPECT_EQ(exitStatus(), 0);
    EXPECT_EQ(environment->copy(environment->output), refusal);
    EXPECT_THAT(environment->copy(environment->diagnostics),
                ElementsAre("quorvel-mcp: the Quorvel app sent an error that answers no line of the "
                            "assistant's, not passed on: Quorvel stops serving in a moment."));
}

TEST_F(StdioPipeTest, CallsThatWaitPastTheBoundOnAStoppedOrSilentAppAreAnsweredWithWhyAndEndTheBridge) {
    const std::string log = "/home/ann/.local/share/Quorvel/Quorvel.log";
    struct Case {
        const char* name;
        bool stopped;
        // Three states: accepted, not yet accepted, or unknown because the system does not say.
        // The unknown case must claim neither, so its sentence only states that nothing was
        // answered.
        std::optional<bool> accepted;
        bool logThere;
        std::string reason;
    };
    // The sentence follows what is known: a stopped process gets the commands to continue or end
    // it and no log, even though the log exists. The others name the log if it is there, and leave
    // that sentence out if it is not.
    const std::vector<Case> cases = {
        {"stopped", true, true, true,
         "the Quorvel app (process 4321) is stopped, so nothing it was sent is answered: it has said nothing "
         "for 20 seconds. Continue it with kill -CONT 4321, or end it with kill 4321."},
        {"accepted and silent", false, true, true,
         "the Quorvel app (process 4321) accepted the connection but has answered nothing on it for 20 "
         "seconds. Its log is " +
             log + "."},
        {"never accepted", false, false, true,
         "the Quorvel app (process 4321) has not accepted the connection, so nothing it was sent has been "
         "read: it has left it waiting in its socket's line for 20 seconds. Its log is " +
             log + "."},
        {"silent, the system not saying whether it accepted", false, std::nullopt, true,
         "the Quorvel app (process 4321) has answered nothing on the connection for 20 seconds. Its log is " +
             log + "."},
        // An app the bridge did not start may keep no log there: none is named.
        {"silent, without a log", false, true, false,
         "the Quorvel app (process 4321) accepted the connection but has answered nothing on it for 20 "
         "seconds."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        if (c.stopped) {
            environment->stopped = {4321};
        }
        if (!c.logThere) {
            environment->missingFiles = {log};
        }
        auto connection = makeChannel();
        // The process number is what the sentences name and what the list of stopped processes is
        // matched against, so it has to be the same 4321 in both places.
        connection->peer = 4321;
        connection->acceptedByPeer = c.accepted;
        environment->answerDial(connection);
        start();
        const std::string calls = callLine("1", "initialize") + callLine("2");
        environment->give(calls);
        waitFor([&] { return connection->written == calls; }, "the calls");
        // Called only after both calls were taken, so that there are calls whose wait can run past
        // the bound of 20 seconds.
        connection->stayQuiet();

        EXPECT_EQ(exitStatus(), 1);
        // The calls were taken whole and the application may still act on them, so the added
        // sentence leaves open whether they ran. The diagnostic does not have that sentence.
        EXPECT_EQ(environment->copy(environment->output),
                  givenUpWith("1", c.reason + " The call may or may not have run.") +
                      givenUpWith("2", c.reason + " The call may or may not have run."));
        EXPECT_THAT(environment->copy(environment->diagnostics), ElementsAre("quorvel-mcp: " + c.reason));
        EXPECT_THAT(connection->eventsCopy(), ::testing::Contains("close"));
        environment->endInput();
        ASSERT_TRUE(world->waitUntil([&] { return environment->inputThreadDone; }));
    }
}

// The bound is meant for an application that says nothing at all. Once it has answered on this
// connection and is not stopped, a long call is normal work, so the bridge keeps waiting and
// reports nothing.
TEST_F(StdioPipeTest, ARunningAppThatAnsweredBeforeMayTakeLongerThanTheBoundOverACall) {
    auto connection = makeChannel();
    connection->peer = 4321;
    environment->answerDial(connection);
    start();
    environment->give(callLine("1", "initialize"));
    const std::string initialized = R"({"jsonrpc":"2.0","id":1,"result":{}})"
                                    "\n";
    connection->give(initialized);
    waitFor([&] { return environment->output == initialized; }, "the first answer");
    environment->give(callLine("2"));
    waitFor([&] { return connection->written.ends_with(callLine("2")); }, "the long call");
    // Two bounds pass with the call running; it is asked about again each time, and waited for.
    connection->stayQuiet();
    connection->stayQuiet();
    const std::string late = R"({"jsonrpc":"2.0","id":2,"result":{}})"
                             "\n";
    connection->give(late);
    waitFor([&] { return environment->output == initialized + late; }, "the late answer");
    environment->endInput();
    waitFor([&] { return !connection->events.empty() && connection->events.back() == "closeWrite"; },
            "the half close");
    connection->finish();

    EXPECT_EQ(exitStatus(), 0);
    EXPECT_THAT(environment->copy(environment->diagnostics), IsEmpty());
    // Each wait ends no later than a bound after the call started waiting or the app was last found running.
    for (const double wait : environment->copy(connection->waits)) {
        // A wait longer than 20 s would mean that the bridge looks again too late to notice in
        // time that the application was stopped.
        EXPECT_LE(wait, 20.0);
    }
}

/// The bridge's answer to the call with `id` when it refuses its settings for `sentence`.
std::string refusedWith(const std::string& id, const std::string& sentence) {
    // The sentence is turned into a JSON string by the library, quotes included, because it quotes
    // the bad setting, as in "20s", and pasting it in would break the line.
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":-32603,"message":)" +
           nlohmann::json(sentence).dump() + "}}\n";
}

// Uses StdioPipe::refuse instead of run(): no application is dialled. The sentence is said on
// standard error first, then the calls in the first input are answered with it, and the status is
// 2, which sets it apart from the 1 of a failed relay.
TEST_F(StdioPipeTest, ARefusedBridgeAnswersTheCallsOfTheFirstLinesItReadsWithItsSentenceAndEndsWithTwo) {
    const std::string sentence =
        "QUORVEL_BRIDGE_WAIT must be a number of seconds from 0.1 to 3600, such as 20 "
        "or 2.5, and \"20s\" is not one";
    const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                     "\n";
    struct Case {
        const char* name;
        std::function<void(FakePipeEnvironment&)> input;
        /// Seconds it may wait; the cases that must end before it passes wait an hour.
        double wait;
        std::string output;
    };
    // Builds a script that gives the blocks one by one and, if asked, ends input. The blocks are
    // moved into the closure, so the table can keep the script after the arguments are gone.
    const auto blocks = [](std::vector<std::string> given, bool ends) {
        return [given = std::move(given), ends](FakePipeEnvironment& environment) {
            for (const std::string& block : given) {
                environment.give(block);
            }
            if (ends) {
                environment.endInput();
            }
        };
    };
    // The cases show what ends the wait: lines that hold a call, the end or failure of input, a
    // line that reaches the size limit without a newline, or the time running out. A notification
    // alone does not end it, as the third and fourth cases show, and a wait of 0 reads nothing
    // although a call is there.
    const std::vector<Case> cases = {
        {"the initialize that waits, input left open", blocks({callLine("1", "initialize")}, false), 3600,
         refusedWith("1", sentence)},
        {"a call's line in pieces",
         blocks({R"({"jsonrpc":"2.0","id":"a)", "\",\"method\":\"initialize\"}\n"}, false), 3600,
         refusedWith("\"a\"", sentence)},
        {"a notification, then calls read together",
         blocks({notification + callLine("7", "initialize") + callLine("8")}, false), 3600,
         refusedWith("7", sentence) + refusedWith("8", sentence)},
        {"input that ends before any call", blocks({notification}, true), 3600, ""},
        {"the longest line the application reads, unended",
         blocks({std::string(StdioPipe::refusalInputBytes, ' ')}, false), 3600, ""},
        {"input that fails",
         [](FakePipeEnvironment& environment) { environment.failInput("Bad file descriptor"); }, 3600, ""},
        {"nothing within the wait", blocks({}, false), 0.05, ""},
        {"no wait at all", blocks({callLine("1", "initialize")}, true), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = std::make_shared<FakeWorld>();
        environment = std::make_shared<FakePipeEnvironment>(world);
        c.input(*environment);
        auto status = std::make_shared<std::optional<int>>();
        // Works like the fixture's start(), but keeps its own status. The sentence and the wait
        // are copied, since the thread is detached and may outlive this pass of the loop.
        std::thread([environment = environment, world = world, status, sentence, wait = c.wait] {
            const int refused = StdioPipe::refuse(sentence, environment, wait);
            std::lock_guard guard(world->mutex);
            *status = refused;
            world->changed.notify_all();
        }).detach();

        ASSERT_TRUE(world->waitUntil([&] { return status->has_value(); })) << "the refusal did not end";
        EXPECT_EQ(**status, 2);
        EXPECT_EQ(environment->copy(environment->output), c.output);
        const std::vector<std::string> diagnostics = environment->copy(environment->diagnostics);
        ASSERT_FALSE(diagnostics.empty());
        EXPECT_EQ(diagnostics.front(), "quorvel-mcp: " + sentence) << "said first, before any input";
        // With no time to wait there is no input thread at all, otherwise there is exactly one.
        EXPECT_EQ(environment->copy(environment->threadNames).size(), c.wait > 0 ? 1u : 0u);
        std::lock_guard guard(world->mutex);
        // Checked without waiting, as refuse() has returned: with input left open, the thread must
        // have been stopped and finished by then. The case without a wait has no thread to check.
        EXPECT_TRUE(c.wait == 0 || environment->inputThreadDone) << "the input thread was left running";
    }
}

} // namespace
} // namespace quorvel
