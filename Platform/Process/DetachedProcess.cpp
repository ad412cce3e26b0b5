/*
 * Starts a program in a session of its own, with its output appended to a log file, and later
 * collects its exit. `launch` opens the log, prepares descriptors, signals, arguments and
 * environment, and spawns; a failure to open the log or to spawn throws `DetachedLaunchError`.
 * `reap` and `waitFor` share `pid_`, which turns to -1 once there is nothing left to collect, so a
 * number the system may reuse is not waited on again.
 */
#include "Platform/Process/DetachedProcess.h"

#include "Platform/Process/SpawnDefaults.h"
#include "Platform/System/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quorvel::platform {

namespace {

// Ties the init and destroy calls to a scope, so the exits by exception also release the actions.
// Copying is barred because two owners would destroy the same object twice.
class SpawnFileActions {
public:
    SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

/// This process's environment with `additions` set on top, as "NAME=value" entries.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // An entry without '=' is taken whole as its name, as `find` then returns `npos`. With an
        // addition named PATH, "PATH=/usr/bin" yields the name "PATH" and is left out, so the
        // child does not get two PATH entries.
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& addition : additions) {
            replaced = replaced || addition.first == name;
        }
        if (!replaced) {
            entries.emplace_back(text);
        }
    }
    for (const auto& [name, value] : additions) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

} // namespace

// The base is built first, so the message reads `path` before the member initializer moves it
// away.
DetachedLaunchError::DetachedLaunchError(std::string path, int errorNumber)
    : Error(path + ": " + std::strerror(errorNumber))
    , path_(std::move(path))
    , errorNumber_(errorNumber) {}

DetachedProcess DetachedProcess::launch(const DetachedRequest& request) {
    constexpr int logFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
    // Made here, the log goes again when the program cannot start: it would hold nothing of it.
    UniqueFd log(::open(request.logFile.c_str(), logFlags | O_EXCL, 0600));
    // O_EXCL makes the open succeed only if this call created the file, which decides whether a
    // failed launch may remove it. An existing log is reopened without that flag and appended to.
    const bool made = static_cast<bool>(log);
    if (!made && errno == EEXIST) {
        log = UniqueFd(::open(request.logFile.c_str(), logFlags, 0600));
    }
    if (!log) {
        throw DetachedLaunchError(request.logFile, errno);
    }

    // The child keeps descriptors 0 to 2 only: input from /dev/null, output and errors both to the
    // log.
    SpawnFileActions actions;
    // Duplicating onto itself clears close-on-exec, so a log that landed on 1 or 2 still reaches the child;
    // standard input is opened last, after a log on 0 has been copied away.
    ::posix_spawn_file_actions_adddup2(actions.get(), log.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), log.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    SpawnAttributes attributes;
    const sigset_t defaulted = childDefaultedSignals();
    ::posix_spawnattr_setsigdefault(attributes.get(), &defaulted);
    // An empty mask keeps the child from inheriting signals the launching thread has blocked.
    sigset_t unblocked;
    sigemptyset(&unblocked);
    ::posix_spawnattr_setsigmask(attributes.get(), &unblocked);
    ::posix_spawnattr_setflags(attributes.get(),
                               POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // Both pointer arrays borrow their text, from `request` and from `environment`, so those
    // strings must stay unchanged until the spawn returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.executable.c_str()));
    for (const std::string& argument : request.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = childEnvironment(request.environment);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    // The error number comes back as the return value, not in `errno`. The path is used as given,
    // without a PATH search.
    const int failure = ::posix_spawn(&pid, request.executable.c_str(), actions.get(), attributes.get(),
                                      argv.data(), envp.data());
    if (failure != 0) {
        struct stat opened {};
        struct stat named {};
        // Removes the log only if this call made it, it is still empty, and the path still names
        // the same device and inode. A file that was written to or replaced meanwhile stays.
        if (made && ::fstat(log.get(), &opened) == 0 && opened.st_size == 0 &&
            ::lstat(request.logFile.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            ::unlink(request.logFile.c_str());
        }
        throw DetachedLaunchError(request.executable, failure);
    }
    return DetachedProcess(pid);
}

// Checks without blocking; true means there is nothing left to collect, not that the program
// succeeded.
bool DetachedProcess::reap() {
    if (pid_ < 0) {
        return true;
    }
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) {
        return false;
    }
    // Collected now, or (ECHILD) by someone else before.
    pid_ = -1;
    return true;
}

// An empty result means either that time ran out or that the exit status was lost to another
// collector.
std::optional<DetachedProcess::Termination> DetachedProcess::waitFor(std::chrono::milliseconds limit) {
    if (pid_ < 0) {
        return std::nullopt;
    }
    const auto collect = [this]() -> std::optional<Termination> {
        int status = 0;
        pid_t done = 0;
        do {
            done = ::waitpid(pid_, &status, WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done == 0) {
            return std::nullopt;
        }
        // Cleared before the error check, so the loop below can tell a lost child from one still
        // running; both return empty here.
        pid_ = -1;
        if (done < 0) {
            return std::nullopt; // collected by someone else
        }
        return WIFEXITED(status) ? Termination{true, WEXITSTATUS(status)}
                                 : Termination{false, WTERMSIG(status)};
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
#ifdef SYS_pidfd_open
    // This descriptor becomes readable when the process exits, so `poll` wakes at once. If it
    // cannot be opened, the loop falls back to short sleeps.
    const UniqueFd exitWatch(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
#else
    const UniqueFd exitWatch;
#endif
    for (;;) {
        // Collecting comes before the deadline check, so a zero or negative limit still gets one
        // look.
        if (auto ended = collect()) {
            return ended;
        }
        if (pid_ < 0) {
            return std::nullopt;
        }
        // Rounded up so that a remainder of 0.4 ms becomes a 1 ms wait rather than 0, which would
        // give up early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        // The result of `poll` is not needed: exit, timeout and interruption all lead back to
        // `collect`.
        if (exitWatch) {
            pollfd watch{exitWatch.get(), POLLIN, 0};
            ::poll(&watch, 1, static_cast<int>(left.count()));
        } else {
            // Without a process descriptor the exit is checked every 10 ms.
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

} // namespace quorvel::platform
