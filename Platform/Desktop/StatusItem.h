#pragma once

#include "Platform/Desktop/ScreenRect.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

/// The application's face while no window is open: an icon in the system tray, or, where the desktop has no
/// tray, a small window of its own. Main thread only.
class StatusItem {
public:
    enum class Kind { tray, window };
    enum class Image { mark, celebration };

    /// What the user can do with the item. Each may be empty.
    struct Actions {
        /// A click on the item: opens or closes the status panel.
        std::function<void()> activated;
        /// The tray menu's "Settings".
        std::function<void()> openSettings;
        /// The tray menu's "Quit", or the status window closed.
        std::function<void()> quit;
    };

    virtual ~StatusItem() = default;

    virtual Kind kind() const = 0;
    virtual void setActions(Actions actions) = 0;
    /// Shows the item; before this it is not on the screen.
    virtual void show() = 0;
    virtual void setImage(Image image) = 0;
    virtual void setToolTip(std::string text) = 0;
    /// The status shown beside the mark where the item has room for it (the status window's pill).
    virtual void setStatus(std::string title, bool live) = 0;
    /// Where the item stands on the screen, when the desktop tells.
    virtual std::optional<ScreenRect> geometry() const = 0;

    static std::string_view kindName(Kind kind) { return kind == Kind::tray ? "tray" : "window"; }
};

} // namespace quorvel::platform
