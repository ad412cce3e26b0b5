/*
 * Runs work on a bounded thread pool, queueing what exceeds the limit.
 */
#include "QuorvelDesktop/Assistants/BackgroundWork.h"

#include "QuorvelCore/Support/ThreadName.h"

namespace quorvel {

PoolBackgroundWork::PoolBackgroundWork(int threads) {
    pool_.setMaxThreadCount(threads);
    pool_.setObjectName(QStringLiteral("quorvel.ui-work"));
}

PoolBackgroundWork::~PoolBackgroundWork() {
    stop();
}

void PoolBackgroundWork::start(std::function<void()> work) {
    pool_.start([work = std::move(work)] {
        // Set per piece, since the pool creates and retires threads itself.
        setCurrentThreadName("quorvel.ui-work");
        work();
    });
}

void PoolBackgroundWork::stop() {
    // Drops queued work unrun, so the wait below covers only pieces already started.
    pool_.clear();
    pool_.waitForDone();
}

} // namespace quorvel
