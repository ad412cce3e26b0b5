#pragma once

#include "Platform/Desktop/PanelHost.h"

#include <vector>

namespace quorvel::platform {

/// A panel host that records where it was shown (tests); `userClosed` plays a click outside the panel.
class RecordingPanelHost final : public PanelHost {
public:
    void show(std::optional<ScreenRect> anchor) override {
        shown_ = true;
        anchors_.push_back(anchor);
    }
    void close() override {
        if (!shown_) {
            return;
        }
        shown_ = false;
        ++closes_;
        if (closed_) {
            closed_();
        }
    }
    bool isShown() const override { return shown_; }
    void setClosedHandler(std::function<void()> closed) override { closed_ = std::move(closed); }

    void userClosed() { close(); }
    /// The anchor of every `show`, in order.
    const std::vector<std::optional<ScreenRect>>& anchors() const { return anchors_; }
    int closeCount() const { return closes_; }

private:
    bool shown_ = false;
    int closes_ = 0;
    std::vector<std::optional<ScreenRect>> anchors_;
    std::function<void()> closed_;
};

} // namespace quorvel::platform
