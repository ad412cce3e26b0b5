#include "QuorvelPipe/SystemPipeEnvironment.h"

#include "Platform/Process/ProcessState.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/SocketPathLimit.h"
#include "Platform/System/UnixSocket.h"
#include "Platform/System/UserFolders.h"
#include "QuorvelCore/Bridge/PipeLocation.h"
#include "QuorvelCore/Support/ThreadName.h"
#include "QuorvelPipe/PipeLaunchError.h"
#include "QuorvelPipe/SocketPipeChannel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quorvel {

namespace {

platform::UniqueFd makeEvent() {
    platform::UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!event) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    return event;
}

void reapEnded(std::vector<platform::DetachedProcess>& launched) {
    std::erase_if(launched, [](platform::DetachedProcess& process) { return process.reap(); });
}

} // namespace

SystemPipeEnvironment::SystemPipeEnvironment(int input, int output, int error, AppLaunch launch)
    : input_(input)
    , output_(output)
    , error_(error)
    , launch_(std::move(launch))
    , stopEvent_(makeEvent()) {}

PipeInput SystemPipeEnvironment::readInput() {
    // Wait for input or the stop event; a poll error falls through to the read, which reports it.
    pollfd events[2] = {{input_, POLLIN, 0}, {stopEvent_.get(), POLLIN, 0}};
    while (::poll(events, 2, -1) < 0 && errno == EINTR) {
    }
    if (events[1].revents != 0) {
        return PipeInput::stopped();
    }
    const DescriptorIO::ReadResult result = DescriptorIO::readChunk(input_, inputBuffer_);
    if (result.error != 0) {
        return PipeInput::failure(DescriptorIO::errorText(result.error));
    }
    if (result.bytes.empty()) {
        return PipeInput::ended();
    }
    return PipeInput::ofBytes(result.bytes);
}

void SystemPipeEnvironment::stopInput() {
    const std::uint64_t one = 1;
    while (::write(stopEvent_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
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
    reapEnded(launched_);
    platform::UnixSocket::Connection connection = platform::UnixSocket::connect(socketPath, connectTimeout);
    if (connection.error == ENAMETOOLONG) {
        writeDiagnostic("quorvel-mcp: " + platform::SocketPathLimit::problem(socketPath));
    }
    if (!connection.connected()) {
        return nullptr;
    }
    const std::optional<uid_t> peer = platform::UnixSocket::peerUserId(connection.socket.get());
    const uid_t self = ::getuid();
    if (peer != self) {
        throw Error("refusing the socket at " + socketPath + ": it is served by " +
                    (peer ? "user " + std::to_string(*peer) : std::string("an unknown user")) +
                    ", not by this user (" + std::to_string(self) +
                    "). Remove it, or set QUORVEL_SOCKET to a socket of your own.");
    }
    return std::make_shared<SocketPipeChannel>(std::move(connection.socket));
}

void SystemPipeEnvironment::launchApp() {
    reapEnded(launched_);
    try {
        platform::FileIO::makePrivateFolders(launch_.folder);
    } catch (const platform::FileIOError& error) {
        throw PipeLaunchError(launch_.folder, DescriptorIO::errorText(error.number()));
    }
    if (last_) {
        launched_.push_back(std::move(*last_));
        last_.reset();
    }
    lastEnded_.reset();
    struct stat log {};
    logStart_ = ::stat(launch_.logFile.c_str(), &log) == 0 ? static_cast<std::uintmax_t>(log.st_size) : 0;
    try {
        last_.emplace(platform::DetachedProcess::launch(platform::DetachedRequest{
            .executable = launch_.executable,
            .arguments = {},
            .environment = launch_.environment,
            .logFile = launch_.logFile,
        }));
    } catch (const platform::DetachedLaunchError& error) {
        throw PipeLaunchError(error.path(), DescriptorIO::errorText(error.errorNumber()));
    }
}

std::optional<std::string> SystemPipeEnvironment::launchedAppEnded() {
    if (!last_ || !last_->reap()) {
        return lastEnded_;
    }
    last_.reset();
    // What it wrote since it started; the end of a long log is enough for its last words.
    constexpr std::uintmax_t tailLimit = 64 * 1024;
    const platform::UniqueFd log(::open(launch_.logFile.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!log || ::fstat(log.get(), &info) != 0 || static_cast<std::uintmax_t>(info.st_size) <= logStart_) {
        return lastEnded_;
    }
    const std::uintmax_t size = static_cast<std::uintmax_t>(info.st_size);
    const std::uintmax_t from = std::max(logStart_, size > tailLimit ? size - tailLimit : 0);
    std::string text(static_cast<std::size_t>(size - from), '\0');
    const ssize_t read = ::pread(log.get(), text.data(), text.size(), static_cast<off_t>(from));
    text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    lastEnded_ = AppLaunch::endReason(text);
    return lastEnded_;
}

std::optional<std::string> SystemPipeEnvironment::sleepUnlessLaunchedAppEnds(double seconds) {
    for (double waited = 0; waited < seconds;) {
        const double step = std::min(launchWatchStep, seconds - waited);
        sleep(step);
        waited += step;
        if (std::optional<std::string> reason = launchedAppEnded()) {
            return reason;
        }
    }
    return std::nullopt;
}

void SystemPipeEnvironment::sleep(double seconds) {
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

bool SystemPipeEnvironment::processStopped(int pid) {
    return platform::ProcessState::isStopped(static_cast<pid_t>(pid));
}

bool SystemPipeEnvironment::fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

PipeEnvironment::TimePoint SystemPipeEnvironment::now() {
    return std::chrono::steady_clock::now();
}

std::thread SystemPipeEnvironment::startThread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] {
        setCurrentThreadName(name);
        body();
    });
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

std::string SystemPipeEnvironment::appBesideThisProgram() {
    const std::optional<std::string> self = executablePath();
    return self ? PipeLocation::appPathBesidePipe(*self) : std::string(PipeLocation::appExecutableName);
}

AppLaunch SystemPipeEnvironment::standardLaunch() {
    return AppLaunch::plan(appBesideThisProgram(), platform::UserFolders::processVariable,
                           platform::UserFolders::home().value_or(""));
}

} // namespace quorvel
