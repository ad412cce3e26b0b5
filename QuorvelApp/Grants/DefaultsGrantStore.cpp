/*
 * Reads and writes each app's switch straight through the shared defaults object, under one key
 * function used by both sides; the class keeps no copy of the choices.
 */
#include "QuorvelApp/Grants/DefaultsGrantStore.h"

#include "Platform/UserDefaults/UserDefaults.h"

namespace quorvel {

DefaultsGrantStore::DefaultsGrantStore(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

std::string DefaultsGrantStore::key(ManagedApp app) {
    return "grant." + std::string(app.rawValue());
}

bool DefaultsGrantStore::isEnabled(ManagedApp app) const {
    return defaults_->boolForKey(key(app));
}

void DefaultsGrantStore::setEnabled(bool enabled, ManagedApp app) {
    defaults_->setBool(key(app), enabled);
}

} // namespace quorvel
