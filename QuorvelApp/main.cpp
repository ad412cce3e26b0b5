// Entry of the Quorvel application.
#include "QuorvelApp/Assistants/AssistantsCLI.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelApp/Shell/HeadlessMode.h"
#include "QuorvelDesktop/Shell/DesktopApp.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const auto request = quorvel::AssistantsCLI::request(arguments)) {
        return quorvel::AssistantsCLI::run(
            *request,
            [] {
                return quorvel::AppEnvironment::makeAssistantLauncher(
                    quorvel::AppEnvironment::processEnvironment());
            },
            std::cout, std::cerr);
    }
    const char* headless = std::getenv("QUORVEL_HEADLESS");
    if (headless != nullptr && std::strcmp(headless, "1") == 0) {
        return quorvel::HeadlessMode::run();
    }
    if (!quorvel::DesktopApp::hasDisplay()) {
        std::fputs(
            "Quorvel: no display (DISPLAY or WAYLAND_DISPLAY); set QUORVEL_HEADLESS=1 to serve without an "
            "interface\n",
            stderr);
        return 2;
    }
    return quorvel::DesktopApp::run(argc, argv);
}
