#pragma once

#include "Platform/Desktop/ScreenRect.h"

#include <memory>
#include <optional>

namespace quorvel {

class StatusPanelModel;

namespace platform {
class PanelHost;
}

/// Opens and closes the status panel from the status item, and tells the model: `willOpen` before it opens,
/// `didClose` after it closed, however it closed. The model's `dismiss` closes it. Main thread only.
class StatusPanelController {
public:
    StatusPanelController(std::shared_ptr<StatusPanelModel> model, std::shared_ptr<platform::PanelHost> host);
    ~StatusPanelController();
    StatusPanelController(const StatusPanelController&) = delete;
    StatusPanelController& operator=(const StatusPanelController&) = delete;

    /// The status item was clicked: closes the panel when it is shown; otherwise refreshes the model and
    /// shows the panel under `anchor`.
    void toggle(std::optional<platform::ScreenRect> anchor);
    bool isShown() const;

private:
    std::shared_ptr<StatusPanelModel> model_;
    std::shared_ptr<platform::PanelHost> host_;
};

} // namespace quorvel
