#pragma once

#include "QuorvelCore/Support/MainQueue.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <type_traits>
#include <utility>

namespace quorvel {

/// Where the windowed application's blocking work runs (file probes, assistants' commands, permission
/// requests, the update check): never on the GUI thread. The work posts nothing itself; `runThen` brings its
/// result back.
class BackgroundWork {
public:
    virtual ~BackgroundWork() = default;
    /// Starts `work`; returns at once. Callable from any thread.
    virtual void start(std::function<void()> work) = 0;
};

/// The one bounded pool of the windowed application: at most `threads` pieces of work at once, the rest
/// queued, each run on a pool thread named "quorvel.ui-work". Going, it drops work not yet started and waits
/// for the work running.
class PoolBackgroundWork final : public BackgroundWork {
public:
    static constexpr int defaultThreads = 4;

    explicit PoolBackgroundWork(int threads = defaultThreads);
    ~PoolBackgroundWork() override;
    PoolBackgroundWork(const PoolBackgroundWork&) = delete;
    PoolBackgroundWork& operator=(const PoolBackgroundWork&) = delete;

    void start(std::function<void()> work) override;
    /// Drops the work not yet started and waits for the rest.
    void stop();

private:
    QThreadPool pool_;
};

/// Runs `work` on `background`, then `done` with its result on the GUI thread through `mainQueue`, unless
/// `context` is gone by then. Call it on the GUI thread, where `context` lives: the worker touches neither
/// `context` nor `done`'s captures, and the guard is read only on the GUI thread.
template <typename Work, typename Done>
void runThen(BackgroundWork& background, MainQueue& mainQueue, QObject* context, Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    background.start([&mainQueue, guard = QPointer<QObject>(context), work = std::move(work),
                      done = std::move(done)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            work();
            mainQueue.post([guard, done = std::move(done)]() mutable {
                if (guard) {
                    done();
                }
            });
        } else {
            Result result = work();
            mainQueue.post([guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard) {
                    done(std::move(result));
                }
            });
        }
    });
}

/// Runs `done` on the GUI thread through `mainQueue` unless `context` is gone first; for observers told on
/// the main queue of registries that outlive `context`.
template <typename Done> auto guardedBy(QObject* context, Done done) {
    return [guard = QPointer<QObject>(context), done = std::move(done)](auto&&... arguments) mutable {
        if (guard) {
            done(std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

} // namespace quorvel
