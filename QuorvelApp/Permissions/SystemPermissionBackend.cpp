/*
 * Passes permission questions on to three shared objects and hands back raw status numbers, a bool
 * or the event store's own answer. The contact store answers through a callback, which the
 * contacts request turns into a wait, so the calling thread is held until the answer arrives; the
 * location calls block inside the broker. Automation uses none of the three objects and gives a
 * fixed answer.
 */
#include "QuorvelApp/Permissions/SystemPermissionBackend.h"

#include "QuorvelApp/Location/CoreLocationBroker.h"

#include <future>

namespace quorvel {

SystemPermissionBackend::SystemPermissionBackend(std::shared_ptr<platform::EventStore> eventStore,
                                                 std::shared_ptr<platform::ContactStore> contactStore,
                                                 std::shared_ptr<CoreLocationBroker> locationBroker)
    : eventStore_(std::move(eventStore))
    , contactStore_(std::move(contactStore))
    , locationBroker_(std::move(locationBroker)) {}

std::int64_t SystemPermissionBackend::eventKitAuthorizationStatus(platform::EventKitEntityType type) {
    return eventStore_->authorizationStatus(type).rawValue();
}

platform::EventKitAccessAnswer
SystemPermissionBackend::requestEventKitFullAccess(platform::EventKitEntityType type) {
    return eventStore_->requestFullAccess(type);
}

std::int64_t SystemPermissionBackend::contactsAuthorizationStatus() {
    return static_cast<std::int64_t>(contactStore_->authorizationStatus());
}

bool SystemPermissionBackend::requestContactsAccess() {
    // The store may answer on another thread, after `requestAccess` returns, or before it.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> granted = answer->get_future();
    contactStore_->requestAccess(
        [answer](bool accessGranted, const std::optional<platform::ContactStoreError>&) {
            // The captured pointer keeps the promise alive for as long as the handler exists. A
            // promise takes one value, so a second call would throw; the store's error is dropped
            // and only the flag reaches the caller.
            answer->set_value(accessGranted);
        });
    return granted.get();
}

std::int64_t SystemPermissionBackend::locationAuthorizationStatus() {
    return platform::rawValue(locationBroker_->authorizationStatusBlocking());
}

std::int64_t SystemPermissionBackend::requestLocationAuthorization() {
    return platform::rawValue(locationBroker_->requestAuthorizationBlocking());
}

std::optional<std::int32_t> SystemPermissionBackend::automationPermission(const std::string&, bool) {
    // Neither argument matters: `askUser` prompts nobody, and the optional always holds a status.
    return automationNotPermitted;
}

void SystemPermissionBackend::launchTargetHidden(const std::string&) {}

} // namespace quorvel
