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
    return defaults_->objectForKey(requireKeyKey) ? defaults_->boolForKey(requireKeyKey) : true;
}

bool DefaultsConnectionPreferences::askBeforeConnect() const {
    return defaults_->objectForKey(askBeforeKey) ? defaults_->boolForKey(askBeforeKey) : false;
}

bool DefaultsConnectionPreferences::localAddressEnabled(bool hasConnections) const {
    return defaults_->objectForKey(localAddressKey) ? defaults_->boolForKey(localAddressKey) : hasConnections;
}

void DefaultsConnectionPreferences::setAuth(EndpointAuth auth) {
    defaults_->setString(authKey, std::string(rawValue(auth)));
    defaults_->setBool(requireKeyKey, auth != EndpointAuth::open);
}

} // namespace quorvel
