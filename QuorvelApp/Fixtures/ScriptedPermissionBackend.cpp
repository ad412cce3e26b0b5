// The permissions of a fake run, played from a script in the system's codes.
#include "QuorvelApp/Fixtures/ScriptedPermissionBackend.h"

namespace quorvel {
namespace {

/// A state in the codes of EventKit and Contacts (3 is access in both), and of Location (4, when in use).
std::int64_t accessCode(PermissionStatus status, std::int64_t grantedCode) {
    // Only the granted code differs between the callers, so they pass it in: granted gives 3 for
    // EventKit and Contacts but 4 for Location, while denied is 2 for all of them.
    switch (status) {
    case PermissionStatus::granted:
        return grantedCode;
    case PermissionStatus::denied:
        return 2;
    case PermissionStatus::notDetermined:
        return 0;
    case PermissionStatus::unknown:
        break;
    }
    // Unknown lands here, on a value apart from the codes above.
    return -1;
}

// Automation has its own codes, in which 0 means granted; in accessCode 0 means not determined, so
// the two must not be swapped.
std::int32_t automationCode(PermissionStatus status) {
    switch (status) {
    case PermissionStatus::granted:
        return 0;
    case PermissionStatus::denied:
        return -1743;
    case PermissionStatus::notDetermined:
        return -1744;
    case PermissionStatus::unknown:
        break;
    }
    return -600;
}

// Any entity type other than event is taken as reminders.
ManagedApp eventKitApp(platform::EventKitEntityType type) {
    return type == platform::EventKitEntityType::event ? ManagedApp::calendar : ManagedApp::reminders;
}

// The match is exact and case-sensitive: "com.apple.Notes" has a capital N, and "com.apple.notes"
// would find no app.
std::optional<ManagedApp> automationApp(const std::string& bundleID) {
    if (bundleID == "com.apple.mail") {
        return ManagedApp::mail;
    }
    if (bundleID == "com.apple.Notes") {
        return ManagedApp::notes;
    }
    if (bundleID == "com.apple.shortcuts") {
        return ManagedApp::shortcuts;
    }
    return std::nullopt;
}

} // namespace

ScriptedPermissionBackend::ScriptedPermissionBackend(ScriptedPermissions script)
    : script_(std::move(script)) {}

// Returns the state by value, so the lock is released before the caller turns it into a code.
PermissionStatus ScriptedPermissionBackend::current(ManagedApp app) {
    std::lock_guard lock(mutex_);
    return script_.entry(app).status;
}

// Reading the entry and storing it back happen under one lock, so no other call sees a half-made
// change. An app scripted as status notDetermined and request denied reads notDetermined until the
// first request, then denied.
PermissionStatus ScriptedPermissionBackend::requested(ManagedApp app) {
    std::lock_guard lock(mutex_);
    ScriptedPermissions::Entry entry = script_.entry(app);
    entry.status = entry.request;
    // Stores an entry even for an app the script left out; its defaults are granted, so its
    // answers stay the same.
    script_.entries[app.value()] = entry;
    return entry.request;
}

std::int64_t ScriptedPermissionBackend::eventKitAuthorizationStatus(platform::EventKitEntityType type) {
    return accessCode(current(eventKitApp(type)), 3);
}

platform::EventKitAccessAnswer
ScriptedPermissionBackend::requestEventKitFullAccess(platform::EventKitEntityType type) {
    // Only granted becomes true; the stored state keeps the scripted value, so a later status
    // query can still report notDetermined.
    return {requested(eventKitApp(type)) == PermissionStatus::granted, std::nullopt};
}

std::int64_t ScriptedPermissionBackend::contactsAuthorizationStatus() {
    return accessCode(current(ManagedApp::contacts), 3);
}

bool ScriptedPermissionBackend::requestContactsAccess() {
    return requested(ManagedApp::contacts) == PermissionStatus::granted;
}

std::int64_t ScriptedPermissionBackend::locationAuthorizationStatus() {
    return accessCode(current(ManagedApp::location), 4);
}

std::int64_t ScriptedPermissionBackend::requestLocationAuthorization() {
    return accessCode(requested(ManagedApp::location), 4);
}

std::optional<std::int32_t> ScriptedPermissionBackend::automationPermission(const std::string& bundleID,
                                                                            bool askUser) {
    const std::optional<ManagedApp> app = automationApp(bundleID);
    if (!app) {
        // A target outside the three known bundles is answered as granted, whether or not asking
        // is allowed, and leaves the script untouched.
        return automationCode(PermissionStatus::granted);
    }
    // Only a call that may ask the user moves the app on to its request state; otherwise the state
    // is just read.
    return automationCode(askUser ? requested(*app) : current(*app));
}

} // namespace quorvel
