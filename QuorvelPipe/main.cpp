// quorvel-mcp: the stdio bridge that assistants start as their MCP server.

#include "Platform/System/UserFolders.h"
#include "QuorvelCore/Bridge/AppLaunch.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Bridge/StdioPipe.h"
#include "QuorvelCore/Bridge/StdioPipeConfiguration.h"
#include "QuorvelPipe/SystemPipeEnvironment.h"

#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>

int main() {
    using namespace quorvel;
    std::signal(SIGPIPE, SIG_IGN);
    const auto variable = platform::UserFolders::processVariable;
    const std::string home = platform::UserFolders::home().value_or("");
    const std::string socketPath = BridgeProtocol::resolvedSocketPath(variable, home);
    const AppLaunch launch = AppLaunch::plan(SystemPipeEnvironment::appBesideThisProgram(), variable, home);
    auto environment =
        std::make_shared<SystemPipeEnvironment>(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, launch);
    StdioPipe bridge(StdioPipeConfiguration::standard(socketPath, launch), environment);
    return bridge.run();
}
