/*
 * Keeps each app's switch as one boolean in user defaults, under the key `DefaultsGrantStore`
 * builds, so `isOn` reads back what the last switch wrote.
 */
#include "QuorvelDesktop/StatusPanel/DefaultsAppsSwitching.h"

#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelCore/Support/MainQueue.h"

namespace quorvel {

DefaultsAppsSwitching::DefaultsAppsSwitching(std::shared_ptr<platform::UserDefaults> defaults,
                                             MainQueue& mainQueue)
    : defaults_(std::move(defaults))
    , mainQueue_(mainQueue) {}

void DefaultsAppsSwitching::switchOn(ManagedApp app, std::function<void(SwitchOn)> finished) {
    defaults_->setBool(DefaultsGrantStore::key(app), true);
    if (finished) {
        // The flag is already written when this is posted, so a callback that re-reads the
        // defaults finds the app on.
        mainQueue_.post([finished = std::move(finished)] { finished(SwitchOn::done); });
    }
}

void DefaultsAppsSwitching::switchOff(ManagedApp app) {
    defaults_->setBool(DefaultsGrantStore::key(app), false);
}

bool DefaultsAppsSwitching::isOn(ManagedApp app) const {
    return defaults_->boolForKey(DefaultsGrantStore::key(app));
}

} // namespace quorvel
