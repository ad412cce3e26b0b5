/*
 * Ties the settings window to its models and to the application's activation policy. Construction
 * builds the General model, then the settings model over it, then the window over both. Showing
 * selects the pane, brings the window forward and refreshes the models; closing restores the
 * accessory policy and tells the owner. Callbacks handed to others are bound to `context_`, whose
 * lifetime ends before that of the window and models.
 */
#include "QuorvelDesktop/Settings/SettingsWindowController.h"

#include "QuorvelDesktop/Views/BackgroundWork.h"

#include "Platform/Desktop/AppActivation.h"
#include "Platform/Desktop/BecameActive.h"
#include "Platform/Desktop/DesktopWindow.h"
#include "QuorvelDesktop/Settings/GeneralPaneModel.h"

namespace quorvel {

SettingsWindowController::SettingsWindowController(Parts parts, const MakeWindow& makeWindow,
                                                   platform::AppActivation& activation,
                                                   platform::BecameActive* becameActive, QObject* parent)
    : QObject(parent)
    , parts_(std::move(parts))
    , activation_(activation)
    , general_(std::make_unique<GeneralPaneModel>(parts_.consent))
    , context_(std::make_unique<QObject>()) {
    general_->setCheckForUpdates(parts_.checkForUpdates);
    model_ = std::make_unique<SettingsModel>(parts_.panes, *general_, parts_.counting, parts_.version);
    // Both models exist by now, so `makeWindow` may read them from the controller. `window_` is
    // still null during the call, so `window()` must not be used there.
    window_ = makeWindow(*this);
    window_->setClosedHandler(guardedBy(context_.get(), [this] { windowClosed(); }));
    // Without a `becameActive` source, re-reading is left to `show()` and to direct calls on the
    // models.
    if (becameActive != nullptr) {
        // Coming back from another program: permissions and live assistants may have changed meanwhile.
        becameActive->subscribe(guardedBy(context_.get(), [this] {
            if (parts_.appBecameActive) {
                parts_.appBecameActive();
            }
            model_->countsChanged();
        }));
    }
}

SettingsWindowController::~SettingsWindowController() {
    // Goes before the window, so that a close reported during teardown does not run
    // `windowClosed()` on a half-destroyed controller. The members left are destroyed in reverse
    // order of declaration, which takes `model_` before the `general_` it refers to.
    context_.reset();
    // The window's views read the models: it goes first.
    window_.reset();
}

void SettingsWindowController::show(std::optional<StatusPanel::Pane> pane) {
    // Selected before the window is shown, so it appears on the requested pane directly.
    if (pane) {
        model_->setSection(*pane);
    }
    activation_.setPolicy(platform::AppActivation::Policy::regular);
    window_->show();
    activation_.activate(*window_);
    for (const auto& refresh : {parts_.refreshApps, parts_.refreshAssistants, parts_.refreshConnections}) {
        // Any of the three may be empty, and calling an empty `std::function` would throw.
        if (refresh) {
            refresh();
        }
    }
    general_->refresh();
    // Comes last, so that the sidebar counts are read after the refresh calls above.
    model_->countsChanged();
}

void SettingsWindowController::show(const QString& pane) {
    show(StatusPanel::Pane::fromRawValue(pane.toStdString()));
}

void SettingsWindowController::setOnUpdateConsentChanged(std::function<void()> changed) {
    general_->setOnUpdateConsentChanged(std::move(changed));
}

std::function<void()> SettingsWindowController::refrontAction() {
    return guardedBy(context_.get(), [this] { refront(); });
}

std::function<void()> SettingsWindowController::yieldFrontAction() {
    return guardedBy(context_.get(), [this] { yieldFront(); });
}

void SettingsWindowController::windowClosed() {
    // The policy is switched first, so `onClose_` already runs under the accessory policy.
    activation_.setPolicy(platform::AppActivation::Policy::accessory);
    if (onClose_) {
        onClose_();
    }
}

void SettingsWindowController::refront() {
    activation_.setFloating(*window_, true);
    activation_.activate(*window_);
}

void SettingsWindowController::yieldFront() {
    // Lowers the window only: the activation policy and the keyboard focus are not touched here.
    activation_.setFloating(*window_, false);
}

} // namespace quorvel
