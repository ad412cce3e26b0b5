#pragma once

#include <string>
#include <string_view>

/// The words for an app that this system gives Quorvel no way to reach.
namespace quorvel::SystemReach {

/// "Quorvel cannot reach <appName> on this system.", or with `reason` after a colon before the full stop.
std::string cannotReach(std::string_view appName, std::string_view reason = {});

/// "Click the Quorvel icon in the system tray (or in the "Quorvel status" window where there is no tray),
/// choose Settings, and switch <appName> off and on again to ask once more."
std::string askAgain(std::string_view appName);

} // namespace quorvel::SystemReach
