#pragma once

#include "QuorvelCore/Grants/GrantStore.h"

#include <memory>
#include <string>

namespace quorvel {

namespace platform {
class UserDefaults;
}

/// The user's choice per app, kept in user defaults under "grant." followed by the app's identifier. An app
/// with nothing stored is switched off.
class DefaultsGrantStore final : public GrantStore {
public:
    explicit DefaultsGrantStore(std::shared_ptr<platform::UserDefaults> defaults);

    /// "grant." + the app's identifier.
    static std::string key(ManagedApp app);

    /// Never throws.
    bool isEnabled(ManagedApp app) const override;
    /// Switches the app on or off.
    void setEnabled(bool enabled, ManagedApp app);

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

} // namespace quorvel
