#include "QuorvelApp/Telemetry/DefaultsInstallIdentity.h"

#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelCore/Access/SecureRandom.h"

namespace quorvel {

DefaultsInstallIdentity::DefaultsInstallIdentity(std::shared_ptr<platform::UserDefaults> defaults,
                                                 MakeID makeID)
    : defaults_(std::move(defaults))
    , makeID_(makeID ? std::move(makeID) : MakeID(randomUUIDText)) {}

std::string DefaultsInstallIdentity::id() {
    std::lock_guard guard(lock_);
    if (auto stored = defaults_->stringForKey(key); stored && !stored->empty()) {
        return std::move(*stored);
    }
    std::string made = makeID_();
    defaults_->setString(key, made);
    return made;
}

} // namespace quorvel
