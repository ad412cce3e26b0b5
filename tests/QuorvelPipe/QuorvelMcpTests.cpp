// The real quorvel-mcp program against a pretend application on a real Unix-domain socket.

#include "BridgeProcess.h"
#include "ForeignListener.h"
#include "LineServer.h"
#include "Platform/System/UniqueFd.h"
#include "ScriptedServer.h"
#include "TemporaryFolder.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::BridgeProcess;
using testing::LineServer;
using testing::TemporaryFolder;
using Connections = std::vector<LineServer::Connection>;

const std::string midSession =
    "quorvel-mcp: connection to the Quorvel app closed mid-session; relaunching and reconnecting\n";
const std::string closedIdle =
    "quorvel-mcp: connection to the Quorvel app closed mid-session; relaunching and "
    "reconnecting when the assistant next sends something\n";

/// The bridge's answer in the application's place to the call with `id`.
std::string unanswered(const std::string& id) {
    return R"({"jsonrpc":"2.0","id":)" + id +
           R"(,"error":{"code":-32603,"message":"The Quorvel app closed the connection before answering; the )"
           R"(call may or may not have run."}})"
           "\n";
}

/// The `initialize` an assistant sends first, as the MCP TypeScript SDK writes it.
const std::string initializeCall =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"assistant","version":"1"}}})"
    "\n";

/// The bridge's answer to that `initialize` when it refuses its settings for `sentence`.
std::string refusedWith(const std::string& sentence) {
    return nlohmann::ordered_json(
               {{"jsonrpc", "2.0"}, {"id", 0}, {"error", {{"code", -32603}, {"message", sentence}}}})
               .dump() +
           "\n";
}

/// Each test runs its own copy of the program in a private folder, so that what stands beside it (a
/// `Quorvel` or nothing) is the test's choice.
class QuorvelMcpTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder.file("bin"));
        std::filesystem::copy_file(QUORVEL_MCP_PATH, bridgePath);
        std::filesystem::permissions(bridgePath, std::filesystem::perms::owner_all);
    }

    std::map<std::string, std::string> environment() const {
        return {{"HOME", folder.file("home")},
                {"XDG_DATA_HOME", folder.file("data")},
                {"QUORVEL_SOCKET", socketPath}};
    }

    std::unique_ptr<BridgeProcess> startBridge() { return startBridge(environment()); }
    std::unique_ptr<BridgeProcess> startBridge(const std::map<std::string, std::string>& variables,
                                               std::string_view firstInput = {}) {
        return std::make_unique<BridgeProcess>(bridgePath, variables, firstInput);
    }

    std::string launchFailure() const {
        return "quorvel-mcp: failed to launch the Quorvel app: " + folder.file("bin/Quorvel") +
               ": No such file or directory\n";
    }
    /// The sentence of a bridge giving up after three silent closes; it names the log only when it exists.
    std::string givingUp(bool logThere) const {
        return "quorvel-mcp: the Quorvel app died 3 times in a row without responding; giving up. The app "
               "is " +
               folder.file("bin/Quorvel") + "; start it by hand with QUORVEL_HEADLESS=1 " +
               folder.file("bin/Quorvel") + "." +
               (logThere ? " Its log is " + folder.file("data/Quorvel/Quorvel.log") + "." : std::string()) +
               "\n";
    }
    std::string refusal() const {
        return "quorvel-mcp: refusing the socket at " + socketPath +
               ": it is served by user 65534, not by this user (" + std::to_string(::getuid()) +
               "). Remove it, or set QUORVEL_SOCKET to a socket of your own.\n";
    }

    TemporaryFolder folder;
    const std::string bridgePath = folder.file("bin/quorvel-mcp");
    const std::string socketPath = folder.file("s.sock");
};

TEST_F(QuorvelMcpTest, RelaysBothWaysAndEndsWithZeroWhenInputEnds) {
    LineServer server(socketPath, LineServer::Mode::echo);
    auto bridge = startBridge();

    // A notification: an echo of a call would be no answer to it.
    const std::string request = "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n";
    ASSERT_TRUE(bridge->write(request));
    ASSERT_TRUE(bridge->waitForOutput(request));
    const std::string large = "{\"blob\":\"" + std::string(300000, 'x') + "\"}\n";
    ASSERT_TRUE(bridge->write(large));
    ASSERT_TRUE(bridge->waitForOutput(large));
    bridge->closeInput();

    EXPECT_TRUE(server.waitUntil([](const Connections& all) { return !all.empty() && all[0].sawEnd; }))
        << "the application sees the end of input";
    EXPECT_EQ(bridge->waitForExit(), 0);
    EXPECT_EQ(bridge->output(), request + large);
    EXPECT_EQ(bridge->error(), "");
    const Connections connections = server.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].received, request + large);
}

