/*
 * Runs SystemPipeEnvironment against real descriptors, sockets, processes and threads. Its
 * constructor takes the input, output and error descriptors in that order, with -1 for a stream
 * the test does not use, and optionally the launch to perform. Results are judged from outside:
 * bytes drained from a pipe, files a launched script leaves behind, mode bits, and the text of
 * exceptions. Calls that could block for good run on a second thread, while the test thread waits
 * up to 20 seconds for their answer.
 */
#include "ForeignListener.h"
#include "LineServer.h"
#include "QuorvelCore/Bridge/PipeLocation.h"
#include "QuorvelPipe/PipeLaunchError.h"
#include "QuorvelPipe/SystemPipeEnvironment.h"
#include "TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::ForeignListener;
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
    // Gives all that was written to the pipe. The write end is closed first because read reports
    // the end only when no write end is open any more; until then the loop would block. The tests
    // write before they drain, on the same thread, so their output must fit in the pipe's buffer.
    // Setting writeEnd to -1 keeps the destructor from closing it again.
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

/// A launch of `app` with its folder and log inside `folder`.
AppLaunch launchIn(const TemporaryFolder& folder, const std::string& app,
                   std::vector<std::pair<std::string, std::string>> environment = {}) {
    // Neither data nor data/Quorvel is created here, so a launch that succeeds has had to make
    // both.
    return AppLaunch{.executable = app,
                     .environment = std::move(environment),
                     .folder = folder.file("data/Quorvel"),
                     .logFile = folder.file("data/Quorvel/Quorvel.log")};
}

// Gives the permission bits with the file type masked off, or 0 when the path cannot be examined,
// which matches none of the modes expected below.
unsigned modeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(SystemPipeEnvironmentTest, ReadsInputInChunksOfAtMost65536Bytes) {
    TemporaryFolder folder;
    const std::string path = folder.write("input", std::string(100000, 'i'));
    const int input = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    SystemPipeEnvironment environment(input, -1, -1);

    // The 100000 bytes come as one full block of 65536 and a rest of 34464; the third read meets
    // the end of the file and reports it as its own kind of result, not as an empty block.
    EXPECT_EQ(environment.readInput().block, std::string(65536, 'i'));
    EXPECT_EQ(environment.readInput().block, std::string(100000 - 65536, 'i'));
    EXPECT_EQ(environment.readInput(), PipeInput::ended());
    ::close(input);
}

TEST(SystemPipeEnvironmentTest, StopInputWakesABlockedReadAndEveryLaterOne) {
    Pipe input; // kept open: a read would block for good
    SystemPipeEnvironment environment(input.readEnd, -1, -1);
    auto reader = std::async(std::launch::async, [&] { return environment.readInput(); });
    // The stop may come before the reader has begun to wait or after; the outcome has to be the
    // same.
    environment.stopInput();
    ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(reader.get(), PipeInput::stopped());
    // Now the pipe does hold bytes, so this read could succeed. It must still report the stop,
    // which therefore takes precedence over waiting input and is not used up by the first read
    // that sees it.
    ASSERT_EQ(::write(input.writeEnd, "late\n", 5), 5);
    EXPECT_EQ(environment.readInput(), PipeInput::stopped());
}

TEST(SystemPipeEnvironmentTest, AReadFailureGivesTheSystemMessage) {
    TemporaryFolder folder;
    // A directory can be opened for reading, but read on it fails with EISDIR. That gives a
    // dependable read error without any faulty device.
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
    // Output passes through with no newline added, as the unfinished "partial" shows, while each
    // diagnostic gains exactly one.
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
    EXPECT_EQ(channel->read(PipeChannel::forever).value_or("(nothing)"), "ping\n");
    // The application at the other end is this process: the kernel names it, running.
    EXPECT_EQ(channel->peerProcess(), static_cast<int>(::getpid()));
    EXPECT_FALSE(environment.processStopped(static_cast<int>(::getpid())));
}

