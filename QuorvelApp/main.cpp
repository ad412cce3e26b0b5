// Entry of the Quorvel application.
#include "QuorvelApp/Shell/HeadlessMode.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    const char* headless = std::getenv("QUORVEL_HEADLESS");
    if (headless != nullptr && std::strcmp(headless, "1") == 0) {
        return quorvel::HeadlessMode::run();
    }
    std::fprintf(stderr,
                 "Quorvel: this build has no menu-bar application; start it with QUORVEL_HEADLESS=1 to serve "
                 "the tools without an interface.\n");
    return 2;
}
