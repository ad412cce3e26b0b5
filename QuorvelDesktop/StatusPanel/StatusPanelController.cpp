/*
 * Joins the panel host and the model through two handlers: the host's closing reaches the model,
 * and the model's dismissal reaches the host. `toggle` asks the host for its state and keeps no
 * flag of its own.
 */
#include "QuorvelDesktop/StatusPanel/StatusPanelController.h"

#include "Platform/Desktop/PanelHost.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelModel.h"

namespace quorvel {

StatusPanelController::StatusPanelController(std::shared_ptr<StatusPanelModel> model,
                                             std::shared_ptr<platform::PanelHost> host)
    : model_(std::move(model))
    , host_(std::move(host)) {
    // Both handlers hold weak pointers; strong ones would make host and model own each other.
    host_->setClosedHandler([model = std::weak_ptr<StatusPanelModel>(model_)] {
        if (const auto alive = model.lock()) {
            alive->didClose();
        }
    });
    model_->setDismiss([host = std::weak_ptr<platform::PanelHost>(host_)] {
        if (const auto alive = host.lock(); alive && alive->isShown()) {
            alive->close();
        }
    });
}

StatusPanelController::~StatusPanelController() {
    // Model and host are shared and may outlive the controller, so both handlers are emptied.
    model_->setDismiss({});
    host_->setClosedHandler({});
}

void StatusPanelController::toggle(std::optional<platform::ScreenRect> anchor) {
    if (host_->isShown()) {
        host_->close();
        return;
    }
    model_->willOpen();
    host_->show(anchor);
}

bool StatusPanelController::isShown() const {
    return host_->isShown();
}

} // namespace quorvel
