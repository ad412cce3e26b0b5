// The stop's deadline, in a child process of its own: past it the process ends, whatever it is doing.

#include "Platform/System/StopDeadline.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

/// Runs `body` in a child whose standard error goes to `errors`; its exit status, nothing after `limit`.
std::optional<int> inChild(const std::string& errors, const std::function<void()>& body,
                           std::chrono::seconds limit = 60s) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        body();
        ::_exit(99);
    }
    const long watch = ::syscall(SYS_pidfd_open, child, 0);
    pollfd event{static_cast<int>(watch), POLLIN, 0};
    const bool ended = ::poll(&event, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) == 1;
    ::close(static_cast<int>(watch));
    if (!ended) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return ended && WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(StopDeadline, PastItsDeadlineTheProcessEndsWithItsStatusSayingWhatTheStopWasDoing) {
    testing::TemporaryFolder folder;
    const std::string errors = folder.file("errors");
    const auto status = inChild(errors, [] {
        StopDeadline deadline(Logger("stop"));
        deadline.arm(3, 200ms);
        deadline.note("waiting for a worker that never returns");
        for (;;) {
            ::pause();
        }
    });
    EXPECT_EQ(status, 3);
    const std::string log = contents(errors);
    EXPECT_NE(log.find("the stop passed its deadline"), std::string::npos) << log;
    EXPECT_NE(log.find("waiting for a worker that never returns"), std::string::npos) << log;
}

TEST(StopDeadline, HoldsThroughTheExitOfAProcessAndOnlyADisarmLetsItGo) {
    testing::TemporaryFolder folder;
    const std::string errors = folder.file("errors");
    // Its owner gone, the deadline still holds: an exit that hangs is ended.
    EXPECT_EQ(inChild(errors,
                      [] {
                          {
                              StopDeadline deadline(Logger("stop"));
                              deadline.arm(3, 300ms);
                              deadline.arm(4, 0s); // a second arm keeps the first deadline
                          }
                          for (;;) {
                              ::pause();
                          }
                      }),
              3);
    // Disarmed, it ends nothing: the process ends as it chooses.
    EXPECT_EQ(inChild(errors,
                      [] {
                          StopDeadline deadline(Logger("stop"));
                          deadline.arm(3, 300ms);
                          deadline.disarm();
                          ::usleep(600 * 1000);
                          ::_exit(7);
                      }),
              7);
    EXPECT_EQ(contents(errors).find("deadline"), std::string::npos) << contents(errors);
}

} // namespace
} // namespace quorvel::platform
