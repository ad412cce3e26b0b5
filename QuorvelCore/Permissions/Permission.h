#pragma once

#include <optional>
#include <string>

namespace quorvel {

/// One macOS privacy permission an app needs, with the texts and System Settings address shown for it.
struct Permission {
    enum class Kind { automation, calendars, reminders, contacts, locationServices, messagesDatabase };

    Kind kind;
    /// For `automation`: the name of the application to control ("Mail", "Notes", "Shortcuts"); empty
    /// otherwise.
    std::string target;

    static Permission automation(std::string target) { return {Kind::automation, std::move(target)}; }
    static Permission calendars() { return {Kind::calendars, {}}; }
    static Permission reminders() { return {Kind::reminders, {}}; }
    static Permission contacts() { return {Kind::contacts, {}}; }
    static Permission locationServices() { return {Kind::locationServices, {}}; }
    static Permission messagesDatabase() { return {Kind::messagesDatabase, {}}; }

    std::string displayName() const;
    /// What the user does to give the permission.
    std::string recovery() const;
    /// The System Settings address of the permission's list; none for the Messages database.
    std::optional<std::string> settingsURL() const;
    /// The line shown beside a permission whose state is unknown.
    std::string notCheckedReason() const;

    bool operator==(const Permission&) const = default;
};

} // namespace quorvel
