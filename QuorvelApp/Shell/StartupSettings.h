#pragma once

#include "Platform/UserDefaults/FileUserDefaults.h"
#include "QuorvelCore/Support/Logger.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::StartupSettings {

/// Reads the user defaults as both run modes do before they serve: waits while the file is being written,
/// judges it (the file's own line says what is wrong, with its line and column; it is left in place), and
/// logs every known key holding a value it cannot take, with the values it may take and the one used. Gives
/// what made the file unusable, nothing when its values are in use.
std::optional<platform::FileUserDefaults::Unreadable>
read(const std::shared_ptr<platform::FileUserDefaults>& defaults, const Logger& logger);

/// Logs `message` ("starting without the user defaults"): the file, what is wrong with it, what this start
/// does without it (`consequences`, each a key and its sentence) and how to get the settings back.
void logStartWithout(const Logger& logger, std::string_view message,
                     const platform::FileUserDefaults& defaults,
                     const platform::FileUserDefaults::Unreadable& unreadable,
                     const LogMetadata& consequences);

} // namespace quorvel::StartupSettings
