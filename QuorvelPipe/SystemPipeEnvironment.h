#pragma once

#include "Platform/Process/DetachedProcess.h"
#include "Platform/System/UniqueFd.h"
#include "QuorvelCore/Bridge/AppLaunch.h"
#include "QuorvelCore/Bridge/PipeEnvironment.h"
#include "QuorvelPipe/DescriptorIO.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The bridge's real environment: three descriptors, Unix-domain sockets, process launching, threads and
/// the monotonic clock.
///
/// Standard input is read after a poll that also watches an event descriptor, which `stopInput` signals.
/// A dial connects without blocking past `connectTimeout` and refuses a socket served by another user. The
/// application is launched as `launch` says (the stand-in for `open -b` on the Mac), through
/// `platform::DetachedProcess` after its folder is made (0700); nothing waits for it, and the launches that
/// ended are collected at the next dial or launch.
class SystemPipeEnvironment final : public PipeEnvironment {
public:
    /// How long a dial waits for the server to take the connection.
    static constexpr std::chrono::milliseconds connectTimeout{1000};

    SystemPipeEnvironment(int input, int output, int error, AppLaunch launch = standardLaunch());

    PipeInput readInput() override;
    void stopInput() override;
    void writeOutput(std::string_view bytes) override;
    void writeDiagnostic(std::string_view text) override;
    /// Throws `Error` for a socket served by another user than this process's.
    std::shared_ptr<PipeChannel> dial(const std::string& socketPath) override;
    /// Throws `PipeLaunchError` when the application cannot be started.
    void launchApp() override;
    /// Looks every `launchWatchStep` whether the application last started has ended, and then reads its
    /// reason (`AppLaunch::endReason`) from what it added to its log.
    std::optional<std::string> sleepUnlessLaunchedAppEnds(double seconds) override;
    static constexpr double launchWatchStep = 0.1;
    void sleep(double seconds) override;
    /// Reads the process's state from /proc.
    bool processStopped(int pid) override;
    bool fileExists(const std::string& path) override;
    TimePoint now() override;
    /// Names the thread with the first 15 characters of `name`, the most Linux keeps.
    std::thread startThread(std::string name, std::function<void()> body) override;

    /// This program's own executable (/proc/self/exe); nothing when it cannot be read.
    static std::optional<std::string> executablePath();
    /// The `Quorvel` beside this program (a bare "Quorvel" when this program's path cannot be read).
    static std::string appBesideThisProgram();
    /// `AppLaunch::plan` of `appBesideThisProgram` for this process's environment and home folder.
    static AppLaunch standardLaunch();

private:
    const int input_;
    const int output_;
    const int error_;
    const AppLaunch launch_;
    const platform::UniqueFd stopEvent_;
    DescriptorIO::ChunkBuffer inputBuffer_;
    std::vector<platform::DetachedProcess> launched_; // the relay's thread only, as the two below
    /// The application last started, until it is collected, and the size of its log when it started.
    std::optional<platform::DetachedProcess> last_;
    std::uintmax_t logStart_ = 0;
    std::optional<std::string> lastEnded_;

    std::optional<std::string> launchedAppEnded();
};

} // namespace quorvel
