#pragma once

#include "Platform/Desktop/PanelHost.h"

#include <QPointer>

#include <memory>

class QObject;
class QQmlEngine;
class QQuickWindow;

namespace quorvel {

/// The status panel in a frameless popup window "Quorvel panel" (352 wide, as tall as its content), placed
/// under the status item; its view reads the panel's model, `model`, as "panelModel". While shown it holds
/// the pointer: a press outside it, Escape, or losing the keyboard to another window closes it.
class QuickPanelHost final : public platform::PanelHost {
public:
    /// Throws `std::runtime_error` when the panel's QML does not load.
    QuickPanelHost(QQmlEngine& engine, QObject& model);
    ~QuickPanelHost() override;
    QuickPanelHost(const QuickPanelHost&) = delete;
    QuickPanelHost& operator=(const QuickPanelHost&) = delete;

    void show(std::optional<platform::ScreenRect> anchor) override;
    void close() override;
    bool isShown() const override;
    void setClosedHandler(std::function<void()> closed) override;

    QQuickWindow* window() const;

private:
    QPointer<QQuickWindow> window_;
    std::unique_ptr<QObject> outsideClicks_;
    std::shared_ptr<std::function<void()>> closed_;
};

} // namespace quorvel
