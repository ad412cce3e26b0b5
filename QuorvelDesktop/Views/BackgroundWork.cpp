// Where the windowed application's blocking work runs, off the interface's thread.
#include "QuorvelDesktop/Views/BackgroundWork.h"

#include "QuorvelCore/Support/ThreadName.h"

#include <mutex>

namespace quorvel {

namespace {

/// Held while work is handed to the pool and taken by the work before it reads anything it carries. Qt's
/// pool orders the hand-over by a lock the thread sanitizer cannot see; this one it can, so what the work
/// reads is checked, not reported. Not a member: the work takes it before touching its own captures.
std::mutex handOver;

} // namespace

PoolBackgroundWork::PoolBackgroundWork(int threads) {
    pool_.setMaxThreadCount(threads);
    pool_.setObjectName(QStringLiteral("quorvel.ui-work"));
}

PoolBackgroundWork::~PoolBackgroundWork() {
    stop();
}

void PoolBackgroundWork::start(std::function<void()> work) {
    const std::lock_guard handingOver(handOver);
    pool_.start([work = std::move(work)] {
        { const std::lock_guard handedOver(handOver); }
        setCurrentThreadName("quorvel.ui-work");
        work();
    });
}

void PoolBackgroundWork::stop() {
    pool_.clear();
    pool_.waitForDone();
}

} // namespace quorvel
