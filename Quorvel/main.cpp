// Entry of the Quorvel application.
#include "Platform/System/TerminationSignals.h"
#include "Platform/System/UserFolders.h"
#include "QuorvelApp/Assistants/AssistantsCLI.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelApp/Shell/HeadlessMode.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Bridge/ProgramCommandLine.h"
#include "QuorvelDesktop/Shell/DesktopApp.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <span>
#include <string>
#include <vector>

namespace {

/// Writes `text` to standard error as one "Quorvel: " line.
void complain(const std::string& text) {
    std::cerr << "Quorvel: " << text << '\n';
    std::cerr.flush();
}

} // namespace

// The order of the steps matters: help, version and refused arguments answer before the
// environment is read, the environment checks hold for both the assistants command and the app,
// and the headless choice comes before the display is asked for.
int main(int argc, char** argv) {
    using namespace quorvel;
    // A termination signal waits until the run's handler takes it (the headless watch, the windowed event
    // loop's pipe), so that the run it comes to ends as Quit does.
    platform::TerminationSignals::block();
    // With SIGPIPE ignored, writing to a pipe or socket whose reader has gone fails with an error
    // the writer can handle, instead of ending the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv, argv + argc);
    const auto request = AssistantsCLI::request(arguments);
    if (!request) {
        // The program's name is dropped before parsing. With argc 0 the list is empty, and a
        // subspan from 1 would reach past its end, so it then starts at 0.
        const ProgramCommandLine::Command command =
            ProgramCommandLine::parse(std::span(arguments).subspan(arguments.empty() ? 0 : 1));
        switch (command.kind) {
        case ProgramCommandLine::Command::Case::help:
            std::cout << ProgramCommandLine::appHelp() << std::flush;
            return 0;
        case ProgramCommandLine::Command::Case::version:
            std::cout << ProgramCommandLine::versionLine("Quorvel") << std::flush;
            return 0;
        case ProgramCommandLine::Command::Case::refused:
            std::cerr << ProgramCommandLine::refusal("Quorvel", command.argument) << std::flush;
            return ProgramCommandLine::usageStatus;
        case ProgramCommandLine::Command::Case::run:
            break;
        }
    } else if (request->kind == AssistantsCLI::Request::Case::help) {
        std::cout << AssistantsCLI::helpText << std::flush;
        return 0;
    }
    // The variable's name is copied into a std::string because getenv needs a terminated one. An
    // unset variable skips the check, while one set to nothing is still checked.
    if (const char* socket = std::getenv(std::string(BridgeProtocol::socketVariable).c_str())) {
        if (auto problem =
                ProgramCommandLine::socketProblem(socket, platform::UserFolders::home().value_or(""))) {
            complain(*problem);
            return ProgramCommandLine::usageStatus;
        }
    }
    if (const char* grants = std::getenv("QUORVEL_GRANTS_FILE")) {
        if (auto problem = ProgramCommandLine::absolutePathProblem(
                "QUORVEL_GRANTS_FILE", grants, platform::UserFolders::home().value_or(""))) {
            complain(*problem);
            return ProgramCommandLine::usageStatus;
        }
    }
    if (request) {
        // The command line has no handler: the signals end it as they end any command.
        platform::TerminationSignals::unblock();
        // The launcher is handed over as a function, so the process environment is read for it
        // only if the command calls it.
        return AssistantsCLI::run(
            *request,
            [] { return AppEnvironment::makeAssistantLauncher(AppEnvironment::processEnvironment()); },
            std::cout, std::cerr);
    }
    const char* headless = std::getenv("QUORVEL_HEADLESS");
    // Only the exact value 1 chooses headless; "0", "true" or an empty value goes on to the
    // display check.
    if (headless != nullptr && std::strcmp(headless, "1") == 0) {
        return HeadlessMode::run();
    }
    if (!DesktopApp::hasDisplay()) {
        complain(
            "no display (DISPLAY or WAYLAND_DISPLAY); set QUORVEL_HEADLESS=1 to serve without an interface");
        return 2;
    }
    return DesktopApp::run(argc, argv);
}
