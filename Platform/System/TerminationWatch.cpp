// The termination signals turned into a call on a thread of the watch's own.
#include "Platform/System/TerminationWatch.h"

#include "Platform/System/TerminationSignals.h"
#include "QuorvelCore/Support/ThreadName.h"

#include <atomic>
#include <csignal>

namespace quorvel::platform {
namespace {

/// Sent to the watch thread by the destructor; an ordinary signal would be handled as a request to stop.
const int wakeSignal = SIGUSR2;

} // namespace

TerminationWatch::TerminationWatch(std::function<void()> onSignal)
    : onSignal_(std::move(onSignal)) {
    signals_ = TerminationSignals::set();
    sigaddset(&signals_, wakeSignal);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    thread_ = std::thread([this] {
        setCurrentThreadName("quorvel.signals");
        int received = 0;
        while (sigwait(&signals_, &received) == 0) {
            if (received == wakeSignal) {
                return;
            }
            onSignal_();
            return;
        }
    });
    handle_ = thread_.native_handle();
}

TerminationWatch::~TerminationWatch() {
    // Wakes the watch when no termination came; harmless when the thread has returned already, as it is
    // still joinable (its id stays valid until joined).
    pthread_kill(handle_, wakeSignal);
    thread_.join();
}

} // namespace quorvel::platform
