// The process runner against real children: /bin/sh and the usual tools stand in for the programs it starts.

#include "Platform/Process/ProcessLaunchError.h"
#include "Platform/Process/ProcessRunner.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryFolder;

// Builds a request that runs `script` through sh -c. Arguments a test appends afterwards become
// $0, $1 and so on inside the script. The 20 s default is a safety limit for scripts that should
// end by themselves, and tests of the time-out pass a short one.
ProcessRequest shell(std::string script, std::chrono::milliseconds timeout = 20s) {
    ProcessRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", std::move(script)};
    request.timeout = timeout;
    request.killGrace = 200ms;
    return request;
}

/// Waits until the process `pid` (not a child of this one) has ended; false after `limit`.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    // waitpid() works on children alone, so a pidfd is used: it becomes readable when the process
    // ends.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) {
        // ESRCH means the process has already gone, which counts as ended; another error says
        // nothing about it and gives false.
        return errno == ESRCH;
    }
    pollfd event{static_cast<int>(fd), POLLIN, 0};
    // poll() returns 0 when the limit passes and 1 when the process has ended.
    const int ready = ::poll(&event, 1, static_cast<int>(limit.count()));
    ::close(static_cast<int>(fd));
    return ready == 1;
}

// Reads a pid that a script wrote to a file. A missing, empty or unreadable file gives 0, so a
// caller has to check for that before it signals the result.
pid_t readPid(const std::string& path) {
    std::ifstream in(path);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

TEST(ProcessRunner, ReportsOutputErrorAndExitStatus) {
    // The doubled backslash leaves \n for the shell's printf to turn into a line feed.
    const ProcessResult result = ProcessRunner::run(shell("printf 'out\\n'; printf 'err\\n' >&2; exit 3"));
    EXPECT_EQ(result.standardOutput, "out\n");
    EXPECT_EQ(result.standardError, "err\n");
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 3);
    // For a child that exited, terminationStatus() is its exit status; for one ended by a signal
    // it is the signal number, as a later test checks.
    EXPECT_EQ(result.terminationStatus(), 3);
    EXPECT_FALSE(result.stopped);
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(ProcessRunner::run(shell("exit 0")).succeeded());
}

TEST(ProcessRunner, DiscardsWhatItIsToldToAndKeepsOnlyTheStartOfTheRest) {
    ProcessRequest request = shell("head -c 1000000 /dev/zero; yes err | head -c 100000 >&2; exit 2");
    request.discardStandardOutput = true;
    // Ten bytes of "err\n" repeated are two whole lines and two letters: 4 + 4 + 2. Exit status 2
    // shows the script still ran to its end with far more output than was kept.
    request.captureLimit = 10;
    const ProcessResult result = ProcessRunner::run(request);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "err\nerr\ner");
    EXPECT_EQ(result.exitStatus, 2);
}

TEST(ProcessRunner, ABackgroundChildHoldsNoDiscardedStream) {
    TemporaryFolder folder;
    // The sleeper inherits the shell's output streams and outlives it. If those were pipes the
    // runner reads, it would wait on them long after the shell had exited.
    ProcessRequest request = shell("sleep 30 & echo $! > " + folder.file("pid") + "; exit 0");
    request.discardStandardOutput = true;
    request.discardStandardError = true;
    const ProcessResult result = ProcessRunner::run(request);
    ::kill(readPid(folder.file("pid")), SIGKILL);
    EXPECT_TRUE(result.succeeded());
    EXPECT_FALSE(result.stopped) << "returned when the child exited, not at its time-out";
}

TEST(ProcessRunner, PassesArgumentsWithoutAShell) {
    ProcessRequest request;
    request.executable = "/usr/bin/printf";
    // printf repeats its format for each further argument, so "%s|" ends each one with a bar and
    // the empty last argument shows as a second bar in a row. Text a shell would expand must come
    // out unchanged.
    request.arguments = {"%s|", "two words", "$(echo injected)", "*", "a\"b'c\\d", ""};
    const ProcessResult result = ProcessRunner::run(request);
    EXPECT_EQ(result.standardOutput, "two words|$(echo injected)|*|a\"b'c\\d||");
}

