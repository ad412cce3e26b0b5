#pragma once

#include "QuorvelCore/Bridge/PipeEnvironment.h"

#include <optional>
#include <string>

namespace quorvel {

/// The bridge's real environment: three descriptors, Unix-domain sockets, process launching, threads and
/// the monotonic clock.
///
/// The application is launched as the `Quorvel` executable that stands beside this program (the stand-in
/// for `open -b` on the Mac): in its own session, with the null device as its standard streams, no other
/// inherited descriptors and default SIGPIPE handling, through posix_spawn with an argument vector. The
/// launch does not wait for the application, which keeps running; a small thread reaps it when it exits.
class SystemPipeEnvironment final : public PipeEnvironment {
public:
    /// `appExecutable` names the application to launch; nothing means `Quorvel` beside this program.
    SystemPipeEnvironment(int input, int output, int error,
                          std::optional<std::string> appExecutable = std::nullopt);

    PipeInput readInput() override;
    void writeOutput(std::string_view bytes) override;
    void writeDiagnostic(std::string_view text) override;
    std::shared_ptr<PipeChannel> dial(const std::string& socketPath) override;
    /// Throws `PipeLaunchError` when the application cannot be started.
    void launchApp() override;
    void sleep(double seconds) override;
    TimePoint now() override;
    /// Names the thread with the first 15 characters of `name`, the most Linux keeps.
    void startThread(std::string name, std::function<void()> body) override;

    /// This program's own executable (/proc/self/exe); nothing when it cannot be read.
    static std::optional<std::string> executablePath();

private:
    const int input_;
    const int output_;
    const int error_;
    const std::optional<std::string> appExecutable_;
};

} // namespace quorvel
