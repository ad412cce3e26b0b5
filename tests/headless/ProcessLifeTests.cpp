// How a headless process begins and ends: the switch that chooses it, one instance per socket, and the
// signals that stop it.

#include "HeadlessTest.h"
#include "LogLines.h"
#include "Support/Eventually.h"
#include "Support/FileContents.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorvel::headless {
namespace {

using ::testing::HasSubstr;

using InstanceTest = HeadlessTest;

/// The processes running now that were started as `program` (their first argument); not ended ones.
std::vector<pid_t> processesStartedAs(const std::string& program) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::string first;
        if (std::getline(cmdline, first, '\0') && first == program) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

TEST_F(InstanceTest, ASecondInstanceOnTheSameSocketExitsAndTheFirstKeepsServing) {
    auto first = serve();
    ASSERT_NE(first, nullptr);
    auto before = connect();

    auto second = launch(environment());
    EXPECT_EQ(second->waitForExit(), 1) << second->error();
    // Finding the copy in use is no failure, and nothing (its output is no terminal) advises stopping it.
    EXPECT_EQ(startupFailure(*second), std::nullopt) << second->error();
    EXPECT_EQ(second->error().find(" error: "), std::string::npos) << second->error();
    EXPECT_EQ(second->error().find("kill"), std::string::npos) << second->error();
    const auto found =
        LogLines::find(second->error(), "info", "headless: another Quorvel already serves the socket");
    ASSERT_TRUE(found.has_value()) << second->error();
    EXPECT_EQ(found->field("pid"), std::to_string(first->pid()));
    EXPECT_EQ(found->field("socket"), socketPath);
    // The start that failed leaves the lock of the copy that serves as it was.
    EXPECT_EQ(testing::fileContents(socketPath + ".lock"), std::to_string(first->pid()) + "\n");

    EXPECT_TRUE(std::filesystem::exists(socketPath));
    EXPECT_EQ(before->call("calendar_today").value["count"], 4);
    auto after = connect();
    EXPECT_EQ(after->call("notes_list").value["count"], 2);
}

TEST_F(InstanceTest, AStaleSocketFileIsReplaced) {
    {
        auto earlier = serve();
        ASSERT_NE(earlier, nullptr);
        // Killed outright, it leaves its socket file behind with nobody answering on it.
    }
    ASSERT_TRUE(std::filesystem::exists(socketPath));
    auto application = serve();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(connect()->call("calendar_today").value["count"], 4);
}

TEST_F(InstanceTest, WithoutASocketVariableBothProgramsMeetAtTheDefaultPath) {
    Environment variables = environment();
    variables.erase("QUORVEL_SOCKET");
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    const std::string defaultPath = folder.file("data/Quorvel/mcp.sock");
    const auto serving = LogLines::find(application->error(), "info", "headless: serving MCP");
    ASSERT_TRUE(serving.has_value());
    EXPECT_EQ(serving->field("socket"), defaultPath);
    EXPECT_TRUE(std::filesystem::exists(defaultPath));

    BridgeSession bridge(bridgePath, {{"HOME", folder.file("home")}, {"XDG_DATA_HOME", folder.file("data")}});
    EXPECT_EQ(bridge.initialize().value("/serverInfo/name"_json_pointer, ""), "Quorvel");
    EXPECT_EQ(bridge.call("shortcuts_list").value["count"], 3);
}

struct SwitchCase {
    std::string name;
    /// QUORVEL_HEADLESS, or nothing for no variable at all.
    std::optional<std::string> value;
};

void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.name;
}

