/*
 * Spawns a program and collects its two output streams on a reader thread, which appends to
 * strings under the mutex and signals each change. The waiting methods sleep on that signal and
 * test the strings or the end of the streams. Exit is noticed through the streams' end and then
 * collected with waitpid, after which status_ keeps the result. status_ is not guarded by the
 * mutex, so waiting for the exit, signalling and destruction belong on one thread.
 */
#include "ApplicationProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorvel::headless {

ApplicationProcess::ApplicationProcess(const std::string& executable, const Environment& environment,
                                       const std::vector<int>& blocked)
    : ApplicationProcess(executable, std::vector<std::string>{}, environment, blocked) {}

ApplicationProcess::ApplicationProcess(const std::string& executable,
                                       const std::vector<std::string>& arguments,
                                       const Environment& environment, const std::vector<int>& blocked) {
    int output[2];
    int error[2];
    // Close-on-exec keeps these descriptors out of the program. The copies dup2 makes on 1 and 2
    // lack the flag, so they alone stay open there.
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot make the program's pipes: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    // The program starts with default signal handling and only `blocked` blocked, whatever the test runner
    // does.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t mask;
    sigemptyset(&mask);
    for (const int number : blocked) {
        sigaddset(&mask, number);
    }
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes, &mask);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> variables;
    for (const auto& [name, value] : environment) {
        variables.push_back(name + "=" + value);
    }
    // Pointers are taken once `variables` is complete: a growing vector moves its strings, and the
    // text of a short string moves with it.
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::string program = executable;
    std::vector<std::string> words = arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // posix_spawn returns the error number instead of setting errno, which is why the message
    // below is made from `status`.
    const int status = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(output[1]);
    ::close(error[1]);
    // The write ends are closed on this side by now. Otherwise the reader would never see the end
    // of a stream, as this process would still hold it open.
    outputPipe_ = output[0];
    errorPipe_ = error[0];
    if (status != 0) {
        pid_ = -1;
        ::close(outputPipe_);
        ::close(errorPipe_);
        throw std::runtime_error("cannot start " + executable + ": " + std::strerror(status));
    }
    // Lets the destructor end a poll that has no time limit.
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    reader_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "test.app-reader");
        readStreams();
    });
}

// The order matters: kill, collect the exit, then wake and join the reader. The wake is needed
// because a child of the program may have inherited the pipes and still hold them open.
ApplicationProcess::~ApplicationProcess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int ignored = 0;
        while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
        }
    }
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    reader_.join();
    ::close(wake_);
}

void ApplicationProcess::readStreams() {
    int output = outputPipe_;
    int error = errorPipe_;
    char buffer[65536];
    while (output >= 0 || error >= 0) {
        // poll skips negative descriptors and reports no events for them, so a stream that has
        // ended keeps its slot and the indexes stay fixed.
        pollfd events[3] = {{output, POLLIN, 0}, {error, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(events, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (events[2].revents != 0) {
            break;
        }
        for (int n = 0; n < 2; ++n) {
            if (events[n].fd < 0 || events[n].revents == 0) {
                continue;
            }
            const ssize_t count = ::read(events[n].fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            std::lock_guard guard(mutex_);
            // A count of 0 is the end of the stream; a read error other than EINTR is handled the
            // same way.
            if (count > 0) {
                (n == 0 ? output_ : error_).append(buffer, static_cast<std::size_t>(count));
            } else {
                ::close(events[n].fd);
                (n == 0 ? output : error) = -1;
            }
            changed_.notify_all();
        }
    }
    for (int descriptor : {output, error}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    std::lock_guard guard(mutex_);
    // Set however the loop ended, so that no waiter sleeps on for text that cannot come.
    streamsEnded_ = true;
    changed_.notify_all();
}

// `ready` runs with the mutex held, so it must read the members directly: error() and output()
// would lock the same mutex again. It is asked once more at the end because the streams may have
// ended with or without the wanted text.
bool ApplicationProcess::waitUntil(const std::function<bool()>& ready, std::chrono::seconds limit) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, limit, [&] { return ready() || streamsEnded_; }) && ready();
}

bool ApplicationProcess::waitForError(std::string_view text, std::chrono::seconds limit) {
    return waitUntil([&] { return error_.find(text) != std::string::npos; }, limit);
}

bool ApplicationProcess::waitForError(std::string_view text, std::size_t times, std::chrono::seconds limit) {
    return waitUntil(
        [&] {
            std::size_t count = 0;
            // The search resumes one character further on, so overlapping matches count: "aa" is
            // found twice in "aaa".
            for (std::size_t at = error_.find(text); at != std::string::npos && count < times;
                 at = error_.find(text, at + 1)) {
                ++count;
            }
            return count >= times;
        },
        limit);
}

std::optional<int> ApplicationProcess::waitForExit(std::chrono::seconds limit) {
    // The exit can be collected just once, so later calls answer from the stored status.
    if (status_) {
        return status_;
    }
    // The streams reach their end when the program exits; only then is waiting for it sure to be short.
    if (!waitUntil([&] { return streamsEnded_; }, limit)) {
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; an end by SIGTERM (15) gives 128 + 15 = 143.
    status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return status_;
}

void ApplicationProcess::signal(int signalNumber) {
    // Once the exit is collected, the system may give the same process id to another program,
    // which must not get the signal.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, signalNumber);
    }
}

std::string ApplicationProcess::error() const {
    std::lock_guard guard(mutex_);
    return error_;
}

std::string ApplicationProcess::output() const {
    std::lock_guard guard(mutex_);
    return output_;
}

} // namespace quorvel::headless
