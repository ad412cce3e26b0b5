// Where System Settings fixes an app's permission.
#pragma once

#include "QuorvelCore/Tools/ManagedApp.h"

#include <optional>
#include <string>

namespace quorvel {

/// Where System Settings fixes an app's permission.
namespace SettingsPane {

/// The settings address of the app's first permission that has one; nothing for Messages, Maps and Weather.
std::optional<std::string> url(ManagedApp app);

} // namespace SettingsPane
} // namespace quorvel
