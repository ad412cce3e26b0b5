#include "QuorvelCore/Settings/AppDetail.h"

#include "QuorvelCore/Tools/ToolCatalog.h"

#include <array>

namespace quorvel {
namespace {

AppDetail::PermissionRow permissionRow(ManagedApp app, bool isOn, const Permission& permission,
                                       std::optional<PermissionStatus> status) {
    switch (status.value_or(PermissionStatus::unknown)) {
    case PermissionStatus::granted:
        return {permission, AppDetail::GrantBadge::granted, std::nullopt, std::nullopt};
    case PermissionStatus::notDetermined:
        return {permission, AppDetail::GrantBadge::required,
                isOn ? "Quorvel has not asked for it yet. Switch " + std::string(app.displayName()) +
                           " off and on again to ask."
                     : "Quorvel has not asked for it yet. Switching " + std::string(app.displayName()) +
                           " on asks.",
                std::nullopt};
    case PermissionStatus::denied:
        return {permission, AppDetail::GrantBadge::denied, permission.recovery(), permission.settingsURL()};
    case PermissionStatus::unknown:
        break;
    }
    return {permission, AppDetail::GrantBadge::notChecked, permission.notCheckedReason(), std::nullopt};
}

/// The length of the line break at `text[i]`, 0 when there is none: LF, VT, FF, CR, CR LF, NEL, LS, PS.
std::size_t lineBreakLength(std::string_view text, std::size_t i) {
    const char c = text[i];
    if (c == '\r') {
        return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    }
    if (c == '\n' || c == '\v' || c == '\f') {
        return 1;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\xC2\x85")) {
        return 2;
    }
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
        return 3;
    }
    return 0;
}

} // namespace

std::string AppDetail::ToolRow::oneLine(std::string_view description) {
    std::string joined;
    std::size_t pieceStart = 0;
    const auto takePiece = [&](std::size_t end) {
        if (end > pieceStart) {
            if (!joined.empty()) {
                joined += ' ';
            }
            joined += description.substr(pieceStart, end - pieceStart);
        }
    };
    for (std::size_t i = 0; i < description.size();) {
        if (const std::size_t length = lineBreakLength(description, i)) {
            takePiece(i);
            i += length;
            pieceStart = i;
        } else {
            ++i;
        }
    }
    takePiece(description.size());

    const std::size_t first = joined.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    std::string line = joined.substr(first, joined.find_last_not_of(" \t") - first + 1);
    const std::size_t stop = line.find_first_of(".:");
    if (stop == std::string::npos) {
        return line;
    }
    line.resize(stop + 1);
    if (line.back() == ':') {
        line.back() = '.';
    }
    return line;
}

AppDetail AppDetail::make(ManagedApp app, bool isOn, std::optional<PermissionStatus> status,
                          std::string blurb) {
    AppDetail detail{app};
    detail.isOn = isOn;
    detail.blurb = std::move(blurb);
    for (const Permission& permission : app.permissions()) {
        detail.permissions.push_back(permissionRow(app, isOn, permission, status));
    }
    for (const ToolSpec& tool : ToolCatalog::toolsFor(app)) {
        detail.tools.push_back({tool.name, tool.title, ToolRow::oneLine(tool.description),
                                tool.readOnly ? Access::readOnly : Access::writes});
    }
    detail.toolCount = static_cast<std::int64_t>(detail.tools.size());
    if (detail.permissions.empty()) {
        detail.noPermissionsLine = std::string(app.displayName()) + " needs no permission.";
    }
    detail.refusals = app.refusals();
    return detail;
}

std::string_view AppDetail::title(Access access) {
    return access == Access::readOnly ? "Read-only" : "Writes";
}

std::string_view AppDetail::title(GrantBadge badge) {
    switch (badge) {
    case GrantBadge::granted:
        return "Granted";
    case GrantBadge::required:
        return "Required";
    case GrantBadge::denied:
        return "Denied";
    case GrantBadge::notChecked:
        return "Not checked";
    }
    return {};
}

std::vector<std::string> ManagedApp::refusals() const {
    switch (value_) {
    case calendar:
        return {"Delete an event.", "Send or answer invitations.",
                "Change anything you did not ask it to change."};
    case reminders:
        return {"Delete a reminder or a list.",
                "Change a reminder after it is created, other than marking it done.",
                "Create or rename lists."};
    case contacts:
        return {"Create a contact.", "Edit a contact. Never, not even when asked.", "Delete a contact."};
    case mail:
        return {"Send a message, a reply, or a forward.", "Delete, move, or archive mail.",
                "Mark anything read or unread."};
    case notes:
        return {"Edit an existing note.", "Delete a note or a folder.", "Move notes around."};
    case messages:
        return {"Send a message or a reply.", "Delete anything.",
                "Ask for access to your whole disk. It never does."};
    case maps:
        return {"Route public transport. Directions are for driving and walking only.",
                "Use your location. The maps actions take place names only.", "Book or buy anything."};
    case weather:
        return {"Use your location. The weather actions take place names only.",
                "Call a third-party weather service. Answers come from the system's own weather source, or "
                "not at all."};
    case location:
        return {};
    case shortcuts:
        return {"Create, edit, or delete a shortcut.", "Run a shortcut you have not already made.",
                "Leave a shortcut waiting: one that stops to ask for a click is ended after two minutes."};
    }
    return {};
}

} // namespace quorvel
