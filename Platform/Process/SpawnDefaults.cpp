#include "Platform/Process/SpawnDefaults.h"

#include <initializer_list>

namespace quorvel::platform {

sigset_t childDefaultedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP,
                       SIGTTIN, SIGTTOU}) {
        sigaddset(&set, signal);
    }
    return set;
}

} // namespace quorvel::platform