TEST_F(QuorvelMcpTest, ReconnectsWhenTheAppComesBackAndSendsTheHeldInputFirst) {
    auto first = std::make_unique<LineServer>(socketPath, LineServer::Mode::answerOnceThenQuit);
    auto bridge = startBridge();
    ASSERT_TRUE(bridge->write("first\n"));
    ASSERT_TRUE(bridge->waitForOutput("answer:first\n"));
    // The application is gone with nothing owed: the bridge waits for the next line, then tries to launch it
    // and keeps re-dialling.
    ASSERT_TRUE(bridge->waitForError(closedIdle)) << bridge->error();
    ASSERT_TRUE(bridge->write("second\n"));
    ASSERT_TRUE(bridge->waitForError(closedIdle + launchFailure())) << bridge->error();

    LineServer second(socketPath, LineServer::Mode::echo);
    ASSERT_TRUE(second.waitUntil(
        [](const Connections& all) { return !all.empty() && all[0].received == "second\n"; }));
    ASSERT_TRUE(bridge->write("third\n"));
    ASSERT_TRUE(bridge->waitForOutput("answer:first\nsecond\nthird\n"));
    bridge->closeInput();

    EXPECT_EQ(bridge->waitForExit(), 0);
    EXPECT_EQ(second.connections().at(0).received, "second\nthird\n");
    EXPECT_EQ(first->connections().at(0).received, "first\n");
    EXPECT_EQ(bridge->error(), closedIdle + launchFailure());
}

TEST_F(QuorvelMcpTest, GivesUpWithOneAtOnceAfterThreeSilentClosesInARowThoughInputStaysOpen) {
    // An app the bridge did not start keeps no log where the bridge would have it write one: the sentence
    // names the log only once there is one.
    for (const bool logThere : {false, true}) {
        SCOPED_TRACE(logThere ? "with a log" : "without a log");
        if (logThere) {
            std::filesystem::create_directories(folder.file("data/Quorvel"));
            folder.write("data/Quorvel/Quorvel.log", "", 0600);
        }
        std::filesystem::remove(socketPath);
        LineServer server(socketPath, LineServer::Mode::closeAtOnce);
        // The call waits on standard input before the bridge starts: the bridge may give up before a later
        // write could reach it.
        auto bridge = startBridge(environment(), "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");

        // Standard input stays open: the bridge must end by itself.
        EXPECT_EQ(bridge->waitForExit(), 1);
        EXPECT_EQ(bridge->error(), midSession + midSession + givingUp(logThere));
        EXPECT_EQ(server.connections().size(), 3u);
    }
}

TEST_F(QuorvelMcpTest, RefusesASocketServedByAnotherUserAtOnceAndSendsItNothing) {
    if (!testing::ForeignListener::possible()) {
        GTEST_SKIP() << "serving a socket as another user needs root";
    }
    testing::ForeignListener planted(socketPath, 65534);
    auto bridge = startBridge(environment(), "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");

    EXPECT_EQ(bridge->waitForExit(), 1);
    EXPECT_EQ(bridge->error(), refusal()) << "nothing launched, nothing retried";
    EXPECT_EQ(bridge->output(), "");
    ASSERT_TRUE(planted.waitUntilConnectionsEnd());
    EXPECT_EQ(planted.accepted(), 1);
    EXPECT_EQ(planted.bytesReceived(), 0u);
}

