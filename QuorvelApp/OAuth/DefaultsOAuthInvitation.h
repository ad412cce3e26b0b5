#pragma once

#include <memory>

namespace quorvel {

namespace platform {
class UserDefaults;
}

/// Whether the user has invited a new assistant to register with the authorization server, kept in user
/// defaults under "connections.invitingOther" so that it survives a restart. Absent reads as closed.
class DefaultsOAuthInvitation {
public:
    static constexpr const char* key = "connections.invitingOther";

    explicit DefaultsOAuthInvitation(std::shared_ptr<platform::UserDefaults> defaults);

    bool isOpen() const;
    void setOpen(bool open);

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

} // namespace quorvel
