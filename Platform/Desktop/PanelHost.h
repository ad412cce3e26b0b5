#pragma once

#include "Platform/Desktop/ScreenRect.h"

#include <functional>
#include <optional>

namespace quorvel::platform {

/// The transient window that shows the status panel. It closes when asked, and by itself when the user clicks
/// elsewhere or presses Escape; every close, of either kind, is reported to the closed handler. Main thread
/// only.
class PanelHost {
public:
    virtual ~PanelHost() = default;

    /// Shows the panel under `anchor` (the status item), else at the screen's top-right, and gives it the
    /// keyboard.
    virtual void show(std::optional<ScreenRect> anchor) = 0;
    /// Closes the panel when it is shown.
    virtual void close() = 0;
    virtual bool isShown() const = 0;
    virtual void setClosedHandler(std::function<void()> closed) = 0;
};

} // namespace quorvel::platform