TEST_F(QuorvelMcpTest, AnAnswerCutShortByTheAppsEndIsDroppedAndTheNextAnswerStartsItsOwnLine) {
    const std::string cut = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"te";
    testing::ScriptedServer server(socketPath, {cut});
    auto bridge = startBridge();
    ASSERT_TRUE(bridge->write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"));
    ASSERT_TRUE(bridge->waitForError(midSession)) << bridge->error();
    // The next connection echoes: an answer to nothing the bridge waits for.
    const std::string next = "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n";
    ASSERT_TRUE(bridge->write(next));
    ASSERT_TRUE(bridge->waitForOutput(next));
    bridge->closeInput();

    EXPECT_EQ(bridge->waitForExit(), 0);
    EXPECT_EQ(bridge->output(), unanswered("1") + next)
        << "the call whose answer was cut is answered by the bridge";
    EXPECT_EQ(bridge->error(), "quorvel-mcp: connection to the Quorvel app ended in the middle of a message; "
                               "dropped its first " +
                                   std::to_string(cut.size()) + " bytes\n" + midSession);
}

TEST_F(QuorvelMcpTest, LaunchesTheQuorvelBesideItAndDeliversTheInputHeldMeanwhile) {
    // Without a display the application starts headless; with one, in the bridge's environment as it is.
    // Either way its output goes to its log, in a folder of the user's own.
    folder.write("bin/Quorvel",
                 "#!/bin/sh\necho \"started headless=${QUORVEL_HEADLESS-unset} probe=$PROBE\"\n"
                 "echo complaint >&2\n: > \"$QUORVEL_SOCKET.launched\"\n",
                 0755);
    struct Case {
        std::map<std::string, std::string> display;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {{}, "started headless=1 probe=passed\ncomplaint\n"},
        {{{"DISPLAY", ""}}, "started headless=1 probe=passed\ncomplaint\n"},
        {{{"DISPLAY", ":0"}}, "started headless=unset probe=passed\ncomplaint\n"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, "started headless=unset probe=passed\ncomplaint\n"},
    };
    const std::string log = folder.file("data/Quorvel/Quorvel.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.display));
        std::filesystem::remove_all(folder.file("data"));
        std::filesystem::remove(socketPath + ".launched");
        std::map<std::string, std::string> variables = environment();
        variables.merge(std::map<std::string, std::string>(c.display));
        variables["PROBE"] = "passed";
        auto bridge = startBridge(variables);
        ASSERT_TRUE(bridge->write("early\n"));
        ASSERT_TRUE(folder.waitForEntry("s.sock.launched"))
            << "the application beside the bridge was not started";

        {
            LineServer server(socketPath, LineServer::Mode::echo);
            ASSERT_TRUE(bridge->waitForOutput("early\n"));
            bridge->closeInput();
            EXPECT_EQ(bridge->waitForExit(), 0);
        }
        EXPECT_EQ(bridge->error(), "");
        std::ifstream stream(log);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()),
                  c.logged);
        struct stat status {};
        ASSERT_EQ(::stat(folder.file("data/Quorvel").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        ASSERT_EQ(::stat(log.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
}

TEST_F(QuorvelMcpTest, FindsTheSocketInTheDataFolderWithoutQuorvelSocket) {
    struct Case {
        std::map<std::string, std::string> variables;
        std::string socket;
    };
    const std::vector<Case> cases = {
        {{{"HOME", folder.file("home")}, {"XDG_DATA_HOME", folder.file("d")}},
         folder.file("d/Quorvel/mcp.sock")},
        {{{"HOME", folder.file("h")}}, folder.file("h/.local/share/Quorvel/mcp.sock")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.socket);
        std::filesystem::create_directories(std::filesystem::path(c.socket).parent_path());
        LineServer server(c.socket, LineServer::Mode::echo);
        auto bridge = startBridge(c.variables);
        ASSERT_TRUE(bridge->write("hello\n"));
        ASSERT_TRUE(bridge->waitForOutput("hello\n"));
        bridge->closeInput();
        EXPECT_EQ(bridge->waitForExit(), 0);
    }
}

TEST_F(QuorvelMcpTest, AClosedStandardOutputDoesNotEndTheBridgeBySignal) {
    LineServer server(socketPath, LineServer::Mode::echo);
    auto bridge = startBridge();
    bridge->closeOutput();
    ASSERT_TRUE(bridge->write("lost answer\n"));
    ASSERT_TRUE(
        server.waitUntil([](const Connections& all) { return !all.empty() && !all[0].received.empty(); }));
    bridge->closeInput();

    EXPECT_EQ(bridge->waitForExit(), 0);
}

TEST_F(QuorvelMcpTest, ASocketWithAFullBacklogIsUnreachableAndEndsWithTheDiagnosticAfterTheBudget) {
    // An application that listens but never accepts, its backlog of one taken: a connect that waited for
    // room would hang the bridge for good.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    const platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    const platform::UniqueFd waiting(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ASSERT_EQ(::connect(waiting.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A Quorvel beside the bridge that starts and serves nothing, so that the bridge waits out its budget.
    folder.write("bin/Quorvel", "#!/bin/sh\nexit 0\n", 0755);
    auto bridge = startBridge();

    EXPECT_EQ(bridge->waitForExit(60s), 1);
    EXPECT_EQ(bridge->error(), "quorvel-mcp: could not reach the Quorvel app at " + socketPath +
                                   " within 20000ms. The app is " + folder.file("bin/Quorvel") +
                                   "; start it with QUORVEL_HEADLESS=1 " + folder.file("bin/Quorvel") +
                                   " and try again. Its log is " + folder.file("data/Quorvel/Quorvel.log") +
                                   ".\n");
}

// An application that holds the connection and answers nothing is named for what it did: left the connection
// in its socket's line (a connect succeeds while it waits there), or accepted it and said nothing. No log is
// named: none was written where the bridge would have had the app it started write it.
TEST_F(QuorvelMcpTest, AnAppThatAnswersNothingIsSaidToHaveLeftTheConnectionUnacceptedOrToHaveAcceptedIt) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                             "\n";
    const std::string app = "the Quorvel app (process " + std::to_string(::getpid()) + ")";
    for (const bool accepting : {false, true}) {
        SCOPED_TRACE(accepting ? "accepted" : "left in the line");
        std::filesystem::remove(socketPath);
        const platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener.get(), 4), 0);
        std::map<std::string, std::string> variables = environment();
        variables["QUORVEL_BRIDGE_WAIT"] = "1";
        auto bridge = startBridge(variables, call);
        platform::UniqueFd accepted;
        if (accepting) {
            accepted = platform::UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            ASSERT_TRUE(accepted.valid());
        }

        EXPECT_EQ(bridge->waitForExit(30s), 1);
        const std::string words =
            accepting
                ? app + " accepted the connection but has answered nothing on it for 1 second."
                : app + " has not accepted the connection, so nothing it was sent has been read: it has "
                        "left it waiting in its socket's line for 1 second.";
        EXPECT_EQ(bridge->error(), "quorvel-mcp: " + words + "\n");
        EXPECT_THAT(bridge->output(), ::testing::HasSubstr(words + " The call may or may not have run."));
        EXPECT_FALSE(std::filesystem::exists(folder.file("data/Quorvel/Quorvel.log")));
    }
}

TEST_F(QuorvelMcpTest, QuorvelBridgeWaitSetsHowLongItWaitsAndAValueThatIsNoWaitIsRefusedWithStatusTwo) {
    for (const std::string value :
         {"0", "-1", "", "twenty", "3601", "1e3", "2 ", "0.0000000001", "0.0001", "0.099"}) {
        SCOPED_TRACE("\"" + value + "\"");
        std::map<std::string, std::string> variables = environment();
        variables["QUORVEL_BRIDGE_WAIT"] = value;
        auto bridge = startBridge(variables, initializeCall);
        EXPECT_EQ(bridge->waitForExit(), 2);
        const std::string sentence =
            "QUORVEL_BRIDGE_WAIT must be a number of seconds from 0.1 to 3600, such as 20 or 2.5, and \"" +
            value + "\" is not one";
        EXPECT_EQ(bridge->error(), "quorvel-mcp: " + sentence + "\n");
        EXPECT_EQ(bridge->output(), refusedWith(sentence));
    }
    // A wait it takes: the budget for a Quorvel that never serves.
    folder.write("bin/Quorvel", "#!/bin/sh\nexit 0\n", 0755);
    std::map<std::string, std::string> variables = environment();
    variables["QUORVEL_BRIDGE_WAIT"] = "1.5";
    auto bridge = startBridge(variables);
    EXPECT_EQ(bridge->waitForExit(30s), 1);
    EXPECT_THAT(bridge->error(),
                ::testing::HasSubstr("could not reach the Quorvel app at " + socketPath + " within 1500ms."));
}

TEST_F(QuorvelMcpTest, CallsTheAppTookAndClosedOnWithoutAnsweringGetAnErrorEachAndNotificationsNothing) {
    const std::string calls =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"calendar_today","arguments":{}}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        R"({"jsonrpc":"2.0","id":"1","method":"tools/list"})"
        "\n"
        R"({"jsonrpc":"2.0","id":"b","method":"ping"})"
        "\n"
        R"([{"jsonrpc":"2.0","id":7,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/cancelled"}])"
        "\n";
    const std::string answer = R"({"jsonrpc":"2.0","id":"b","result":{}})"
                               "\n";
    // The application reads all five lines, answers one call and closes; the next connection echoes.
    testing::ScriptedServer server(socketPath, {answer}, 5);
    auto bridge = startBridge();
    ASSERT_TRUE(bridge->write(calls));

    const std::string expected = answer + unanswered("1") + unanswered(R"("1")") + unanswered("7");
    ASSERT_TRUE(bridge->waitForOutput(expected)) << bridge->output();
    ASSERT_TRUE(bridge->waitForError(midSession)) << bridge->error();
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(), 0);
    EXPECT_EQ(bridge->output(), expected) << "each call answered once, the notifications not at all";
    EXPECT_EQ(bridge->error(), midSession);
}

