/*
 * Reads and writes one boolean in user defaults, keeping no copy in memory, so each query asks the
 * store again.
 */
#include "QuorvelApp/OAuth/DefaultsOAuthInvitation.h"

#include "Platform/UserDefaults/UserDefaults.h"

namespace quorvel {

DefaultsOAuthInvitation::DefaultsOAuthInvitation(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

bool DefaultsOAuthInvitation::isOpen() const {
    return defaults_->boolForKey(key);
}

void DefaultsOAuthInvitation::setOpen(bool open) {
    defaults_->setBool(key, open);
}

} // namespace quorvel
