#pragma once

#include "Platform/Desktop/Alerts.h"

namespace quorvel {

/// Alerts as `QMessageBox`es whose message and informative text are plain text. The message is also the
/// window's title; the first button is the default one (Return), the last the escape one. Shown on the GUI
/// thread whoever calls; a caller elsewhere waits for the answer.
class QtAlerts final : public platform::Alerts {
public:
    std::size_t critical(const Alert& alert) override;
    std::size_t inform(const Alert& alert) override;
};

} // namespace quorvel
