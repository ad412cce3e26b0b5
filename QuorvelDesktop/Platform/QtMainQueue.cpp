#include "QuorvelDesktop/Platform/QtMainQueue.h"

#include <QMetaObject>
#include <QObject>

namespace quorvel {

QtMainQueue::QtMainQueue()
    : context_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(std::function<void()> work) {
    QMetaObject::invokeMethod(
        context_.get(), [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

} // namespace quorvel