TEST(ProcessRunner, ReportsTheSignalThatEndedTheChild) {
    // $$ is the shell's own pid, so the shell ends by the signal it sends itself.
    const ProcessResult result = ProcessRunner::run(shell("kill -USR1 $$"));
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGUSR1);
    EXPECT_EQ(result.terminationStatus(), SIGUSR1);
    // Ending by a signal is not the same as being stopped: that flag is for children the runner
    // itself ended.
    EXPECT_FALSE(result.stopped);
}

TEST(ProcessRunner, FeedsStandardInputWhileDrainingBothOutputs) {
    // More than any pipe buffer in every direction: a runner that writes all input before reading would
    // stall.
    std::string input(3 << 20, 'x');
    for (std::size_t i = 0; i < input.size(); i += 4096) {
        // Marks each 4096-byte block with a letter, a to z and round again, so a lost, doubled or
        // swapped block changes the text where plain x would hide it.
        input[i] = static_cast<char>('a' + (i / 4096) % 26);
    }
    // tee copies its input to both outputs, so 3 MiB goes in and 3 MiB comes back on each stream
    // at the same time.
    ProcessRequest request = shell("tee /dev/stderr");
    request.standardInput = input;
    const ProcessResult result = ProcessRunner::run(request);
    EXPECT_TRUE(result.succeeded());
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not megabytes of text.
    EXPECT_TRUE(result.standardOutput == input) << result.standardOutput.size();
    EXPECT_TRUE(result.standardError == input) << result.standardError.size();
}

TEST(ProcessRunner, StandardInputIsClosedWhenNoneIsGiven) {
    // cat ends when it reads end of file. An input left open would hold it until the time-out, and
    // "done" would not be printed.
    const ProcessResult result = ProcessRunner::run(shell("cat; echo done", 20s));
    EXPECT_EQ(result.standardOutput, "done\n");
    EXPECT_FALSE(result.stopped);
}

TEST(ProcessRunner, SurvivesAChildThatIgnoresItsInput) {
    ProcessRequest request = shell("exit 0");
    // 1 MiB is more than a default pipe holds, so the runner is still writing when the child goes.
    // The broken pipe must neither end this process nor turn the child's success into a failure.
    request.standardInput = std::string(1 << 20, 'y');
    EXPECT_TRUE(ProcessRunner::run(request).succeeded());
}

TEST(ProcessRunner, PassesTheEnvironmentThroughOrReplacesIt) {
    ASSERT_EQ(::setenv("QUORVEL_PROCESS_PROBE", "inherited value", 1), 0);
    EXPECT_EQ(ProcessRunner::run(shell("printf %s \"$QUORVEL_PROCESS_PROBE\"")).standardOutput,
              "inherited value");

    ProcessRequest request = shell("printf '%s/%s' \"$QUORVEL_PROCESS_PROBE\" \"$ONLY\"");
    // A given environment replaces the inherited one entirely: the probe variable expands to
    // nothing, which leaves "/this".
    request.environment = std::vector<std::string>{"ONLY=this"};
    EXPECT_EQ(ProcessRunner::run(request).standardOutput, "/this");
    ::unsetenv("QUORVEL_PROCESS_PROBE");
}

