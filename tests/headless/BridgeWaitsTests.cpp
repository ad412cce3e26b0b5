// The real bridge between an assistant and the real application when the application cannot answer at once:
// every connection place held by a session in use, places churned by a program that never initializes, the
// application stopped. The assistant reads the answers to what it sent, and nothing else.

#include "HeadlessTest.h"
#include "LogLines.h"
#include "Platform/Process/ProcessState.h"
#include "QuorvelApp/Socket/SocketTestSupport.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace quorvel::headless {
namespace {

using sockettests::eventually;
using sockettests::LineClient;
using ::testing::HasSubstr;

const std::string initializeLine =
    R"({"jsonrpc":"2.0","id":"init","method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"assistant","version":"1"}}})"
    "\n";

/// The lines of `text`, each parsed.
std::vector<nlohmann::json> lines(const std::string& text) {
    std::vector<nlohmann::json> parsed;
    for (std::size_t at = 0, end = text.find('\n'); end != std::string::npos;
         at = end + 1, end = text.find('\n', at)) {
        parsed.push_back(nlohmann::json::parse(text.substr(at, end - at), nullptr, false));
    }
    return parsed;
}

/// Seconds of processor time the children reaped so far have used.
double childrenCPU() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class BridgeWaitsTest : public HeadlessTest {
protected:
    /// The environment of a bridge an assistant starts, with `wait` for QUORVEL_BRIDGE_WAIT when given.
    Environment bridgeEnvironment(const std::string& wait = {}) const {
        Environment variables{{"HOME", folder.file("home")},
                              {"XDG_CONFIG_HOME", folder.file("config")},
                              {"XDG_DATA_HOME", folder.file("data")},
                              {"QUORVEL_SOCKET", socketPath}};
        if (!wait.empty()) {
            variables["QUORVEL_BRIDGE_WAIT"] = wait;
        }
        return variables;
    }

    /// Quorvel with `descriptors` descriptors, which caps its socket connections well below them.
    std::unique_ptr<ApplicationProcess> serveWithFewDescriptors(int descriptors = 256) {
        const std::string limit =
            "--nofile=" + std::to_string(descriptors) + ":" + std::to_string(descriptors);
        auto application = std::make_unique<ApplicationProcess>(
            "/usr/bin/prlimit", std::vector<std::string>{limit, "--", QUORVEL_APP_PATH}, environment());
        if (!application->waitForError("headless: serving MCP")) {
            ADD_FAILURE() << application->error();
            return nullptr;
        }
        return application;
    }

    /// Sessions in use in every place but `free`: filled until one is refused, then that many closed.
    std::vector<std::unique_ptr<LineClient>> holdEveryPlace(std::size_t free = 0) {
        std::vector<std::unique_ptr<LineClient>> holders;
        for (;;) {
            auto client = std::make_unique<LineClient>(socketPath);
            bool served = false;
            try {
                served = client->connected() && client->initialize(1, "holder", "1").contains("result");
            } catch (const std::exception&) {
                // Closed before the line could be written: refused.
            }
            if (!served) {
                break;
            }
            holders.push_back(std::move(client));
        }
        holders.resize(holders.size() - std::min(free, holders.size()));
        return holders;
    }
};

TEST_F(BridgeWaitsTest, WhileEveryPlaceIsHeldTheAssistantReadsOnlyTheAnswerToItsCall) {
    auto application = serveWithFewDescriptors();
    ASSERT_NE(application, nullptr);
    std::vector<std::unique_ptr<LineClient>> holders = holdEveryPlace();
    ASSERT_GT(holders.size(), 100u) << application->error();

    {
        // With a short wait, the bridge gives up on a call refused throughout, saying so once, having tried
        // again quietly meanwhile.
        BridgeSession bridge(bridgePath, bridgeEnvironment("3"));
        const double cpuBefore = childrenCPU();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(bridge.process().write(initializeLine));
        EXPECT_EQ(bridge.process().waitForExit(std::chrono::seconds(30)), 1) << bridge.process().error();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double cpu = childrenCPU() - cpuBefore;
        const std::vector<nlohmann::json> read = lines(bridge.process().output());
        ASSERT_EQ(read.size(), 1u) << bridge.process().output();
        EXPECT_EQ(read[0]["id"], "init");
        const std::string message = read[0]["error"]["message"].get<std::string>();
        EXPECT_THAT(message, HasSubstr("refused every connection for 3 seconds"));
        EXPECT_THAT(message, HasSubstr("every connection place is held by a session in use"));
        EXPECT_THAT(message, HasSubstr("The call was refused, not run."));
        EXPECT_THAT(message, ::testing::Not(HasSubstr("may or may not")));
        // Near idle while it waited: a spin takes much of a core.
        EXPECT_LT(cpu, 0.2 * elapsed) << cpu << " s of processor time in " << elapsed << " s";
    }

    // Another waits until a place frees, and its call is then answered by Quorvel, once.
    BridgeSession bridge(bridgePath, bridgeEnvironment());
    ASSERT_TRUE(bridge.process().write(initializeLine));
    ASSERT_TRUE(bridge.process().waitForError("refused the connection")) << bridge.process().error();
    holders.pop_back();
    ASSERT_TRUE(bridge.process().waitForOutput("\n")) << bridge.process().error();
    const std::vector<nlohmann::json> read = lines(bridge.process().output());
    ASSERT_EQ(read.size(), 1u) << bridge.process().output();
    EXPECT_EQ(read[0]["id"], "init");
    EXPECT_EQ(read[0]["result"]["serverInfo"]["name"], "Quorvel") << read[0].dump();
}

