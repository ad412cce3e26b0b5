#include "Platform/System/TerminationSignals.h"

#include <pthread.h>

namespace quorvel::platform::TerminationSignals {

sigset_t set() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : numbers) {
        sigaddset(&signals, number);
    }
    return signals;
}

void block() {
    const sigset_t signals = set();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void unblock() {
    const sigset_t signals = set();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

} // namespace quorvel::platform::TerminationSignals
