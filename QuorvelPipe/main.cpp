// quorvel-mcp: the stdio bridge that assistants start as their MCP server.

#include "Platform/System/SocketPathLimit.h"
#include "Platform/System/UserFolders.h"
#include "QuorvelCore/Bridge/AppLaunch.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Bridge/ProgramCommandLine.h"
#include "QuorvelCore/Bridge/StdioPipe.h"
#include "QuorvelCore/Bridge/StdioPipeConfiguration.h"
#include "QuorvelPipe/DescriptorIO.h"
#include "QuorvelPipe/SystemPipeEnvironment.h"

#include <csignal>
#include <memory>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    using namespace quorvel;
    std::signal(SIGPIPE, SIG_IGN);
    // A refusal of the bridge's own settings goes to standard error and, since an assistant may keep that
    // where nobody looks, also answers the call it waits on (its `initialize`) under that call's id. A
    // person at a terminal reads it at once: nothing is waited for there.
    const auto refuse = [](const std::string& sentence) {
        return StdioPipe::refuse(
            sentence,
            std::make_shared<SystemPipeEnvironment>(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, AppLaunch{}),
            ::isatty(STDIN_FILENO) == 1 ? 0 : StdioPipe::refusalWait);
    };
    const std::vector<std::string> arguments(argv, argv + argc);
    const ProgramCommandLine::Command command =
        ProgramCommandLine::parse(std::span(arguments).subspan(arguments.empty() ? 0 : 1));
    switch (command.kind) {
    case ProgramCommandLine::Command::Case::help:
        DescriptorIO::writeAll(STDOUT_FILENO, ProgramCommandLine::bridgeHelp());
        return 0;
    case ProgramCommandLine::Command::Case::version:
        DescriptorIO::writeAll(STDOUT_FILENO, ProgramCommandLine::versionLine("quorvel-mcp"));
        return 0;
    case ProgramCommandLine::Command::Case::refused:
        return refuse(ProgramCommandLine::argumentProblem(StdioPipe::diagnosticPrefix, command.argument));
    case ProgramCommandLine::Command::Case::run:
        break;
    }
    const auto variable = platform::UserFolders::processVariable;
    const std::string home = platform::UserFolders::home().value_or("");
    if (const auto socket = variable(BridgeProtocol::socketVariable)) {
        if (auto problem = ProgramCommandLine::socketProblem(*socket, home)) {
            return refuse(*problem);
        }
    }
    const std::string socketPath = BridgeProtocol::resolvedSocketPath(variable, home);
    if (!platform::SocketPathLimit::fits(socketPath)) {
        // No socket can have this path: dialling or launching the application would change nothing.
        return refuse(platform::SocketPathLimit::problem(socketPath));
    }
    const AppLaunch launch = AppLaunch::plan(SystemPipeEnvironment::appBesideThisProgram(), variable, home);
    StdioPipeConfiguration configuration = StdioPipeConfiguration::standard(socketPath, launch);
    if (const auto wait = variable(ProgramCommandLine::bridgeWaitVariable)) {
        const ProgramCommandLine::BridgeWait seconds = ProgramCommandLine::bridgeWait(*wait);
        if (!seconds.seconds) {
            return refuse(seconds.problem);
        }
        configuration.connectBudget = *seconds.seconds;
        configuration.answerBound = *seconds.seconds;
    }
    auto environment =
        std::make_shared<SystemPipeEnvironment>(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, launch);
    StdioPipe bridge(configuration, environment);
    return bridge.run();
}
