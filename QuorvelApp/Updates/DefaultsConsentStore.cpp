#include "QuorvelApp/Updates/DefaultsConsentStore.h"

#include "Platform/UserDefaults/UserDefaults.h"

namespace quorvel {

bool DefaultsConsentStore::flag(std::string_view key, bool fallback) const {
    return defaults_->storedBoolForKey(key).value_or(fallback);
}

void DefaultsConsentStore::setFlag(std::string_view key, bool value) {
    defaults_->setBool(key, value);
}

} // namespace quorvel
