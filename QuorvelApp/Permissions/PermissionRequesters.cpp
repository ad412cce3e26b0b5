// The permission requesters of each app, mapping the system's codes onto permission states.
#include "QuorvelApp/Permissions/PermissionRequesters.h"

#include "QuorvelApp/Permissions/MessagesDatabasePermissionRequester.h"

namespace quorvel {
namespace {

/// Not determined, restricted, denied, then the two codes that mean access; anything else unknown.
PermissionStatus fromAccessCode(std::int64_t code, bool fourIsGranted) {
    // Code 4 is the one on which the callers differ. For calendars and reminders it means write
    // only, which is too little, so they pass false and get denied; for contacts (limited) and
    // location (when in use) they pass true and get granted.
    switch (code) {
    case 0:
        return PermissionStatus::notDetermined;
    case 1:
    case 2:
        return PermissionStatus::denied;
    case 3:
        return PermissionStatus::granted;
    case 4:
        return fourIsGranted ? PermissionStatus::granted : PermissionStatus::denied;
    // A code this table does not know is taken neither as consent nor as refusal.
    default:
        return PermissionStatus::unknown;
    }
}

PermissionStatus fromAutomationCode(std::optional<std::int32_t> code) {
    // Without an address for the target no check took place, so nothing is known about consent.
    if (!code) {
        return PermissionStatus::unknown;
    }
    switch (*code) {
    case 0:
        return PermissionStatus::granted;
    case -1744:
        return PermissionStatus::notDetermined;
    case -1743:
        return PermissionStatus::denied;
    // -600 ends here too: while the target is not running, the check cannot tell whether consent
    // was given.
    default:
        return PermissionStatus::unknown;
    }
}

} // namespace

std::string PermissionGuidance::refused(ManagedApp app) {
    return "Quorvel was refused access to " + std::string(app.displayName()) +
           ". Ask again, or skip it for now.";
}

EventKitPermissionRequester::EventKitPermissionRequester(std::shared_ptr<PermissionBackend> backend,
                                                         platform::EventKitEntityType entity)
    : backend_(std::move(backend))
    , entity_(entity) {}

std::string EventKitPermissionRequester::deniedGuidance(ManagedApp app) const {
    return PermissionGuidance::refused(app);
}

PermissionStatus EventKitPermissionRequester::status() {
    return fromAccessCode(backend_->eventKitAuthorizationStatus(entity_), false);
}

PermissionStatus EventKitPermissionRequester::request() {
    const platform::EventKitAccessAnswer answer = backend_->requestEventKitFullAccess(entity_);
    // Both conditions must hold, so an answer marked granted that also carries an error is denied.
    // Unlike status(), this never yields notDetermined or unknown.
    return answer.granted && !answer.error ? PermissionStatus::granted : PermissionStatus::denied;
}

ContactsPermissionRequester::ContactsPermissionRequester(std::shared_ptr<PermissionBackend> backend)
    : backend_(std::move(backend)) {}

std::string ContactsPermissionRequester::deniedGuidance(ManagedApp app) const {
    return PermissionGuidance::refused(app);
}

PermissionStatus ContactsPermissionRequester::status() {
    return fromAccessCode(backend_->contactsAuthorizationStatus(), true);
}

PermissionStatus ContactsPermissionRequester::request() {
    return backend_->requestContactsAccess() ? PermissionStatus::granted : PermissionStatus::denied;
}

LocationPermissionRequester::LocationPermissionRequester(std::shared_ptr<PermissionBackend> backend)
    : backend_(std::move(backend)) {}

std::string LocationPermissionRequester::deniedGuidance(ManagedApp app) const {
    return PermissionGuidance::refused(app);
}

PermissionStatus LocationPermissionRequester::status() {
    return fromAccessCode(backend_->locationAuthorizationStatus(), true);
}

PermissionStatus LocationPermissionRequester::request() {
    // The backend answers with a code rather than yes or no, so it goes through the same table as
    // status(): a prompt left undecided, code 0, stays notDetermined instead of becoming denied.
    return fromAccessCode(backend_->requestLocationAuthorization(), true);
}

AutomationPermissionRequester::AutomationPermissionRequester(std::shared_ptr<PermissionBackend> backend,
                                                             std::string targetBundleID, std::string appName)
    : backend_(std::move(backend))
    , targetBundleID_(std::move(targetBundleID))
    , appName_(std::move(appName)) {}

std::string AutomationPermissionRequester::deniedGuidance(ManagedApp app) const {
    return PermissionGuidance::refused(app);
}

PermissionStatus AutomationPermissionRequester::status() {
    // Passing false keeps the system from prompting. A target that is not running gives -600 and
    // so unknown, even if the user allowed it earlier; callers should not read that as a refusal.
    return fromAutomationCode(backend_->automationPermission(targetBundleID_, false));
}

PermissionStatus AutomationPermissionRequester::request() {
    // The launch must come first, because the check answers -600 for a target that is not running,
    // and the request would end as unknown. Launch failures are not reported, so a target that
    // could not be started shows up only through the code of the check.
    backend_->launchTargetHidden(targetBundleID_);
    return fromAutomationCode(backend_->automationPermission(targetBundleID_, true));
}

// Needed because the base class leaves it pure virtual, although this requester never answers
// denied.
std::string NoPromptPermissionRequester::deniedGuidance(ManagedApp app) const {
    return PermissionGuidance::refused(app);
}

// Each call builds a new requester, so state kept inside one, such as the refused file name of the
// Messages requester, does not carry over to the next. The backend and the bookmark come from the
// context and are shared.
std::unique_ptr<PermissionRequester>
PermissionRequesters::requester(ManagedApp app, const PermissionRequesterContext& context) {
    using platform::EventKitEntityType;
    // Leaving the switch leads to the requester that answers granted at once, so only apps without
    // a permission may break out of it. A new app that has to ask needs a case of its own that
    // returns.
    switch (app.value()) {
    case ManagedApp::calendar:
        return std::make_unique<EventKitPermissionRequester>(context.backend, EventKitEntityType::event);
    case ManagedApp::reminders:
        return std::make_unique<EventKitPermissionRequester>(context.backend, EventKitEntityType::reminder);
    case ManagedApp::contacts:
        return std::make_unique<ContactsPermissionRequester>(context.backend);
    case ManagedApp::mail:
        return std::make_unique<AutomationPermissionRequester>(context.backend, "com.apple.mail", "Mail");
    case ManagedApp::notes:
        return std::make_unique<AutomationPermissionRequester>(context.backend, "com.apple.Notes", "Notes");
    case ManagedApp::shortcuts:
        return std::make_unique<AutomationPermissionRequester>(context.backend, "com.apple.shortcuts",
                                                               "Shortcuts");
    case ManagedApp::messages:
        // The last argument turns the explanation alert on before the file dialog. A context
        // without a hand-over still gives a requester whose status() works, while its request() is
        // denied.
        return std::make_unique<MessagesDatabasePermissionRequester>(
            context.messagesBookmark, context.messagesHandOver, context.home, true);
    case ManagedApp::location:
        return std::make_unique<LocationPermissionRequester>(context.backend);
    case ManagedApp::maps:
    case ManagedApp::weather:
        break;
    }
    return std::make_unique<NoPromptPermissionRequester>();
}

} // namespace quorvel
