#include "QuorvelApp/Connections/DefaultsConnectionPreferences.h"

#include "Platform/UserDefaults/UserDefaults.h"

namespace quorvel {

DefaultsConnectionPreferences::DefaultsConnectionPreferences(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

EndpointAuth DefaultsConnectionPreferences::auth() const {
    if (auto text = defaults_->stringForKey(authKey)) {
        if (auto mode = endpointAuthFromRawValue(*text)) {
            return *mode;
        }
    }
    return requiresCredential() ? EndpointAuth::token : EndpointAuth::open;
}

bool DefaultsConnectionPreferences::requiresCredential() const {
    return defaults_->storedBoolForKey(requireKeyKey).value_or(true);
}

bool DefaultsConnectionPreferences::askBeforeConnect() const {
    return defaults_->storedBoolForKey(askBeforeKey).value_or(false);
}

bool DefaultsConnectionPreferences::localAddressEnabled(bool hasConnections) const {
    return defaults_->storedBoolForKey(localAddressKey).value_or(hasConnections);
}

void DefaultsConnectionPreferences::setAuth(EndpointAuth auth) {
    defaults_->setString(authKey, std::string(rawValue(auth)));
    defaults_->setBool(requireKeyKey, auth != EndpointAuth::open);
}

} // namespace quorvel
