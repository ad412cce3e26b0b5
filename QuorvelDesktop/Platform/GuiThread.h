#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorvel::GuiThread {

/// True on the application object's thread (and when there is no application object).
inline bool isCurrent() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application == nullptr || QThread::currentThread() == application->thread();
}

/// Runs `work` on the GUI thread: at once when called there, else posted to the event loop without waiting.
inline void post(std::function<void()> work) {
    if (isCurrent()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

/// Runs `work` on the GUI thread and gives its result: at once when called there, else waiting for the
/// event loop to run it. Never call it from work the GUI thread is waiting for.
template <typename Work> std::invoke_result_t<Work&> call(Work work) {
    using Result = std::invoke_result_t<Work&>;
    if (isCurrent()) {
        return work();
    }
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&work] { work(); }, Qt::BlockingQueuedConnection);
    } else {
        std::optional<Result> result;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&work, &result] { result.emplace(work()); },
            Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
}

} // namespace quorvel::GuiThread
