#pragma once

#include "Platform/Desktop/Alerts.h"

#include <functional>

namespace quorvel::platform {

/// Records the alerts shown and presses the first button of each, or `informAnswer` of an informational one
/// (tests). `onShow` runs while the alert is "on the screen", as the user would act then.
class RecordingAlerts final : public Alerts {
public:
    std::size_t critical(const Alert& alert) override {
        shown_.push_back(alert);
        if (onShow) {
            onShow(alert);
        }
        return 0;
    }
    std::size_t inform(const Alert& alert) override {
        shown_.push_back(alert);
        if (onShow) {
            onShow(alert);
        }
        return informAnswer;
    }

    const std::vector<Alert>& shown() const { return shown_; }
    std::function<void(const Alert&)> onShow;
    std::size_t informAnswer = 0;

private:
    std::vector<Alert> shown_;
};

} // namespace quorvel::platform
