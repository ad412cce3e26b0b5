// quorvel-mcp: the stdio bridge that assistants start as their MCP server.

#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Bridge/StdioPipe.h"
#include "QuorvelCore/Bridge/StdioPipeConfiguration.h"
#include "QuorvelPipe/SystemPipeEnvironment.h"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

std::optional<std::string> variable(std::string_view name) {
    if (const char* value = std::getenv(std::string(name).c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

/// $HOME when set and not empty, else the user's entry in the password database.
std::string homeFolder() {
    if (std::optional<std::string> home = variable("HOME"); home && !home->empty()) {
        return *home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    auto environment =
        std::make_shared<quorvel::SystemPipeEnvironment>(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
    const std::string socketPath = quorvel::BridgeProtocol::resolvedSocketPath(variable, homeFolder());
    quorvel::StdioPipe bridge(quorvel::StdioPipeConfiguration::standard(socketPath), environment);
    // Ends the process at once: the input thread may still be blocked on standard input.
    std::exit(bridge.run());
}
