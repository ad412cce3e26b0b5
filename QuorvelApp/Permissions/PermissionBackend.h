#pragma once

#include "Platform/EventKit/EventStore.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

/// The system calls behind the permission requesters, in the system's own codes; the requesters map the
/// codes onto `PermissionStatus`. Every call blocks until it has its answer; implementations are safe to call
/// from several threads at once.
class PermissionBackend {
public:
    virtual ~PermissionBackend() = default;

    /// The event store's authorization code for `type`: 0 not determined, 1 restricted, 2 denied, 3 full
    /// access, 4 write only; other codes may come.
    virtual std::int64_t eventKitAuthorizationStatus(platform::EventKitEntityType type) = 0;
    /// Asks for full access to `type` and waits for the answer.
    virtual platform::EventKitAccessAnswer requestEventKitFullAccess(platform::EventKitEntityType type) = 0;

    /// The contact store's authorization code: 0 not determined, 1 restricted, 2 denied, 3 authorized, 4
    /// limited; other codes may come.
    virtual std::int64_t contactsAuthorizationStatus() = 0;
    /// Asks for access to contacts and waits: whether it was granted.
    virtual bool requestContactsAccess() = 0;

    /// The location manager's authorization code: 0 not determined, 1 restricted, 2 denied, 3 always, 4 when
    /// in use; other codes may come.
    virtual std::int64_t locationAuthorizationStatus() = 0;
    /// Asks for when-in-use authorization when undecided and answers the code after the user's decision.
    virtual std::int64_t requestLocationAuthorization() = 0;

    /// The result code of the Apple-events permission check for the application `bundleID` (0 allowed, -1744
    /// would need consent, -1743 not permitted, -600 not running); `askUser` lets the system ask. None when
    /// the target's address cannot be made.
    virtual std::optional<std::int32_t> automationPermission(const std::string& bundleID, bool askUser) = 0;
    /// Starts the application `bundleID` hidden and inactive when it is installed and not running, and waits
    /// for it; failures are ignored.
    virtual void launchTargetHidden(const std::string& bundleID) = 0;
};

} // namespace quorvel
