#pragma once

#include "QuorvelCore/Permissions/PermissionStatus.h"
#include "QuorvelCore/Tools/ManagedApp.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// Reads the state of one app's privacy permission and asks for it. No operation throws: every failure of the
/// system call is folded into a `PermissionStatus`.
///
/// `status()` and `request()` block until they have the answer, so callers run them off the main queue (the
/// location requester waits for the main queue; the Messages hand-over's dialogs are shown on it).
class PermissionRequester {
public:
    virtual ~PermissionRequester() = default;

    /// How the user gives the permission after it was refused.
    virtual std::string deniedGuidance(ManagedApp app) const = 0;
    /// The current state, never asking the user.
    virtual PermissionStatus status() = 0;
    /// Asks the user where the system allows it, and answers the resulting state.
    virtual PermissionStatus request() = 0;
    /// The name of a file the user chose in the last `request()` and that was refused for its name; none
    /// where nothing was chosen or the requester hands over no file.
    virtual std::optional<std::string> refusedChoice() const { return std::nullopt; }
};

namespace PermissionGuidance {

/// "Quorvel was refused access to <app>. Ask again, or skip it for now."
std::string refused(ManagedApp app);

} // namespace PermissionGuidance
} // namespace quorvel
