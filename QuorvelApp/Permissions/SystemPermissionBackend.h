#pragma once

#include "Platform/Contacts/ContactStore.h"
#include "Platform/EventKit/EventStore.h"
#include "QuorvelApp/Permissions/PermissionBackend.h"

#include <memory>

namespace quorvel {

class CoreLocationBroker;

/// The permissions of a real run, through the system's stand-ins: the event store, the contact store and the
/// location broker (on Linux all restricted, so denied). Apple events do not exist here: every automation
/// target answers "not permitted" (-1743), so Mail, Notes and Shortcuts read denied rather than unknown, and
/// launching a target does nothing.
class SystemPermissionBackend final : public PermissionBackend {
public:
    /// `locationBroker` serves the location calls, which must not be made on the main queue.
    SystemPermissionBackend(std::shared_ptr<platform::EventStore> eventStore,
                            std::shared_ptr<platform::ContactStore> contactStore,
                            std::shared_ptr<CoreLocationBroker> locationBroker);

    static constexpr std::int32_t automationNotPermitted = -1743;

    std::int64_t eventKitAuthorizationStatus(platform::EventKitEntityType type) override;
    platform::EventKitAccessAnswer requestEventKitFullAccess(platform::EventKitEntityType type) override;
    std::int64_t contactsAuthorizationStatus() override;
    bool requestContactsAccess() override;
    std::int64_t locationAuthorizationStatus() override;
    std::int64_t requestLocationAuthorization() override;
    std::optional<std::int32_t> automationPermission(const std::string& bundleID, bool askUser) override;
    void launchTargetHidden(const std::string& bundleID) override;

private:
    std::shared_ptr<platform::EventStore> eventStore_;
    std::shared_ptr<platform::ContactStore> contactStore_;
    std::shared_ptr<CoreLocationBroker> locationBroker_;
};

} // namespace quorvel
