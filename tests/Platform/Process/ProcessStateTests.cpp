/*
 * Checks how a process's state is read, first from fixed stat lines and then from a live child.
 * The parser must find the state letter after a process name that can itself contain parentheses.
 * The live test stops, continues and kills a forked child, and waits for each change to be
 * reported before it asks about the state.
 */
#include "Platform/Process/ProcessState.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::platform {
namespace {

TEST(ProcessStateTest, TheStateLetterFollowsTheNameWhateverTheNameHolds) {
    const struct {
        std::string stat;
        char letter;
    } cases[] = {
        {"1234 (Quorvel) S 1 1234 1234 0 -1", 'S'},
        {"1234 (Quorvel) T 1 1234", 'T'},
        {"1234 (gdb target) t 99", 't'},
        // A name may hold spaces and parentheses of its own: the state follows the last ")".
        {"77 (a) T (b)) R 1 2", 'R'},
        {"77 (cut", '\0'},
        {"77 (name)", '\0'},
        {"", '\0'},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ProcessState::stateLetter(row.stat.data(), row.stat.size()), row.letter) << row.stat;
    }
}

TEST(ProcessStateTest, AChildIsStoppedFromItsStopUntilItContinues) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // pause() returns after a handled signal, so the loop keeps the child from running on into
        // the test framework's code.
        for (;;) {
            ::pause();
        }
    }
    EXPECT_FALSE(ProcessState::isStopped(child)) << "a sleeping process is not stopped";
    int status = 0;
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    // A signal takes effect some time after kill() returns. WUNTRACED makes waitpid() report the
    // stop, so the check below does not race with it.
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(ProcessState::isStopped(child));
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    // WCONTINUED does the same for the resume.
    ASSERT_EQ(::waitpid(child, &status, WCONTINUED), child);
    ASSERT_TRUE(WIFCONTINUED(status));
    EXPECT_FALSE(ProcessState::isStopped(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // The waitpid() above has reaped the child, so no zombie entry is left to read a state from.
    EXPECT_FALSE(ProcessState::isStopped(child)) << "a process that is gone";
    // To kill() and waitpid(), 0 and -1 stand for groups of processes; here they name no process
    // and count as not stopped.
    EXPECT_FALSE(ProcessState::isStopped(0));
    EXPECT_FALSE(ProcessState::isStopped(-1));
}

} // namespace
} // namespace quorvel::platform
