#include "QuorvelApp/Updates/DefaultsConsentStore.h"

#include "Platform/UserDefaults/UserDefaults.h"

namespace quorvel {

bool DefaultsConsentStore::flag(std::string_view key, bool fallback) const {
    if (!defaults_->objectForKey(key)) {
        return fallback;
    }
    return defaults_->boolForKey(key);
}

void DefaultsConsentStore::setFlag(std::string_view key, bool value) {
    defaults_->setBool(key, value);
}

} // namespace quorvel