TEST(ProcessRunner, ChildStartsWithDefaultSignalHandling) {
    // This process ignores SIGPIPE; the child must not inherit that (nor a blocked signal mask).
    struct sigaction ignore {};
    // Signals set to be ignored stay ignored across exec unless they are reset, so this creates
    // the state the child must not receive. The previous handling is restored before the results
    // are checked.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    const ProcessResult result = ProcessRunner::run(shell("grep -E '^Sig(Ign|Blk):' /proc/self/status"));
    ::sigaction(SIGPIPE, &previous, nullptr);
    // Reads one signal mask from the status text: it skips the name, the colon and the tab, then
    // parses 16 hex digits. A missing line gives all bits set, so the checks below fail instead of
    // passing by accident.
    auto mask = [&](const std::string& name) {
        const std::size_t at = result.standardOutput.find(name + ":\t");
        EXPECT_NE(at, std::string::npos) << result.standardOutput;
        return at == std::string::npos
                   ? ~0ull
                   : std::stoull(result.standardOutput.substr(at + name.size() + 2, 16), nullptr, 16);
    };
    // Signal n is bit n - 1 of the mask: SIGPIPE is 13 on Linux, so the bit tested is 0x1000.
    EXPECT_EQ(mask("SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << result.standardOutput;
    EXPECT_EQ(mask("SigBlk"), 0u) << result.standardOutput;
}

TEST(ProcessRunner, RefusesWhatCannotBeStarted) {
    ProcessRequest missing;
    missing.executable = "/nonexistent/quorvel-tool";
    // A try block is used because the error's number and text are checked, not just its type.
    try {
        ProcessRunner::run(missing);
        FAIL() << "expected a launch error";
    } catch (const ProcessLaunchError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_STREQ(error.what(), "No such file or directory");
    }

    TemporaryFolder folder;
    const std::string garbage = folder.file("garbage");
    std::ofstream(garbage) << "\x7f\x01\x02 not a program";
    // The file must be executable so that the refusal comes from its contents and not from its
    // permissions.
    std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
    ProcessRequest notAProgram;
    notAProgram.executable = garbage;
    EXPECT_THROW(ProcessRunner::run(notAProgram), ProcessLaunchError);
}

TEST(ProcessRunner, StopsTheWholeGroupAtItsTimeOut) {
    // The background sleep holds the output pipe: the call returns promptly only if it was stopped too.
    ProcessRequest request = shell("sleep 30 & wait", 200ms);
    // The grace is as long as the upper bound on elapsed below, so a runner that sat out the whole
    // grace after SIGTERM would fail that check.
    request.killGrace = 10s;
    const ProcessResult result = ProcessRunner::run(request);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_FALSE(result.succeeded());
    EXPECT_GE(result.elapsed, 200ms);
    EXPECT_LT(result.elapsed, 10s);
}

TEST(ProcessRunner, KillsAChildThatIgnoresTermination) {
    // The empty trap makes the shell ignore SIGTERM, and the sleep it starts inherits that, so
    // neither ends before SIGKILL.
    ProcessRequest request = shell("trap '' TERM; printf started; sleep 30", 200ms);
    request.killGrace = 300ms;
    const ProcessResult result = ProcessRunner::run(request);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.signal, SIGKILL);
    // Output written before the stop is still returned.
    EXPECT_EQ(result.standardOutput, "started");
    // 200 ms of time-out and 300 ms of grace must both pass before SIGKILL: 500 ms at least.
    EXPECT_GE(result.elapsed, 500ms);
    EXPECT_LT(result.elapsed, 10s);
}

TEST(ProcessRunner, AChildThatExitsZeroWhenStoppedIsStillStopped) {
    // The sleep runs in the background because a shell runs a trap at once while in wait, but
    // would first let a foreground command finish.
    ProcessRequest request = shell("trap 'exit 0' TERM; sleep 30 & wait", 200ms);
    const ProcessResult result = ProcessRunner::run(request);
    // The exit status may be 0 here, so success has to depend on the stopped flag as well as on
    // the status.
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.succeeded());
}

TEST(ProcessRunner, StopsAChildThatClosedItsOutputsAndKeptRunning) {
    // Closing both outputs gives the runner end of file on both pipes at once, while the child
    // lives on. End of output must not be taken for the end of the child, and the time-out still
    // has to apply.
    ProcessRequest request = shell("exec >&- 2>&-; sleep 30", 200ms);
    const ProcessResult result = ProcessRunner::run(request);
    EXPECT_TRUE(result.stopped);
    EXPECT_LT(result.elapsed, 10s);
}

