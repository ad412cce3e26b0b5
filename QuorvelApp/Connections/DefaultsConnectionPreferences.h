#pragma once

#include "QuorvelCore/Connections/EndpointAuth.h"

#include <memory>

namespace quorvel {

namespace platform {
class UserDefaults;
}

/// The four preferences of the HTTP endpoint, read from and written to user defaults at every call; nothing
/// is cached, so every instance agrees with every other.
class DefaultsConnectionPreferences {
public:
    static constexpr const char* authKey = "connections.auth";
    static constexpr const char* requireKeyKey = "connections.requireKey";
    static constexpr const char* askBeforeKey = "connections.askBefore";
    static constexpr const char* localAddressKey = "connections.localAddress";

    explicit DefaultsConnectionPreferences(std::shared_ptr<platform::UserDefaults> defaults);

    /// "connections.auth" when it holds a mode's raw value; else token or open by "connections.requireKey".
    EndpointAuth auth() const;
    /// "connections.requireKey", true when absent.
    bool requiresCredential() const;
    /// "connections.askBefore", false when absent.
    bool askBeforeConnect() const;
    /// "connections.localAddress", `hasConnections` when absent.
    bool localAddressEnabled(bool hasConnections) const;
    /// Writes the mode and the matching "connections.requireKey".
    void setAuth(EndpointAuth auth);

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

} // namespace quorvel
