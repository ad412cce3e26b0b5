/*
 * Models a window's visibility and reports each close to the handler, as a real window would.
 */
#pragma once

#include "Platform/Desktop/DesktopWindow.h"

namespace quorvel::platform {

/// A window that only records its state (tests).
class RecordingWindow final : public DesktopWindow {
public:
    explicit RecordingWindow(std::string title)
        : title_(std::move(title)) {}

    std::string title() const override { return title_; }
    void show() override {
        visible_ = true;
        // Counts calls, including those made while the window is already visible.
        ++shows_;
    }
    void close() override {
        // Closing a hidden window does nothing, so the handler runs once per close.
        if (!visible_) {
            return;
        }
        // Cleared first, so the handler sees the window hidden and can call `close` without
        // recursing.
        visible_ = false;
        if (closed_) {
            closed_();
        }
    }
    bool isVisible() const override { return visible_; }
    void setClosedHandler(std::function<void()> closed) override { closed_ = std::move(closed); }

    int showCount() const { return shows_; }

private:
    std::string title_;
    bool visible_ = false;
    int shows_ = 0;
    std::function<void()> closed_;
};

} // namespace quorvel::platform