TEST(ProcessRunner, EndsWhenPromisedEvenIfAnEscapedProcessHoldsTheOutput) {
    TemporaryFolder folder;
    const std::string pidFile = folder.file("escaped.pid");
    // setsid puts the sleeper outside the group, out of reach of the signals; it keeps the output pipe open.
    // The leader ends only once the sleeper has escaped, however slowly a busy machine starts it.
    ProcessRequest request =
        shell("setsid sh -c 'echo $$ > \"$0\"; exec sleep 30' '" + pidFile + "' & until [ -s '" + pidFile +
                  "' ]; do sleep 0.01; done; echo leader done",
              2s);
    request.killGrace = 200ms;
    const ProcessResult result = ProcessRunner::run(request);
    const pid_t escaped = readPid(pidFile);
    // readPid() gives 0 when nothing was written, and kill(0, ...) would signal this test's own
    // process group.
    if (escaped > 0) {
        ::kill(escaped, SIGKILL);
    }
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.exited) << "the leader itself ended long before";
    EXPECT_EQ(result.standardOutput, "leader done\n");
    // The least time is the 2 s time-out and two graces of 200 ms: 2000 + 200 + 200 = 2400 ms.
    // After that the runner gives up on the pipe that is still held open.
    EXPECT_GE(result.elapsed, 2400ms);
    EXPECT_LT(result.elapsed, 10s);
    // Asserted after the kill above, so that a failed expectation in between does not leave the
    // sleeper running.
    ASSERT_GT(escaped, 0);
    EXPECT_TRUE(waitForExit(escaped, 20s));
}

// Every child running when a stop ends them goes as its time-out would end it, one that ignores SIGTERM after
// the stop's grace; a child started later runs as usual.
TEST(ProcessRunner, EndAllEndsEveryChildRunningNow) {
    struct Case {
        const char* name;
        const char* script;
        int signal;
    };
    // Both scripts touch $0 once they are ready to be stopped; the second sets its trap first, so
    // its file also proves that SIGTERM is already ignored.
    const Case cases[] = {
        {"a child that ends on SIGTERM", "sleep 300 & touch \"$0\"; wait", SIGTERM},
        {"a child that ignores SIGTERM", "trap '' TERM; touch \"$0\"; sleep 300", SIGKILL},
    };
    TemporaryFolder folder;
    // Sized before the threads start: each thread writes its own element, and the vector does not
    // move meanwhile.
    std::vector<ProcessResult> results(std::size(cases));
    std::vector<std::thread> threads;
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, at] {
            ProcessRequest request = shell(cases[at].script, 600s);
            request.arguments.push_back(folder.file("began-" + std::to_string(at)));
            // Time-out and grace are both ten minutes, so a result within 60 s can come from
            // neither; the 100 ms passed to endAll() must have replaced the request's own grace.
            request.killGrace = 600s;
            results[at] = ProcessRunner::run(request);
        });
    }
    // Both have begun, with their traps set: then neither waits for its time-out nor its own grace.
    const auto until = std::chrono::steady_clock::now() + 20s;
    const auto began = [&] {
        return std::filesystem::exists(folder.file("began-0")) &&
               std::filesystem::exists(folder.file("began-1"));
    };
    while (!began() && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    // The return value counts the children that were running: two here, and zero in the second
    // call below, when nothing is left.
    EXPECT_EQ(ProcessRunner::endAll(100ms), std::size(cases));
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        SCOPED_TRACE(cases[at].name);
        EXPECT_TRUE(results[at].stopped);
        EXPECT_EQ(results[at].signal, cases[at].signal);
        // The bound lies far above the 100 ms grace, to allow for a slow machine, and far below
        // the request's 600 s.
        EXPECT_LT(results[at].elapsed, 60s);
    }
    EXPECT_EQ(ProcessRunner::endAll(100ms), 0u);
    EXPECT_EQ(ProcessRunner::run(shell("printf after")).standardOutput, "after") << "a later child runs";
}

TEST(ProcessRunner, RunsSideBySide) {
    std::vector<std::thread> threads;
    // Eight slots made in advance let the threads write side by side without a lock, one slot to a
    // thread.
    std::vector<std::string> outputs(8);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        threads.emplace_back([&, i] {
            ProcessRequest request = shell("printf %s \"$0\"");
            // The argument after the script arrives as $0, so each child prints its own number;
            // pipes mixed up between runs would put it in the wrong slot.
            request.arguments.push_back("run-" + std::to_string(i));
            outputs[i] = ProcessRunner::run(request).standardOutput;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(outputs[i], "run-" + std::to_string(i));
    }
}

} // namespace
} // namespace quorvel::platform