class HeadlessSwitchTest : public HeadlessTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(HeadlessSwitchTest, OnlyExactlyOneChoosesTheHeadlessMode) {
    Environment variables = environment();
    if (GetParam().value) {
        variables["QUORVEL_HEADLESS"] = *GetParam().value;
    } else {
        variables.erase("QUORVEL_HEADLESS");
    }
    auto application = launch(variables);
    EXPECT_EQ(application->waitForExit(), 2) << application->error();
    // Without a display the windowed application says so instead of starting.
    EXPECT_THAT(application->error(),
                HasSubstr("Quorvel: no display (DISPLAY or WAYLAND_DISPLAY); set QUORVEL_HEADLESS=1 to serve "
                          "without an interface\n"));
    // The headless mode's logger never spoke.
    EXPECT_EQ(application->error().find("com.orvantide.quorvel.headless"), std::string::npos)
        << application->error();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

INSTANTIATE_TEST_SUITE_P(Values, HeadlessSwitchTest,
                         ::testing::Values(SwitchCase{"True", "true"}, SwitchCase{"ZeroOne", "01"},
                                           SwitchCase{"Empty", ""}, SwitchCase{"OneWithASpace", "1 "},
                                           SwitchCase{"Absent", std::nullopt}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

struct StopCase {
    std::string name;
    int signalNumber;
    /// Whether an assistant is connected (with an answered call) when the signal arrives.
    bool withSession;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class StopTest : public HeadlessTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, EndsWithStatusZeroAndRemovesTheSocketFile) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    std::unique_ptr<BridgeSession> bridge;
    if (GetParam().withSession) {
        bridge = connect();
        EXPECT_FALSE(bridge->call("calendar_today").isError);
    }
    ASSERT_TRUE(std::filesystem::exists(socketPath));
    const std::string lock = socketPath + ".lock";
    ASSERT_EQ(testing::fileContents(lock), std::to_string(application->pid()) + "\n");

    application->signal(GetParam().signalNumber);
    EXPECT_EQ(application->waitForExit(), 0) << application->error();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    // Its id, soon another program's, is no longer named as the copy that serves.
    EXPECT_EQ(testing::fileContents(lock), "");
    EXPECT_TRUE(LogLines::find(application->error(), "info", "quitting on a termination signal"))
        << application->error();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopTest,
                         ::testing::Values(StopCase{"TermWhileIdle", SIGTERM, false},
                                           StopCase{"TermWithASession", SIGTERM, true},
                                           StopCase{"InterruptWithASession", SIGINT, true},
                                           StopCase{"HangUpWithASession", SIGHUP, true},
                                           StopCase{"QuitWithASession", SIGQUIT, true}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

/// Bridges that start at once on an empty socket each start a Quorvel; one serves them all, and the others,
/// finding it, leave no error in the log the bridges share.
TEST_F(InstanceTest, BridgesStartedAtOnceAllGetAnswersAndTheLogHoldsNoError) {
    std::filesystem::create_symlink(QUORVEL_APP_PATH, folder.file("bin/Quorvel"));
    std::vector<std::unique_ptr<BridgeSession>> bridges;
    for (int n = 0; n < 3; ++n) {
        bridges.push_back(std::make_unique<BridgeSession>(bridgePath, environment()));
    }
    for (auto& bridge : bridges) {
        EXPECT_EQ(bridge->initialize().value("/serverInfo/name"_json_pointer, ""), "Quorvel");
        EXPECT_EQ(bridge->call("calendar_today").value["count"], 4);
    }
    const std::string lock = socketPath + ".lock";
    const std::string owner = testing::fileContents(lock);
    const pid_t pid = static_cast<pid_t>(std::stol(owner.empty() ? "0" : owner));
    ASSERT_GT(pid, 0) << owner;
    bridges.clear();
    // The other copies find the one serving and end, also one so late that it comes to the lock only now; the
    // one serving is stopped after them, or a late one would take the lock it lets go and serve on.
    const std::string program = folder.file("bin/Quorvel");
    EXPECT_TRUE(testing::eventually([&] { return processesStartedAs(program) == std::vector<pid_t>{pid}; }))
        << processesStartedAs(program).size() << " copies";
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(testing::eventually([&] { return !std::filesystem::exists(socketPath); }));
    EXPECT_TRUE(testing::eventually([&] { return testing::fileContents(lock).empty(); }));
    EXPECT_TRUE(testing::eventually([&] { return processesStartedAs(program).empty(); }));
    for (const pid_t left : processesStartedAs(program)) {
        ::kill(left, SIGKILL);
    }

    const std::string log = testing::fileContents(folder.file("data/Quorvel/Quorvel.log"));
    EXPECT_EQ(log.find(" error: "), std::string::npos) << log;
    EXPECT_EQ(log.find("kill"), std::string::npos) << log;
}

/// Sessions run on threads of their own; a stop that lets the process tear down what they still use crashes
/// it now and then. Several rounds with busy sessions make such a crash show.
TEST_F(InstanceTest, AStopWhileSessionsAreBusyStillEndsWithStatusZero) {
    std::string burst;
    for (int id = 1000; id < 1100; ++id) {
        burst += nlohmann::json{{"jsonrpc", "2.0"},
                                {"id", id},
                                {"method", "tools/call"},
                                {"params",
                                 {{"name", id % 2 == 0 ? "mail_search" : "calendar_events"},
                                  {"arguments",
                                   {{"query", "lighthouse"},
                                    {"scope", "content"},
                                    {"from", "2026-03-10"},
                                    {"to", "2026-03-13"}}}}}}
                     .dump() +
                 "\n";
    }
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto application = serve();
        ASSERT_NE(application, nullptr);
        std::vector<std::unique_ptr<BridgeSession>> bridges;
        for (int n = 0; n < 3; ++n) {
            bridges.push_back(connect());
            bridges.back()->process().write(burst);
        }
        // Each session has begun answering its burst (the initialize answer was the first line).
        for (auto& bridge : bridges) {
            EXPECT_TRUE(bridge->process().waitForOutputMatching([](const std::string& output) {
                return std::count(output.begin(), output.end(), '\n') >= 2;
            }));
        }
        application->signal(SIGTERM);
        EXPECT_EQ(application->waitForExit(), 0) << application->error();
        EXPECT_FALSE(std::filesystem::exists(socketPath));
    }
}

} // namespace
} // namespace quorvel::headless