TEST(SystemPipeEnvironmentTest, DialFindsNobodyAtASocketWhoseBacklogIsFull) {
    // A server that listens but never accepts, with its backlog of one taken: a blocking connect would
    // wait until it accepts, which it never does.
    TemporaryFolder folder;
    const std::string path = folder.file("full.sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Linux still queues one connection with a backlog of 0. The connect below takes that place
    // and succeeds without an accept, so the next one finds the queue full.
    ASSERT_EQ(::listen(listener, 0), 0);
    const int waiting = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_EQ(::connect(waiting, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    SystemPipeEnvironment environment(-1, -1, -1);
    std::promise<bool> reached;
    auto answer = reached.get_future();
    // The dial gets a thread of its own so that a wait on the full queue shows up as a timeout
    // here. The promise carries only whether a channel came back.
    std::thread dialer([&] { reached.set_value(environment.dial(path) != nullptr); });
    const bool answered = answer.wait_for(20s) == std::future_status::ready;
    if (!answered) {
        // Let the stuck connect through so that the thread can end.
        for (int accepted = 0; accepted < 2; ++accepted) {
            ::close(::accept(listener, nullptr, nullptr));
        }
    }
    // Joining comes before the result is read and before the listener closes. By then the promise
    // has been set, either by the dial itself or after the accepts above let it through, so get()
    // below does not block.
    dialer.join();
    EXPECT_TRUE(answered) << "the dial waited on the full backlog";
    EXPECT_FALSE(answer.get()) << "a full backlog is nobody answering";
    ::close(waiting);
    ::close(listener);
}

TEST(SystemPipeEnvironmentTest, DialRefusesASocketServedByAnotherUser) {
    if (!ForeignListener::possible()) {
        GTEST_SKIP() << "serving a socket as another user needs root";
    }
    TemporaryFolder folder;
    const std::string path = folder.file("planted.sock");
    // The listener runs under user id 65534 while the test runs as root, so the two ids differ.
    ForeignListener planted(path, 65534);
    SystemPipeEnvironment environment(-1, -1, -1);
    try {
        environment.dial(path);
        ADD_FAILURE() << "the dial took a socket served by user 65534";
    } catch (const Error& error) {
        // The text names the path and both user ids, since the reader needs them to tell whose
        // socket is in the way. A change of wording has to be made here too.
        EXPECT_EQ(std::string(error.what()),
                  "refusing the socket at " + path + ": it is served by user 65534, not by this user (" +
                      std::to_string(::getuid()) +
                      "). Remove it, or set QUORVEL_SOCKET to a socket of your own.");
    }
    // Refusing has to end the connection as well, and before anything is sent: waiting for the end
    // first makes the byte count final.
    EXPECT_TRUE(planted.waitUntilConnectionsEnd());
    EXPECT_EQ(planted.bytesReceived(), 0u);
}

TEST(SystemPipeEnvironmentTest, DialFindsNobodyQuietlyWhereNothingListens) {
    TemporaryFolder folder;
    Pipe error;
    SystemPipeEnvironment environment(-1, -1, error.writeEnd);
    const std::string stale = folder.write("stale.sock", "not a socket");
    // A missing path and an ordinary file both count as nobody listening. The dial answers with a
    // null channel, not an exception, and the drained error pipe shows that it printed nothing.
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
    // The filler makes up whatever the folder's path leaves over: a folder path of 20 characters
    // gets a slash and 86 times 'f', 20 + 1 + 86 = 107. The check guards the boundary that the two
    // dials below depend on.
    ASSERT_EQ(fits.size(), 107u);
    EXPECT_EQ(environment.dial(fits), nullptr);
    EXPECT_EQ(environment.dial(tooLong), nullptr);
    // Both dials give null, but only the longer path is reported. The single message shows that
    // the 107-byte path was tried like any other absent socket.
    EXPECT_EQ(error.drain(), "quorvel-mcp: The socket path is too long: a Unix socket path may have at most "
                             "107 bytes, and this one has 108. Set "
                             "QUORVEL_SOCKET to a shorter absolute path. The path: " +
                                 tooLong + "\n");
}

TEST(SystemPipeEnvironmentTest, LaunchingAMissingOrUnrunnableAppThrowsWithTheReason) {
    TemporaryFolder folder;
    // Mode 0644 has no execute bit at all, so the kernel refuses to run the file even for root.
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
        SystemPipeEnvironment environment(-1, -1, -1, launchIn(folder, c.app));
        try {
            // The failure has to reach the caller as an exception from this call, although it
            // concerns another program's start. The exception gives the reason as text and the
            // path separately through executable().
            environment.launchApp();
            ADD_FAILURE() << "launching " << c.app << " did not fail";
        } catch (const PipeLaunchError& error) {
            EXPECT_STREQ(error.what(), c.description.c_str());
            EXPECT_EQ(error.executable(), c.app);
        }
    }
}

TEST(SystemPipeEnvironmentTest, ALaunchWhoseLogCannotBeOpenedNamesTheLog) {
    TemporaryFolder folder;
    const std::string app = folder.write("Quorvel", "#!/bin/sh\n", 0755);
    // A directory sitting where the log belongs cannot be opened for writing, not even by root.
    // The application itself is runnable, so the error can only come from the log, and its text
    // must begin with the log's path.
    std::filesystem::create_directories(folder.file("data/Quorvel/Quorvel.log"));
    SystemPipeEnvironment environment(-1, -1, -1, launchIn(folder, app));
    try {
        environment.launchApp();
        ADD_FAILURE() << "the launch went ahead without its log";
    } catch (const PipeLaunchError& error) {
        EXPECT_EQ(std::string(error.what()), folder.file("data/Quorvel/Quorvel.log") + ": Is a directory");
    }
}

TEST(SystemPipeEnvironmentTest, TheStandardLaunchIsTheQuorvelBesideThisProgram) {
    const std::optional<std::string> self = SystemPipeEnvironment::executablePath();
    ASSERT_TRUE(self);
    // The name of this test program's own binary; renaming the build target breaks this check.
    EXPECT_THAT(*self, ::testing::EndsWith("/quorvel_pipe_tests"));
    EXPECT_EQ(SystemPipeEnvironment::appBesideThisProgram(), PipeLocation::appPathBesidePipe(*self));
    EXPECT_EQ(SystemPipeEnvironment::standardLaunch().executable, PipeLocation::appPathBesidePipe(*self));
}

// The script reports on itself in eight lines: argument count, process id, session id, the targets
// of descriptors 0, 1 and 2, PROBE, and whether the probed descriptor is open. It saves the count
// first because `set -- $stat` replaces the arguments with the fields of /proc/PID/stat, of which
// the sixth is the session. The report is written to launch.tmp and then renamed, so the file
// "launch" appears only when complete.
TEST(SystemPipeEnvironmentTest, LaunchStartsTheAppInItsOwnSessionWithItsOutputAppendedToTheLog) {
    TemporaryFolder folder;
    // Records what it was given, writes to both streams, then exits; the bridge does not wait for it.
    const std::string app = folder.write("Quorvel", R"(#!/bin/sh
count=$#
read -r stat < /proc/$$/stat
in=$(readlink /proc/$$/fd/0)
out=$(readlink /proc/$$/fd/1)
err=$(readlink /proc/$$/fd/2)
if [ -e "/proc/$$/fd/$PROBE_FD" ]; then leaked=yes; else leaked=no; fi
echo "out $QUORVEL_HEADLESS"
echo err >&2
set -- $stat
printf '%s\n' "$count" "$$" "$6" "$in" "$out" "$err" "$PROBE" "$leaked" > "${0%/*}/launch.tmp"
mv "${0%/*}/launch.tmp" "${0%/*}/launch"
)",
                                         0755);
    int extra[2]; // descriptors without close-on-exec must not reach the application either
    ASSERT_EQ(::pipe(extra), 0);
    ::setenv("PROBE", "inherited", 1);
    ::setenv("PROBE_FD", std::to_string(extra[1]).c_str(), 1);
    // QUORVEL_HEADLESS comes from the launch description and PROBE from this process's own
    // environment; the application should see both.
    SystemPipeEnvironment environment(-1, -1, -1, launchIn(folder, app, {{"QUORVEL_HEADLESS", "1"}}));
    const std::string log = folder.file("data/Quorvel/Quorvel.log");
    std::vector<std::string> lines;
    // The second run is there for the log: had a launch truncated it, only one pair of lines would
    // remain. The report checked below is that of the last run.
    for (int run = 0; run < 2; ++run) {
        // Without this the second wait would find the first run's report and return before the new
        // script had written its own.
        std::filesystem::remove(folder.file("launch"));
        ASSERT_NO_THROW(environment.launchApp());
        ASSERT_TRUE(folder.waitForEntry("launch"));
        std::ifstream stream(folder.file("launch"));
        lines.clear();
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
    }
    ::unsetenv("PROBE");
    ::unsetenv("PROBE_FD");
    ::close(extra[0]);
    ::close(extra[1]);

    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "0") << "no arguments";
    EXPECT_EQ(lines[2], lines[1]) << "the application leads its own session";
    EXPECT_EQ(lines[3], "/dev/null");
    EXPECT_EQ(lines[4], log);
    EXPECT_EQ(lines[5], log);
    EXPECT_EQ(lines[6], "inherited") << "the environment passes through";
    EXPECT_EQ(lines[7], "no") << "descriptor " << extra[1] << " leaked into the application";
    std::ifstream logStream(log);
    // The script writes both log lines before its report appears, and each run waited for that
    // report, so the log is complete here without a further wait.
    const std::string logged((std::istreambuf_iterator<char>(logStream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, "out 1\nerr\nout 1\nerr\n") << "each launch appends";
    // The launch creates both folder levels, and each must be open to the owner alone, as must the
    // log with 0600.
    EXPECT_EQ(modeOf(folder.file("data")), 0700u);
    EXPECT_EQ(modeOf(folder.file("data/Quorvel")), 0700u);
    EXPECT_EQ(modeOf(log), 0600u);
}

// Linux keeps 16 bytes for a thread name, the closing NUL included, and pthread_setname_np rejects
// a longer name instead of shortening it. The cut therefore has to be made beforehand.
// "quorvel.pipe.in" has exactly 15 characters and stays whole; "quorvel.accept-loop" has 19 and
// loses the last four.
TEST(SystemPipeEnvironmentTest, StartedThreadsCarryTheirNameCutToFifteenCharacters) {
    SystemPipeEnvironment environment(-1, -1, -1);
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {"quorvel.pipe.in", "quorvel.pipe.in"}, {"quorvel.accept-loop", "quorvel.accept-"}}) {
        std::promise<std::string> seen;
        auto result = seen.get_future();
        std::thread thread = environment.startThread(name, [&seen] {
            char buffer[16] = {};
            ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
            seen.set_value(buffer);
        });
        // The thread's function refers to `seen`, which ends with this round of the loop, so the
        // thread has to finish first.
        thread.join();
        ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(result.get(), expected);
    }
}

} // namespace
} // namespace quorvel
