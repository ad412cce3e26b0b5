#include "QuorvelPipe/SystemPipeEnvironment.h"

#include "QuorvelCore/Bridge/PipeLocation.h"
#include "QuorvelPipe/DescriptorIO.h"
#include "QuorvelPipe/PipeLaunchError.h"
#include "QuorvelPipe/SocketPipeChannel.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace quorvel {

namespace {

/// Linux keeps thread names of at most 15 characters.
constexpr std::size_t threadNameLimit = 15;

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

} // namespace

SystemPipeEnvironment::SystemPipeEnvironment(int input, int output, int error,
                                             std::optional<std::string> appExecutable)
    : input_(input)
    , output_(output)
    , error_(error)
    , appExecutable_(std::move(appExecutable)) {}

PipeInput SystemPipeEnvironment::readInput() {
    DescriptorIO::ReadResult result = DescriptorIO::readChunk(input_);
    if (result.error != 0) {
        return PipeInput::failure(DescriptorIO::errorText(result.error));
    }
    if (result.bytes.empty()) {
        return PipeInput::ended();
    }
    return PipeInput::ofBytes(std::move(result.bytes));
}

void SystemPipeEnvironment::writeOutput(std::string_view bytes) {
    DescriptorIO::writeAll(output_, bytes);
}

void SystemPipeEnvironment::writeDiagnostic(std::string_view text) {
    std::string line(text);
    line += '\n';
    DescriptorIO::writeAll(error_, line);
}

std::shared_ptr<PipeChannel> SystemPipeEnvironment::dial(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() + 1 > sizeof(address.sun_path)) {
        writeDiagnostic("quorvel-mcp: socket path exceeds the AF_UNIX limit: " + socketPath);
        return nullptr;
    }
    // An empty path would name Linux's abstract namespace instead of a file: nobody answers there for us.
    if (socketPath.empty()) {
        return nullptr;
    }
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return nullptr;
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath.size() + 1);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_shared<SocketPipeChannel>(descriptor);
}

void SystemPipeEnvironment::launchApp() {
    std::string app;
    if (appExecutable_) {
        app = *appExecutable_;
    } else if (std::optional<std::string> self = executablePath()) {
        app = PipeLocation::appPathBesidePipe(*self);
    } else {
        throw PipeLaunchError("/proc/self/exe", DescriptorIO::errorText(errno));
    }

    SpawnFileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The application outlives the bridge: it must not hold the assistant's pipes or anything else open.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    sigset_t mask;
    sigemptyset(&mask);
    ::posix_spawnattr_setsigmask(attributes.get(), &mask);
    ::posix_spawnattr_setflags(attributes.get(),
                               POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    char* argv[] = {app.data(), nullptr};
    pid_t pid = 0;
    const int status = ::posix_spawn(&pid, app.c_str(), actions.get(), attributes.get(), argv, environ);
    if (status != 0) {
        throw PipeLaunchError(app, DescriptorIO::errorText(status));
    }
    startThread("quorvel.reaper", [pid] {
        int exitStatus = 0;
        while (::waitpid(pid, &exitStatus, 0) < 0 && errno == EINTR) {
        }
    });
}

void SystemPipeEnvironment::sleep(double seconds) {
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

PipeEnvironment::TimePoint SystemPipeEnvironment::now() {
    return std::chrono::steady_clock::now();
}

void SystemPipeEnvironment::startThread(std::string name, std::function<void()> body) {
    std::thread([name = std::move(name), body = std::move(body)] {
        ::pthread_setname_np(::pthread_self(), name.substr(0, threadNameLimit).c_str());
        body();
    }).detach();
}

std::optional<std::string> SystemPipeEnvironment::executablePath() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return std::nullopt;
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
}

} // namespace quorvel
