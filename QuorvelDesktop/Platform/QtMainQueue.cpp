/*
 * Work is always queued here, even when posted from the queue's own thread, so post returns before
 * it runs there.
 */
#include "QuorvelDesktop/Platform/QtMainQueue.h"

#include "QuorvelDesktop/Platform/GuiThread.h"

#include <QMetaObject>

#include <mutex>

namespace quorvel {

QtMainQueue::QtMainQueue()
    : context_(std::make_unique<GuiThread::HandOverReceiver>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(std::function<void()> work) {
    // The cast holds because the constructor makes context_ a HandOverReceiver.
    auto& receiver = static_cast<GuiThread::HandOverReceiver&>(*context_);
    const std::lock_guard handingOver(receiver.posting);
    QMetaObject::invokeMethod(
        &receiver, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

} // namespace quorvel
