#pragma once

#include <functional>
#include <string>

namespace quorvel::platform {

/// One of the application's windows (settings, onboarding), as the shell sees it. Main thread only.
class DesktopWindow {
public:
    virtual ~DesktopWindow() = default;

    virtual std::string title() const = 0;
    /// Shows the window, or brings it back when it is shown already.
    virtual void show() = 0;
    /// Closes the window as its close button would.
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
    /// Called after the window closed, whichever way: its close button, a button in it, or `close()`.
    virtual void setClosedHandler(std::function<void()> closed) = 0;
};

} // namespace quorvel::platform
