#include "BridgeProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorvel::testing {

BridgeProcess::BridgeProcess(const std::string& executable,
                             const std::map<std::string, std::string>& environment,
                             std::string_view firstInput) {
    int input[2];
    int output[2];
    int error[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
        ::pipe2(error, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot make the bridge's streams: ") + std::strerror(errno));
    }
    input_ = input[0];
    outputPipe_ = output[0];
    errorPipe_ = error[0];
    if (!firstInput.empty() && !write(firstInput)) {
        throw std::runtime_error(std::string("cannot write the bridge's first input: ") +
                                 std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> variables;
    if (const char* path = std::getenv("PATH")) {
        variables.push_back(std::string("PATH=") + path);
    }
    for (const auto& [name, value] : environment) {
        variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::string program = executable;
    char* argv[] = {program.data(), nullptr};
    const int status = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(input[1]);
    ::close(output[1]);
    ::close(error[1]);
    if (status != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + executable + ": " + std::strerror(status));
    }
}

BridgeProcess::~BridgeProcess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int ignored = 0;
        ::waitpid(pid_, &ignored, 0);
    }
    for (int descriptor : {input_, outputPipe_, errorPipe_}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
}

bool BridgeProcess::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(input_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void BridgeProcess::closeInput() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

void BridgeProcess::closeOutput() {
    if (outputPipe_ >= 0) {
        ::close(outputPipe_);
        outputPipe_ = -1;
    }
}

bool BridgeProcess::readOnce(int timeoutMilliseconds) {
    std::vector<pollfd> events;
    for (int descriptor : {outputPipe_, errorPipe_}) {
        if (descriptor >= 0) {
            events.push_back({descriptor, POLLIN, 0});
        }
    }
    if (events.empty()) {
        return false;
    }
    if (::poll(events.data(), events.size(), timeoutMilliseconds) <= 0) {
        return true;
    }
    char buffer[65536];
    for (const pollfd& event : events) {
        if (event.revents == 0) {
            continue;
        }
        const ssize_t count = ::read(event.fd, buffer, sizeof buffer);
        const bool isOutput = event.fd == outputPipe_;
        if (count > 0) {
            (isOutput ? output_ : error_).append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            ::close(event.fd);
            (isOutput ? outputPipe_ : errorPipe_) = -1;
        }
    }
    return true;
}

template <typename Ready> bool BridgeProcess::readUntil(Ready ready, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ready()) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readOnce(static_cast<int>(left.count()))) {
            return ready();
        }
    }
}

bool BridgeProcess::waitForOutput(std::string_view text, std::chrono::seconds limit) {
    return readUntil([&] { return output_.find(text) != std::string::npos; }, limit);
}

bool BridgeProcess::waitForOutputMatching(const std::function<bool(const std::string&)>& ready,
                                          std::chrono::seconds limit) {
    return readUntil([&] { return ready(output_); }, limit);
}

bool BridgeProcess::waitForError(std::string_view text, std::chrono::seconds limit) {
    return readUntil([&] { return error_.find(text) != std::string::npos; }, limit);
}

std::optional<int> BridgeProcess::waitForExit(std::chrono::seconds limit) {
    if (status_) {
        return status_;
    }
    // The streams reach their end when the process exits; only then is waiting for it sure to be short.
    if (!readUntil([&] { return outputPipe_ < 0 && errorPipe_ < 0; }, limit)) {
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return status_;
}

} // namespace quorvel::testing
