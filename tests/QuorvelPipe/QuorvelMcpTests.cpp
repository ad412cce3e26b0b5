// The real quorvel-mcp program against a pretend application on a real Unix-domain socket.

#include "BridgeProcess.h"
#include "LineServer.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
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
const std::string givingUp =
    "quorvel-mcp: the Quorvel app died 3 times in a row without responding; giving up. "
    "Launch Quorvel.app by hand and check its log.\n";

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
    std::unique_ptr<BridgeProcess> startBridge(const std::map<std::string, std::string>& variables) {
        return std::make_unique<BridgeProcess>(bridgePath, variables);
    }

    std::string launchFailure() const {
        return "quorvel-mcp: failed to launch the Quorvel app: " + folder.file("bin/Quorvel") +
               ": No such file or directory\n";
    }

    TemporaryFolder folder;
    const std::string bridgePath = folder.file("bin/quorvel-mcp");
    const std::string socketPath = folder.file("s.sock");
};

TEST_F(QuorvelMcpTest, RelaysBothWaysAndEndsWithZeroWhenInputEnds) {
    LineServer server(socketPath, LineServer::Mode::echo);
    auto bridge = startBridge();

    const std::string request = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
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
    // The application is gone: the bridge tries to launch it and keeps re-dialling.
    ASSERT_TRUE(bridge->waitForError(midSession + launchFailure())) << bridge->error();
    ASSERT_TRUE(bridge->write("second\n"));

    LineServer second(socketPath, LineServer::Mode::echo);
    ASSERT_TRUE(second.waitUntil(
        [](const Connections& all) { return !all.empty() && all[0].received == "second\n"; }));
    ASSERT_TRUE(bridge->write("third\n"));
    ASSERT_TRUE(bridge->waitForOutput("answer:first\nsecond\nthird\n"));
    bridge->closeInput();

    EXPECT_EQ(bridge->waitForExit(), 0);
    EXPECT_EQ(second.connections().at(0).received, "second\nthird\n");
    EXPECT_EQ(first->connections().at(0).received, "first\n");
    EXPECT_EQ(bridge->error(), midSession + launchFailure());
}

TEST_F(QuorvelMcpTest, GivesUpWithOneAfterThreeSilentClosesInARow) {
    LineServer server(socketPath, LineServer::Mode::closeAtOnce);
    auto bridge = startBridge();

    EXPECT_EQ(bridge->waitForExit(), 1);
    EXPECT_EQ(bridge->error(), midSession + midSession + givingUp);
    EXPECT_EQ(server.connections().size(), 3u);
}

TEST_F(QuorvelMcpTest, LaunchesTheQuorvelBesideItAndDeliversTheInputHeldMeanwhile) {
    folder.write("bin/Quorvel", "#!/bin/sh\n: > \"$QUORVEL_SOCKET.launched\"\n", 0755);
    auto bridge = startBridge();
    ASSERT_TRUE(bridge->write("early\n"));
    ASSERT_TRUE(folder.waitForEntry("s.sock.launched"))
        << "the application beside the bridge was not started";

    LineServer server(socketPath, LineServer::Mode::echo);
    ASSERT_TRUE(bridge->waitForOutput("early\n"));
    bridge->closeInput();

    EXPECT_EQ(bridge->waitForExit(), 0);
    EXPECT_EQ(bridge->error(), "");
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

TEST_F(QuorvelMcpTest, AnUnreachableAppEndsWithTheDiagnosticAndOneAfterTheBudget) {
    auto bridge = startBridge();

    EXPECT_EQ(bridge->waitForExit(60s), 1);
    EXPECT_EQ(bridge->error(),
              launchFailure() + "quorvel-mcp: could not reach the Quorvel app at " + socketPath +
                  " within 20000ms. Is Quorvel.app installed? Launch it from /Applications and "
                  "try again.\n");
}

} // namespace
} // namespace quorvel
