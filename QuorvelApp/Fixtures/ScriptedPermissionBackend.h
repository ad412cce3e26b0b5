#pragma once

#include "QuorvelApp/Fixtures/ScriptedPermissions.h"
#include "QuorvelApp/Permissions/PermissionBackend.h"

#include <memory>
#include <mutex>

namespace quorvel {

/// The permissions of a fake run, played from a script in the system's codes, so that the requesters map
/// them as they map the system's. Each app starts in its scripted state; a request answers the scripted
/// request state, which is the app's state from then on. EventKit and Contacts requests can only be granted
/// or refused, so a scripted notDetermined or unknown request reads as refused there; Location and Automation
/// carry all four states. Launching an automation target does nothing.
class ScriptedPermissionBackend final : public PermissionBackend {
public:
    explicit ScriptedPermissionBackend(ScriptedPermissions script);

    std::int64_t eventKitAuthorizationStatus(platform::EventKitEntityType type) override;
    platform::EventKitAccessAnswer requestEventKitFullAccess(platform::EventKitEntityType type) override;
    std::int64_t contactsAuthorizationStatus() override;
    bool requestContactsAccess() override;
    std::int64_t locationAuthorizationStatus() override;
    std::int64_t requestLocationAuthorization() override;
    std::optional<std::int32_t> automationPermission(const std::string& bundleID, bool askUser) override;
    void launchTargetHidden(const std::string&) override {}

private:
    PermissionStatus current(ManagedApp app);
    PermissionStatus requested(ManagedApp app);

    std::mutex mutex_;
    ScriptedPermissions script_;
};

} // namespace quorvel
