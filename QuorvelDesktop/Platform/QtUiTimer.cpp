#include "QuorvelDesktop/Platform/QtUiTimer.h"

#include <QObject>
#include <QTimer>

namespace quorvel {

QtUiTimer::QtUiTimer()
    : context_(std::make_unique<QObject>()) {}

QtUiTimer::~QtUiTimer() = default;

void QtUiTimer::after(std::chrono::milliseconds delay, std::function<void()> work) {
    QTimer::singleShot(delay, context_.get(), [work = std::move(work)] { work(); });
}

} // namespace quorvel