/// A line of the assistant's: the call `method` with the id `id` (JSON text).
std::string callLine(const std::string& id, const std::string& method = "ping") {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + "\"}\n";
}

/// The initialize line asking for `version`, with the id 0, and the application's answer to it.
std::string initializeLine(const std::string& version) {
    return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" + version +
           R"(","capabilities":{},"clientInfo":{"name":"a","version":"1"}}})"
           "\n";
}
std::string initializeAnswer(const std::string& version) {
    return R"({"jsonrpc":"2.0","id":0,"result":{"capabilities":{},"protocolVersion":")" + version +
           R"(","serverInfo":{"name":"Quorvel","version":"1"}}})"
           "\n";
}

/// A batch of `count` calls with ids from `first`, on one line.
std::string batchLine(int first, int count, const std::string& method = "ping") {
    std::string line = "[";
    for (int id = first; id < first + count; ++id) {
        line += (id > first ? "," : "") + callLine(std::to_string(id), method);
        line.pop_back();
    }
    return line + "]\n";
}

/// The application's refusal of a line, under a null id.
std::string refusalOfLine(const std::string& why) {
    return R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: )" + why +
           "\"}}\n";
}

TEST_F(QuorvelMcpTest, EveryCallGetsOneAnswerTheAppsOrTheBridgesWhenTheAppEndsFirst) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string longID = "\"" + std::string(70000, 'i') + "\"";
    // An answer just past the longest line the application reads: answers have no such limit.
    const std::string largeAnswer =
        R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":")" +
        std::string(4 * 1024 * 1024 + 100, 'x') + "\"}]}}\n";
    const std::string tooMany = "a batch of more than 256 messages";
    struct Case {
        const char* name;
        std::string input;      // what the assistant sends; the application reads it whole
        std::string fromApp;    // what the application answers before it ends
        std::string bridgeSays; // the bridge's answers in the application's place
    };
    const std::vector<Case> cases = {
        {"an answer over 4 MiB", callLine("1", "tools/call"), largeAnswer, ""},
        {"a call on a line that starts with a byte-order mark", bom + callLine("1"), "", unanswered("1")},
        {"a call with an id of 70 KB", callLine(longID), "", unanswered(longID)},
        {"a batch refused whole after a batch of slow calls",
         initializeLine("2025-03-26") + batchLine(1, 2, "tools/call") + batchLine(100, 257),
         initializeAnswer("2025-03-26") + refusalOfLine(tooMany), unanswered("1") + unanswered("2")},
        {"a byte-order mark's line, then a batch refused whole",
         initializeLine("2025-03-26") + bom + callLine("1") + batchLine(100, 257),
         initializeAnswer("2025-03-26") +
             R"({"jsonrpc":"2.0","id":1,"result":{}})"
             "\n" +
             refusalOfLine(tooMany),
         ""},
        {"batches in a version without them",
         initializeLine("2025-06-18") + batchLine(1, 2, "tools/call") + batchLine(100, 257),
         initializeAnswer("2025-06-18") + refusalOfLine("protocol version 2025-06-18 has no batches") +
             refusalOfLine(tooMany),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = static_cast<std::size_t>(std::count(c.input.begin(), c.input.end(), '\n'));
        // The first connection reads the lines, answers and ends; the next one echoes.
        testing::ScriptedServer server(socketPath, {c.fromApp}, lines);
        auto bridge = startBridge();
        ASSERT_TRUE(bridge->write(c.input));
        // With calls it answers in the application's place, it connects again at once; else once asked.
        const std::string closed = c.bridgeSays.empty() ? closedIdle : midSession;
        ASSERT_TRUE(bridge->waitForError(closed)) << bridge->error();
        EXPECT_TRUE(bridge->waitForOutput(c.fromApp + c.bridgeSays));
        bridge->closeInput();

        EXPECT_EQ(bridge->waitForExit(), 0);
        EXPECT_EQ(bridge->output().size(), c.fromApp.size() + c.bridgeSays.size());
        EXPECT_TRUE(bridge->output() == c.fromApp + c.bridgeSays)
            << "each call answered once: " << bridge->output().substr(c.fromApp.size(), 300);
        EXPECT_EQ(bridge->error(), closed);
    }
}

