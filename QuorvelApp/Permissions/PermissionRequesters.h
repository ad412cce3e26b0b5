// The permission requester of each app, over the system's calls.
#pragma once

#include "QuorvelApp/Permissions/MessagesDatabaseHandOver.h"
#include "QuorvelApp/Permissions/PermissionBackend.h"
#include "QuorvelApp/Permissions/PermissionRequester.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quorvel {

class MessagesDatabaseBookmark;

/// Calendars or reminders. Codes 0 → notDetermined, 1, 2 and 4 (write only) → denied, 3 → granted, any
/// other → unknown; a request is granted or denied (an error of the request too).
class EventKitPermissionRequester final : public PermissionRequester {
public:
    EventKitPermissionRequester(std::shared_ptr<PermissionBackend> backend,
                                platform::EventKitEntityType entity);
    std::string deniedGuidance(ManagedApp app) const override;
    PermissionStatus status() override;
    PermissionStatus request() override;

private:
    std::shared_ptr<PermissionBackend> backend_;
    platform::EventKitEntityType entity_;
};

/// Contacts. Codes 0 → notDetermined, 1 and 2 → denied, 3 and 4 (limited) → granted, any other → unknown; a
/// request is granted or denied.
class ContactsPermissionRequester final : public PermissionRequester {
public:
    explicit ContactsPermissionRequester(std::shared_ptr<PermissionBackend> backend);
    std::string deniedGuidance(ManagedApp app) const override;
    PermissionStatus status() override;
    PermissionStatus request() override;

private:
    std::shared_ptr<PermissionBackend> backend_;
};

/// Location Services. Codes 0 → notDetermined, 1 and 2 → denied, 3 and 4 → granted, any other → unknown,
/// for both the state and the answer to a request.
class LocationPermissionRequester final : public PermissionRequester {
public:
    explicit LocationPermissionRequester(std::shared_ptr<PermissionBackend> backend);
    std::string deniedGuidance(ManagedApp app) const override;
    PermissionStatus status() override;
    PermissionStatus request() override;

private:
    std::shared_ptr<PermissionBackend> backend_;
};

/// The right to send Apple events to one application. Codes 0 → granted, -1744 → notDetermined, -1743 →
/// denied, -600 (not running), any other code or no address → unknown. `status()` never asks and never
/// launches; `request()` launches the target hidden first, then lets the system ask.
class AutomationPermissionRequester final : public PermissionRequester {
public:
    AutomationPermissionRequester(std::shared_ptr<PermissionBackend> backend, std::string targetBundleID,
                                  std::string appName);
    std::string deniedGuidance(ManagedApp app) const override;
    PermissionStatus status() override;
    PermissionStatus request() override;

    const std::string& targetBundleID() const { return targetBundleID_; }
    const std::string& appName() const { return appName_; }

private:
    std::shared_ptr<PermissionBackend> backend_;
    std::string targetBundleID_;
    std::string appName_;
};

/// Apps that need no permission (Maps, Weather): always granted, at once.
class NoPromptPermissionRequester final : public PermissionRequester {
public:
    std::string deniedGuidance(ManagedApp app) const override;
    PermissionStatus status() override { return PermissionStatus::granted; }
    PermissionStatus request() override { return PermissionStatus::granted; }
};

/// What the requesters of one run share.
struct PermissionRequesterContext {
    std::shared_ptr<PermissionBackend> backend;
    std::shared_ptr<MessagesDatabaseBookmark> messagesBookmark;
    std::shared_ptr<MessagesDatabaseHandOver> messagesHandOver;
    /// The user's home folder, where the Messages dialog starts.
    std::filesystem::path home;
};

namespace PermissionRequesters {

/// A fresh requester for `app`; every app has one: EventKit for calendar and reminders, Contacts, Location,
/// Automation of com.apple.mail, com.apple.Notes or com.apple.shortcuts, the Messages database hand-over
/// (with its explanation) and no-prompt for Maps and Weather.
std::unique_ptr<PermissionRequester> requester(ManagedApp app, const PermissionRequesterContext& context);

} // namespace PermissionRequesters
} // namespace quorvel
