#pragma once

#include "Platform/Desktop/StatusItem.h"

#include <QPointer>

#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace quorvel {

class QmlActions;

/// The status item where the desktop has no tray: the small window "Quorvel status" at the screen's
/// top-right with the mark, the name and the status pill. A click opens the panel; closing it quits.
class WindowStatusItem final : public platform::StatusItem {
public:
    /// Throws `std::runtime_error` when the window's QML does not load.
    explicit WindowStatusItem(QQmlEngine& engine);
    ~WindowStatusItem() override;

    Kind kind() const override { return Kind::window; }
    void setActions(Actions actions) override;
    void show() override;
    void setImage(Image image) override;
    void setToolTip(std::string text) override;
    void setStatus(std::string title, bool live) override;
    std::optional<platform::ScreenRect> geometry() const override;

    QQuickWindow* window() const;

private:
    std::shared_ptr<Actions> actions_;
    std::unique_ptr<QmlActions> bridge_;
    QPointer<QQuickWindow> window_;
};

} // namespace quorvel
