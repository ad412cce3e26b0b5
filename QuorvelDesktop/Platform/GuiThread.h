#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace quorvel::GuiThread {

/// True on the application object's thread (and when there is no application object).
inline bool isCurrent() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application == nullptr || QThread::currentThread() == application->thread();
}

/// What work handed to a thread's event loop is delivered to. A poster holds `posting` while Qt builds and
/// queues the event, and the event is taken up only after locking it: Qt orders its own queue by a lock the
/// thread sanitizer cannot see, this one it can, so what the work carries is checked, not reported.
class HandOverReceiver final : public QObject {
public:
    std::mutex posting;

    bool event(QEvent* event) override {
        { const std::lock_guard handedOver(posting); }
        return QObject::event(event);
    }
};

namespace detail {

/// The receiver on the application object's thread, made at first use.
HandOverReceiver& receiver();

} // namespace detail

/// Runs `work` on the GUI thread: at once when called there, else posted to the event loop without waiting.
inline void post(std::function<void()> work) {
    if (isCurrent()) {
        work();
        return;
    }
    HandOverReceiver& receiver = detail::receiver();
    const std::lock_guard handingOver(receiver.posting);
    QMetaObject::invokeMethod(&receiver, std::move(work), Qt::QueuedConnection);
}

namespace detail {

/// What a waiting caller and the GUI thread share. The caller waits on a standard mutex rather than on
/// Qt::BlockingQueuedConnection, whose semaphore the thread sanitizer cannot see, so the hand-over of the
/// result is one it checks.
template <typename Result> struct Handover {
    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
    std::optional<Result> result;
};
template <> struct Handover<void> {
    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
};

/// Ends the wait when the posted call goes, whether it ran or was dropped with the event loop.
template <typename Result> struct EndsWait {
    std::shared_ptr<Handover<Result>> handover;
    explicit EndsWait(std::shared_ptr<Handover<Result>> shared)
        : handover(std::move(shared)) {}
    EndsWait(EndsWait&&) noexcept = default;
    EndsWait(const EndsWait&) = delete;
    EndsWait& operator=(const EndsWait&) = delete;
    EndsWait& operator=(EndsWait&&) = delete;
    ~EndsWait() {
        if (handover) {
            {
                const std::lock_guard lock(handover->mutex);
                handover->over = true;
            }
            handover->ended.notify_all();
        }
    }
};

} // namespace detail

/// Runs `work` on the GUI thread and gives its result: at once when called there, else waiting for the
/// event loop to run it. Never call it from work the GUI thread is waiting for.
template <typename Work> std::invoke_result_t<Work&> call(Work work) {
    using Result = std::invoke_result_t<Work&>;
    if (isCurrent()) {
        return work();
    }
    auto handover = std::make_shared<detail::Handover<Result>>();
    {
        HandOverReceiver& receiver = detail::receiver();
        const std::lock_guard handingOver(receiver.posting);
        QMetaObject::invokeMethod(
            &receiver,
            [&work, ends = std::make_shared<detail::EndsWait<Result>>(handover)] {
                if constexpr (std::is_void_v<Result>) {
                    work();
                } else {
                    Result result = work();
                    const std::lock_guard lock(ends->handover->mutex);
                    ends->handover->result.emplace(std::move(result));
                }
            },
            Qt::QueuedConnection);
    }
    std::unique_lock lock(handover->mutex);
    handover->ended.wait(lock, [&handover] { return handover->over; });
    if constexpr (!std::is_void_v<Result>) {
        if (!handover->result) {
            // The event loop dropped the call unrun: Quorvel is quitting.
            throw std::runtime_error("Quorvel's window closed before it could answer; start Quorvel again.");
        }
        return std::move(*handover->result);
    }
}

} // namespace quorvel::GuiThread
