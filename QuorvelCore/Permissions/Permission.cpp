#include "QuorvelCore/Permissions/Permission.h"

namespace quorvel {
namespace {

constexpr const char* kSettingsPrefix = "x-apple.systempreferences:com.apple.preference.security?";
constexpr const char* kRecoveryPrefix =
    "Allow Quorvel under System Settings \u2192 Privacy & Security \u2192 ";

} // namespace

std::string Permission::displayName() const {
    switch (kind) {
    case Kind::automation:
        return "Automation for " + target;
    case Kind::calendars:
        return "Calendars";
    case Kind::reminders:
        return "Reminders";
    case Kind::contacts:
        return "Contacts";
    case Kind::locationServices:
        return "Location Services";
    case Kind::messagesDatabase:
        return "The Messages database (chat.db)";
    }
    return {};
}

std::string Permission::recovery() const {
    switch (kind) {
    case Kind::automation:
        return "Allow Quorvel to control " + target +
               " under System Settings \u2192 Privacy & Security \u2192 Automation.";
    case Kind::messagesDatabase:
        return "Switch Messages off and on again to choose chat.db once more.";
    case Kind::calendars:
    case Kind::reminders:
    case Kind::contacts:
    case Kind::locationServices:
        return kRecoveryPrefix + displayName() + ".";
    }
    return {};
}

std::optional<std::string> Permission::settingsURL() const {
    const char* anchor = nullptr;
    switch (kind) {
    case Kind::automation:
        anchor = "Privacy_Automation";
        break;
    case Kind::calendars:
        anchor = "Privacy_Calendars";
        break;
    case Kind::reminders:
        anchor = "Privacy_Reminders";
        break;
    case Kind::contacts:
        anchor = "Privacy_Contacts";
        break;
    case Kind::locationServices:
        anchor = "Privacy_LocationServices";
        break;
    case Kind::messagesDatabase:
        return std::nullopt;
    }
    return std::string(kSettingsPrefix) + anchor;
}

std::string Permission::notCheckedReason() const {
    if (kind == Kind::automation) {
        return "macOS only reports this while " + target + " is open.";
    }
    return "macOS did not say.";
}

} // namespace quorvel
