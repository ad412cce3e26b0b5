#pragma once

#include <functional>
#include <pthread.h>
#include <thread>

namespace quorvel::platform {

/// Turns SIGINT and SIGTERM into a call on a thread of its own. Construct it before any other thread starts:
/// it blocks the two signals in the calling thread, and so in every thread started from it afterwards.
/// The watch thread is joined on destruction; `onSignal` is not called after that began.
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
