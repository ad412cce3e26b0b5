#pragma once

#include "Platform/Desktop/UiTimer.h"

#include <memory>

class QObject;

namespace quorvel {

/// Delays on the Qt event loop (`QTimer::singleShot`). Work still pending when the timer is destroyed never
/// runs.
class QtUiTimer final : public platform::UiTimer {
public:
    QtUiTimer();
    ~QtUiTimer() override;

    void after(std::chrono::milliseconds delay, std::function<void()> work) override;

private:
    std::unique_ptr<QObject> context_;
};

} // namespace quorvel
