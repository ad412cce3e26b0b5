// Starting programs that outlive their start, as the bridge starts the application.

#include "Platform/Process/DetachedProcess.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorvel::platform {
namespace {

using testing::TemporaryFolder;

std::string contents(const std::string& path) {
    std::ifstream stream(path);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

/// Blocks until `pid` has ended, leaving it to be collected.
void waitForEnd(pid_t pid) {
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
}

TEST(DetachedProcessTest, RunsTheProgramWithItsArgumentsAndEnvironmentAdditions) {
    TemporaryFolder folder;
    const std::string program = folder.write("program", R"(#!/bin/sh
printf '%s|' "$@"
echo "added=$ADDED replaced=$REPLACED kept=$KEPT"
)",
                                             0755);
    ::setenv("REPLACED", "before", 1);
    ::setenv("KEPT", "kept", 1);
    DetachedProcess process = DetachedProcess::launch(DetachedRequest{
        .executable = program,
        .arguments = {"two words", "$HOME", ""},
        .environment = {{"ADDED", "new"}, {"REPLACED", "after"}},
        .logFile = folder.file("log"),
    });
    ::unsetenv("REPLACED");
    ::unsetenv("KEPT");
    waitForEnd(process.pid());
    EXPECT_TRUE(process.reap());
    EXPECT_EQ(process.pid(), -1);
    EXPECT_EQ(contents(folder.file("log")), "two words|$HOME||added=new replaced=after kept=kept\n");
}

TEST(DetachedProcessTest, ReapNeverWaitsAndCollectsTheEndedProgram) {
    TemporaryFolder folder;
    // Runs until the test opens the pipe it reads for writing and closes it.
    const std::string program = folder.write("program", "#!/bin/sh\nread line < \"$0.fifo\"\n", 0755);
    ASSERT_EQ(::mkfifo(folder.file("program.fifo").c_str(), 0600), 0);
    DetachedProcess process = DetachedProcess::launch(DetachedRequest{
        .executable = program, .arguments = {}, .environment = {}, .logFile = folder.file("log")});
    const pid_t pid = process.pid();
    EXPECT_FALSE(process.reap()) << "the program is still running";
    ::close(::open(folder.file("program.fifo").c_str(), O_WRONLY | O_CLOEXEC));
    waitForEnd(pid);
    EXPECT_TRUE(process.reap());
    EXPECT_TRUE(process.reap()) << "collected once, done for good";
    siginfo_t info{};
    EXPECT_NE(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG), 0) << "no zombie left";
}

TEST(DetachedProcessTest, WaitForReportsHowTheProgramEndedOrNothingWhileItRuns) {
    TemporaryFolder folder;
    const auto start = [&](const std::string& script) {
        return DetachedProcess::launch(DetachedRequest{.executable = folder.write("p", script, 0755),
                                                       .arguments = {},
                                                       .environment = {},
                                                       .logFile = "/dev/null"});
    };
    DetachedProcess exits = start("#!/bin/sh\nexit 3\n");
    EXPECT_EQ(exits.waitFor(std::chrono::seconds(20)), (DetachedProcess::Termination{true, 3}));
    EXPECT_EQ(exits.pid(), -1);
    EXPECT_EQ(exits.waitFor(std::chrono::seconds(20)), std::nullopt) << "already collected";

    // Runs until the test opens the pipe it reads for writing and closes it.
    ASSERT_EQ(::mkfifo(folder.file("p.fifo").c_str(), 0600), 0);
    DetachedProcess waits = start("#!/bin/sh\nread line < \"$0.fifo\"\nexit 0\n");
    EXPECT_EQ(waits.waitFor(std::chrono::milliseconds(20)), std::nullopt);
    EXPECT_NE(waits.pid(), -1) << "still running, still owned";
    ::kill(waits.pid(), SIGTERM);
    EXPECT_EQ(waits.waitFor(std::chrono::seconds(20)), (DetachedProcess::Termination{false, SIGTERM}));
}

TEST(DetachedProcessTest, FailuresNameThePathThatFailed) {
    TemporaryFolder folder;
    const std::string notExecutable = folder.write("plain", "#!/bin/sh\n", 0644);
    struct Case {
        std::string executable;
        std::string log;
        std::string message;
    };
    const std::vector<Case> cases = {
        {folder.file("absent"), folder.file("log"), folder.file("absent") + ": No such file or directory"},
        {notExecutable, folder.file("log"), notExecutable + ": Permission denied"},
        {notExecutable, folder.file("no/log"), folder.file("no/log") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        try {
            DetachedProcess::launch(DetachedRequest{
                .executable = c.executable, .arguments = {}, .environment = {}, .logFile = c.log});
            ADD_FAILURE() << c.executable << " started";
        } catch (const DetachedLaunchError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // Nothing ran, so nothing was logged: no log is left.
        EXPECT_FALSE(std::filesystem::exists(c.log)) << c.executable;
    }

    // A log that was there keeps what it held.
    const std::string earlier = folder.write("earlier.log", "an earlier run\n", 0600);
    EXPECT_THROW(
        DetachedProcess::launch(DetachedRequest{
            .executable = folder.file("absent"), .arguments = {}, .environment = {}, .logFile = earlier}),
        DetachedLaunchError);
    EXPECT_EQ(contents(earlier), "an earlier run\n");
}

} // namespace
} // namespace quorvel::platform