TEST_F(BridgeWaitsTest, AtAChurnedCapBridgesPassOnNoLineTheirAssistantsDidNotAskFor) {
    auto application = serveWithFewDescriptors();
    ASSERT_NE(application, nullptr);
    // A place for each bridge's session, and two that the churn keeps taking.
    const std::vector<std::unique_ptr<LineClient>> holders = holdEveryPlace(5);
    // A local program opens connections that never initialize, each again as soon as the last is closed.
    std::atomic<bool> churning{true};
    std::atomic<int> closedForRoom{0};
    std::vector<std::thread> churners;
    for (int at = 0; at < 4; ++at) {
        churners.emplace_back([&] {
            while (churning) {
                LineClient silent(socketPath);
                pollfd event{silent.fd(), POLLIN, 0};
                while (churning && ::poll(&event, 1, 50) == 0) {
                }
                char buffer[4096];
                if (churning && ::recv(silent.fd(), buffer, sizeof buffer, 0) > 0) {
                    ++closedForRoom;
                }
            }
        });
    }
    // Bridges connect as they start, and say nothing until their assistants speak.
    std::vector<std::unique_ptr<BridgeSession>> bridges;
    for (int at = 0; at < 3; ++at) {
        bridges.push_back(std::make_unique<BridgeSession>(bridgePath, bridgeEnvironment()));
    }
    const int before = closedForRoom.load();
    EXPECT_TRUE(eventually([&] { return closedForRoom.load() >= before + 6; }, std::chrono::seconds(60)))
        << application->error();
    for (const auto& bridge : bridges) {
        ASSERT_TRUE(bridge->process().write(initializeLine));
    }
    for (const auto& bridge : bridges) {
        ASSERT_TRUE(bridge->process().waitForOutput("\n", std::chrono::seconds(40)))
            << bridge->process().error();
    }
    churning = false;
    for (std::thread& churner : churners) {
        churner.join();
    }
    for (const auto& bridge : bridges) {
        const std::vector<nlohmann::json> read = lines(bridge->process().output());
        ASSERT_EQ(read.size(), 1u) << bridge->process().output();
        EXPECT_EQ(read[0]["id"], "init");
        EXPECT_TRUE(read[0].contains("result")) << read[0].dump();
    }
}

TEST_F(BridgeWaitsTest, AtACapChurnedBySilentReopenersAFreshBridgeIsServedWithinSecondsNotBehindThemAll) {
    // 128 descriptors cap the socket at 40 connections, each kept from going for a second after it arrives:
    // room grows free for about 40 newcomers a second. Silent connections, each opened again as soon as it is
    // ended, wait in the kernel's queue before the bridge: were each to wait its turn for a place, the bridge
    // would wait for all of them.
    auto application = serveWithFewDescriptors(128);
    ASSERT_NE(application, nullptr);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const std::size_t silent = std::min<std::size_t>(1500, static_cast<std::size_t>(limit.rlim_cur) / 2);
    {
        const sockettests::SilentReopeners reopeners(socketPath, silent,
                                                     std::string(BridgeProtocol::turnedAwayWords));
        ASSERT_TRUE(eventually([&] { return reopeners.ended() >= 100; }, std::chrono::seconds(60)))
            << application->error();

        BridgeSession bridge(bridgePath, bridgeEnvironment());
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(bridge.process().write(initializeLine));
        ASSERT_TRUE(bridge.process().waitForOutput("\n", std::chrono::seconds(90)))
            << bridge.process().error();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(took, 10.0) << silent << " silent connections were waiting";
        const std::vector<nlohmann::json> read = lines(bridge.process().output());
        ASSERT_EQ(read.size(), 1u) << bridge.process().output();
        EXPECT_EQ(read[0]["id"], "init");
        EXPECT_EQ(read[0]["result"]["serverInfo"]["name"], "Quorvel") << read[0].dump();
        // Those that said nothing at a full cap, with others behind them, were told why.
        EXPECT_GT(reopeners.told(), 0u);
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(BridgeWaitsTest, AStoppedAppEndsTheBridgeWithHowToContinueOrEndItAndASecondStartSaysItIsStopped) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    const pid_t pid = application->pid();
    const std::string number = std::to_string(pid);
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(eventually([&] { return platform::ProcessState::isStopped(pid); }));

    BridgeSession bridge(bridgePath, bridgeEnvironment("2"));
    ASSERT_TRUE(bridge.process().write(initializeLine));
    EXPECT_EQ(bridge.process().waitForExit(std::chrono::seconds(25)), 1) << bridge.process().error();
    const std::vector<nlohmann::json> read = lines(bridge.process().output());
    ASSERT_EQ(read.size(), 1u) << bridge.process().output();
    EXPECT_EQ(read[0]["id"], "init");
    const std::string sentence =
        "the Quorvel app (process " + number +
        ") is stopped, so nothing it was sent is answered: it has said nothing for 2 "
        "seconds. Continue it with kill -CONT " +
        number + ", or end it with kill " + number + ".";
    EXPECT_EQ(read[0]["error"]["message"], sentence + " The call may or may not have run.");
    EXPECT_THAT(bridge.process().error(), HasSubstr("quorvel-mcp: " + sentence + "\n"));

    // A second start finds the socket held, and says by whom and that it is stopped.
    auto second = launch(environment());
    EXPECT_EQ(second->waitForExit(), 1) << second->error();
    const auto found =
        LogLines::find(second->error(), "info", "headless: another Quorvel already serves the socket");
    ASSERT_TRUE(found.has_value()) << second->error();
    EXPECT_EQ(found->field("pid"), number);
    EXPECT_EQ(found->field("stopped"),
              "continue it with kill -CONT " + number + ", or end it with kill " + number);

    // Continued, it serves again.
    ::kill(pid, SIGCONT);
    EXPECT_EQ(connect()->call("calendar_today").value["count"], 4);
}

} // namespace
} // namespace quorvel::headless
