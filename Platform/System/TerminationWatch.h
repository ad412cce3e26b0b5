#pragma once

#include <functional>
#include <pthread.h>
#include <thread>

namespace quorvel::platform {

/// Turns the termination signals (`TerminationSignals`: SIGINT, SIGTERM, SIGHUP, SIGQUIT) into a call on a
/// thread of its own. Construct it before any other thread starts: it blocks them in the calling thread, and
/// so in every thread started from it afterwards; one that came while they were blocked before is taken at
/// once. The watch thread is joined on destruction; `onSignal` is not called after that began.
class TerminationWatch {
public:
    explicit TerminationWatch(std::function<void()> onSignal);
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    std::thread thread_;
    pthread_t handle_{};
    std::function<void()> onSignal_;
    sigset_t signals_{};
};

} // namespace quorvel::platform
