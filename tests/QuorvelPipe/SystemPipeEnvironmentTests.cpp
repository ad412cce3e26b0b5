#include "LineServer.h"
#include "QuorvelCore/Bridge/PipeLocation.h"
#include "QuorvelPipe/PipeLaunchError.h"
#include "QuorvelPipe/SystemPipeEnvironment.h"
#include "TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <future>
#include <pthread.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::LineServer;
using testing::TemporaryFolder;

/// A pipe whose read end the test keeps; the write end is handed to the environment.
struct Pipe {
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2");
        }
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    ~Pipe() {
        ::close(readEnd);
        if (writeEnd >= 0) {
            ::close(writeEnd);
        }
    }
    std::string drain() {
        ::close(writeEnd);
        writeEnd = -1;
        std::string bytes;
        char buffer[4096];
        for (ssize_t got; (got = ::read(readEnd, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    int readEnd = -1;
    int writeEnd = -1;
};

TEST(SystemPipeEnvironmentTest, ReadsInputInChunksOfAtMost65536Bytes) {
    TemporaryFolder folder;
    const std::string path = folder.write("input", std::string(100000, 'i'));
    const int input = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    SystemPipeEnvironment environment(input, -1, -1);

    EXPECT_EQ(environment.readInput(), PipeInput::ofBytes(std::string(65536, 'i')));
    EXPECT_EQ(environment.readInput(), PipeInput::ofBytes(std::string(100000 - 65536, 'i')));
    EXPECT_EQ(environment.readInput(), PipeInput::ended());
    ::close(input);
}

TEST(SystemPipeEnvironmentTest, AReadFailureGivesTheSystemMessage) {
    TemporaryFolder folder;
    const int directory = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    SystemPipeEnvironment environment(directory, -1, -1);
    EXPECT_EQ(environment.readInput(), PipeInput::failure("Is a directory"));
    ::close(directory);
}

TEST(SystemPipeEnvironmentTest, WritesOutputAsIsAndEachDiagnosticAsOneLine) {
    Pipe output;
    Pipe error;
    SystemPipeEnvironment environment(-1, output.writeEnd, error.writeEnd);
    environment.writeOutput("{\"id\":1}\n");
    environment.writeOutput("partial");
    environment.writeDiagnostic("quorvel-mcp: first");
    environment.writeDiagnostic("quorvel-mcp: second");
    EXPECT_EQ(output.drain(), "{\"id\":1}\npartial");
    EXPECT_EQ(error.drain(), "quorvel-mcp: first\nquorvel-mcp: second\n");
}

TEST(SystemPipeEnvironmentTest, DialReachesAListeningApplication) {
    TemporaryFolder folder;
    LineServer server(folder.file("s.sock"), LineServer::Mode::echo);
    SystemPipeEnvironment environment(-1, -1, -1);
    std::shared_ptr<PipeChannel> channel = environment.dial(folder.file("s.sock"));
    ASSERT_TRUE(channel);
    ASSERT_TRUE(channel->write("ping\n"));
    EXPECT_EQ(channel->read(), std::optional<std::string>("ping\n"));
}

TEST(SystemPipeEnvironmentTest, DialFindsNobodyQuietlyWhereNothingListens) {
    TemporaryFolder folder;
    Pipe error;
    SystemPipeEnvironment environment(-1, -1, error.writeEnd);
    const std::string stale = folder.write("stale.sock", "not a socket");
    for (const std::string& path : {folder.file("absent.sock"), stale, std::string()}) {
        EXPECT_EQ(environment.dial(path), nullptr) << "path: " << path;
    }
    EXPECT_EQ(error.drain(), "");
}

TEST(SystemPipeEnvironmentTest, DialRejectsAPathTooLongForTheSocketAddress) {
    TemporaryFolder folder;
    Pipe error;
    SystemPipeEnvironment environment(-1, -1, error.writeEnd);
    // sun_path holds 108 bytes with the terminating NUL: 107 characters fit, 108 do not.
    const std::string fits = folder.path() + "/" + std::string(107 - folder.path().size() - 1, 'f');
    const std::string tooLong = fits + "x";
    ASSERT_EQ(fits.size(), 107u);
    EXPECT_EQ(environment.dial(fits), nullptr);
    EXPECT_EQ(environment.dial(tooLong), nullptr);
    EXPECT_EQ(error.drain(), "quorvel-mcp: socket path exceeds the AF_UNIX limit: " + tooLong + "\n");
}

TEST(SystemPipeEnvironmentTest, LaunchingAMissingOrUnrunnableAppThrowsWithTheReason) {
    TemporaryFolder folder;
    const std::string notExecutable = folder.write("Quorvel", "#!/bin/sh\n", 0644);
    struct Case {
        std::string app;
        std::string description;
    };
    const std::vector<Case> cases = {
        {folder.file("missing/Quorvel"), folder.file("missing/Quorvel") + ": No such file or directory"},
        {notExecutable, notExecutable + ": Permission denied"},
    };
    for (const Case& c : cases) {
        SystemPipeEnvironment environment(-1, -1, -1, c.app);
        try {
            environment.launchApp();
            ADD_FAILURE() << "launching " << c.app << " did not fail";
        } catch (const PipeLaunchError& error) {
            EXPECT_STREQ(error.what(), c.description.c_str());
            EXPECT_EQ(error.executable(), c.app);
        }
    }
}

TEST(SystemPipeEnvironmentTest, TheDefaultAppIsTheQuorvelBesideThisProgram) {
    const std::optional<std::string> self = SystemPipeEnvironment::executablePath();
    ASSERT_TRUE(self);
    EXPECT_THAT(*self, ::testing::EndsWith("/quorvel_pipe_tests"));
    SystemPipeEnvironment environment(-1, -1, -1);
    try {
        environment.launchApp();
        ADD_FAILURE() << "a Quorvel stands beside the test program";
    } catch (const PipeLaunchError& error) {
        EXPECT_EQ(error.executable(), PipeLocation::appPathBesidePipe(*self));
    }
}

TEST(SystemPipeEnvironmentTest, LaunchStartsTheAppInItsOwnSessionWithNullStreamsAndNoArguments) {
    TemporaryFolder folder;
    // Records what it was given, then exits; the bridge does not wait for it.
    const std::string app = folder.write("Quorvel", R"(#!/bin/sh
count=$#
read -r stat < /proc/$$/stat
in=$(readlink /proc/$$/fd/0)
out=$(readlink /proc/$$/fd/1)
err=$(readlink /proc/$$/fd/2)
if [ -e "/proc/$$/fd/$PROBE_FD" ]; then leaked=yes; else leaked=no; fi
set -- $stat
printf '%s\n' "$count" "$$" "$6" "$in" "$out" "$err" "$PROBE" "$leaked" > "${0%/*}/launch.tmp"
mv "${0%/*}/launch.tmp" "${0%/*}/launch"
)",
                                         0755);
    int extra[2]; // descriptors without close-on-exec must not reach the application either
    ASSERT_EQ(::pipe(extra), 0);
    ::setenv("PROBE", "inherited", 1);
    ::setenv("PROBE_FD", std::to_string(extra[1]).c_str(), 1);
    SystemPipeEnvironment environment(-1, -1, -1, app);
    ASSERT_NO_THROW(environment.launchApp());
    ::unsetenv("PROBE");
    ::unsetenv("PROBE_FD");
    ::close(extra[0]);
    ::close(extra[1]);
    ASSERT_TRUE(folder.waitForEntry("launch"));

    std::ifstream stream(folder.file("launch"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "0") << "no arguments";
    EXPECT_EQ(lines[2], lines[1]) << "the application leads its own session";
    EXPECT_EQ(lines[3], "/dev/null");
    EXPECT_EQ(lines[4], "/dev/null");
    EXPECT_EQ(lines[5], "/dev/null");
    EXPECT_EQ(lines[6], "inherited") << "the environment passes through";
    EXPECT_EQ(lines[7], "no") << "descriptor " << extra[1] << " leaked into the application";
}

TEST(SystemPipeEnvironmentTest, StartedThreadsCarryTheirNameCutToFifteenCharacters) {
    SystemPipeEnvironment environment(-1, -1, -1);
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {"quorvel.pipe.in", "quorvel.pipe.in"}, {"quorvel.accept-loop", "quorvel.accept-"}}) {
        std::promise<std::string> seen;
        auto result = seen.get_future();
        environment.startThread(name, [&seen] {
            char buffer[16] = {};
            ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
            seen.set_value(buffer);
        });
        ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(result.get(), expected);
    }
}

} // namespace
} // namespace quorvel
