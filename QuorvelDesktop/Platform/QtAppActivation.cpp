/*
 * Both calls act on the Qt window behind the given one, and silently do nothing when it is not a
 * QuickWindow or its window() is null.
 */
#include "QuorvelDesktop/Platform/QtAppActivation.h"

#include "QuorvelDesktop/Platform/QuickWindow.h"

#include <QQuickWindow>

namespace quorvel {

void QtAppActivation::activate(platform::DesktopWindow& window) {
    if (auto* quick = dynamic_cast<QuickWindow*>(&window); quick != nullptr && quick->window() != nullptr) {
        // Only requests: the window system may decline them.
        quick->window()->raise();
        quick->window()->requestActivate();
    }
}

void QtAppActivation::setFloating(platform::DesktopWindow& window, bool floating) {
    if (auto* quick = dynamic_cast<QuickWindow*>(&window); quick != nullptr && quick->window() != nullptr) {
        quick->window()->setFlag(Qt::WindowStaysOnTopHint, floating);
    }
}

} // namespace quorvel
