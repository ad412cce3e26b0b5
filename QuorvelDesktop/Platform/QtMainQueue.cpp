#include "QuorvelDesktop/Platform/QtMainQueue.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <mutex>

namespace quorvel {

namespace {

/// The object the posted work is delivered to. A poster holds `posting` while Qt builds and queues the
/// event, and the event is taken up only after locking it: Qt's own queue is ordered by a lock the thread
/// sanitizer cannot see, this one it can, so work handed over from a worker is checked, not reported.
class Receiver final : public QObject {
public:
    std::mutex posting;

    bool event(QEvent* event) override {
        { const std::lock_guard handedOver(posting); }
        return QObject::event(event);
    }
};

} // namespace

QtMainQueue::QtMainQueue()
    : context_(std::make_unique<Receiver>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(std::function<void()> work) {
    auto& receiver = static_cast<Receiver&>(*context_);
    const std::lock_guard handingOver(receiver.posting);
    QMetaObject::invokeMethod(
        &receiver, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

} // namespace quorvel