TEST_F(QuorvelMcpTest, ASocketPathTooLongForAnAddressIsRefusedAtOnceWithStatusTwoAndNothingLaunched) {
    folder.write("bin/Quorvel", "#!/bin/sh\n: > \"$MARKER\"\n", 0755);
    const std::string longSocket = folder.path() + "/" + std::string(200 - folder.path().size() - 1, 's');
    std::map<std::string, std::string> variables = environment();
    variables["QUORVEL_SOCKET"] = longSocket;
    variables["MARKER"] = folder.file("launched");
    auto bridge = startBridge(variables, initializeCall);

    EXPECT_EQ(bridge->waitForExit(), 2);
    const std::string sentence =
        "The socket path is too long: a Unix socket path may have at most 107 bytes, "
        "and this one has 200. Set QUORVEL_SOCKET to a shorter absolute path. The "
        "path: " +
        longSocket;
    EXPECT_EQ(bridge->error(), "quorvel-mcp: " + sentence + "\n");
    EXPECT_EQ(bridge->output(), refusedWith(sentence));
    EXPECT_FALSE(std::filesystem::exists(folder.file("data/Quorvel"))) << "the launch's folder was made";
    EXPECT_FALSE(std::filesystem::exists(folder.file("launched")));
}

// An assistant often keeps the bridge's standard error where nobody looks: a setting the bridge refuses is
// also the answer to the `initialize` it waits on, and the bridge still ends with 2, having started nothing.
TEST_F(QuorvelMcpTest, ASettingItRefusesAnswersTheWaitingInitializeWithTheSentenceAndEndsWithTwo) {
    folder.write("bin/Quorvel", "#!/bin/sh\n: > \"$MARKER\"\n", 0755);
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"a wait with a unit",
         {{"QUORVEL_BRIDGE_WAIT", "20s"}},
         "QUORVEL_BRIDGE_WAIT must be a number of seconds from 0.1 to 3600, such as 20 or 2.5, and \"20s\" "
         "is "
         "not one"},
        {"a relative socket",
         {{"QUORVEL_SOCKET", "run/mcp.sock"}},
         "QUORVEL_SOCKET must be an absolute path, and \"run/mcp.sock\" is not one (assistants expand "
         "neither ~ "
         "nor relative paths); write it out in full, beginning with /"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> variables = environment();
        variables["MARKER"] = folder.file("launched");
        for (const auto& [name, value] : c.settings) {
            variables[name] = value;
        }
        // Standard input stays open, as an assistant keeps it while it waits for the answer.
        auto bridge = startBridge(variables, initializeCall);

        EXPECT_EQ(bridge->waitForExit(), 2);
        EXPECT_EQ(bridge->output(), refusedWith(c.sentence));
        EXPECT_EQ(bridge->error(), "quorvel-mcp: " + c.sentence + "\n");
        EXPECT_FALSE(std::filesystem::exists(folder.file("launched")));
    }

    // No call comes: it ends after its short wait, or as soon as its input ends, having answered nothing.
    std::map<std::string, std::string> variables = environment();
    variables["QUORVEL_BRIDGE_WAIT"] = "20s";
    for (const bool inputEnds : {false, true}) {
        SCOPED_TRACE(inputEnds ? "input ends" : "input stays open");
        auto bridge = startBridge(variables);
        ASSERT_TRUE(bridge->waitForError("quorvel-mcp: QUORVEL_BRIDGE_WAIT must be"));
        if (inputEnds) {
            bridge->closeInput();
        }
        EXPECT_EQ(bridge->waitForExit(60s), 2);
        EXPECT_EQ(bridge->output(), "");
    }
}

} // namespace
} // namespace quorvel
