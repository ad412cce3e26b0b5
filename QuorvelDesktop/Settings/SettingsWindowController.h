#pragma once

#include "QuorvelCore/StatusPanel/StatusPanel.h"
#include "QuorvelDesktop/Settings/SettingsModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

class DefaultsConsentStore;
class GeneralPaneModel;

namespace platform {
class AppActivation;
class BecameActive;
class DesktopWindow;
} // namespace platform

/// The settings window "Quorvel" and its model. Made once, on the first request after onboarding, and kept
/// until quit: closing the window hides it, and the next `show` brings back the same window on the pane
/// last shown. The application runs with the regular policy while it is shown and goes back to accessory
/// when it closes. Every `show` and every return to the application re-reads the pane models. Main thread
/// only.
///
/// The panes reach it as their `window`: `show(pane)` switches to another pane.
class SettingsWindowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the settings window")
    Q_PROPERTY(quorvel::SettingsModel* model READ modelObject CONSTANT)

public:
    /// What the window is built over. Each function may be empty.
    struct Parts {
        SettingsModel::Panes panes;
        SettingsModel::Counting counting;
        std::shared_ptr<DefaultsConsentStore> consent;
        std::string version;
        /// The application's check-for-updates action, kept by the General pane's model.
        std::function<void()> checkForUpdates;
        /// Called in this order by every `show`, then the General model's refresh.
        std::function<void()> refreshApps;
        std::function<void()> refreshAssistants;
        std::function<void()> refreshConnections;
        /// The application became active again: the apps model re-reads its permission states.
        std::function<void()> appBecameActive;
    };
    /// Makes the window over the controller (hidden). The real one loads "SettingsWindow.qml".
    using MakeWindow = std::function<std::unique_ptr<platform::DesktopWindow>(SettingsWindowController&)>;

    static constexpr int width = 1040;
    static constexpr int height = 680;
    static constexpr int minimumWidth = 940;
    static constexpr int minimumHeight = 620;

    SettingsWindowController(Parts parts, const MakeWindow& makeWindow, platform::AppActivation& activation,
                             platform::BecameActive* becameActive, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    /// Shows the window, on `pane` when given, else on the pane last shown; then refreshes every pane model.
    void show(std::optional<StatusPanel::Pane> pane);
    /// `show` from a pane: an empty or unknown name keeps the pane shown.
    Q_INVOKABLE void show(const QString& pane);

    /// Called after the window closed; none at first.
    void setOnClose(std::function<void()> closed) { onClose_ = std::move(closed); }
    /// Called after every write of the automatic-updates switch.
    void setOnUpdateConsentChanged(std::function<void()> changed);

    /// The apps model's actions for a permission pass played in the window: float above other
    /// applications and take the keyboard, then back to the normal level. Both hold the controller weakly:
    /// once it is gone, `yieldFront` does nothing.
    std::function<void()> refrontAction();
    std::function<void()> yieldFrontAction();

    SettingsModel& model() const { return *model_; }
    GeneralPaneModel& general() const { return *general_; }
    platform::DesktopWindow& window() const { return *window_; }
    SettingsModel* modelObject() const { return model_.get(); }

private:
    void windowClosed();
    void refront();
    void yieldFront();

    Parts parts_;
    platform::AppActivation& activation_;
    std::unique_ptr<GeneralPaneModel> general_;
    std::unique_ptr<SettingsModel> model_;
    std::unique_ptr<platform::DesktopWindow> window_;
    std::function<void()> onClose_;
    /// The context of the callbacks handed out; gone first when the controller goes.
    std::unique_ptr<QObject> context_;
};

} // namespace quorvel
