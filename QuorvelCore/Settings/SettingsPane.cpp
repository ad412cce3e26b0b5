#include "QuorvelCore/Settings/SettingsPane.h"

#include "QuorvelCore/Permissions/Permission.h"

namespace quorvel::SettingsPane {

std::optional<std::string> url(ManagedApp app) {
    for (const Permission& permission : app.permissions()) {
        if (auto address = permission.settingsURL()) {
            return address;
        }
    }
    return std::nullopt;
}

} // namespace quorvel::SettingsPane
