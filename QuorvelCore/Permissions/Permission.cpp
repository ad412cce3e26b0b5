#include "QuorvelCore/Permissions/Permission.h"

namespace quorvel {
namespace {

constexpr const char* kSettingsPrefix = "x-apple.systempreferences:com.apple.preference.security?";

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
        return "Switch " + target + " off and on again to ask once more.";
    case Kind::messagesDatabase:
        return "Switch Messages off and on again to choose chat.db once more.";
    case Kind::calendars:
    case Kind::reminders:
    case Kind::contacts:
    case Kind::locationServices:
        return "Switch this app off and on again to ask once more.";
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
        // Nothing on this system answers for the application the permission would let Quorvel script.
        return "Quorvel cannot check this: no application can be scripted for " + target + " on this system.";
    }
    return "The system did not say.";
}

} // namespace quorvel
