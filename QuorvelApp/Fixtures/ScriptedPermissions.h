#pragma once

#include "QuorvelCore/Permissions/PermissionStatus.h"
#include "QuorvelCore/Tools/ManagedApp.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

namespace quorvel {

/// The permissions a fake run plays, from the fixture file "permissions.json":
/// `{"<app>": {"status": "<state>", "request": "<state>"}}` with the states "granted", "denied",
/// "notDetermined" and "unknown". An app the file leaves out answers granted to both. Only the apps whose
/// permission the system holds can be scripted: Messages always takes the real hand-over, and Maps and
/// Weather need no permission.
struct ScriptedPermissions {
    static constexpr const char* fileName = "permissions.json";

    struct Entry {
        PermissionStatus status = PermissionStatus::granted;
        PermissionStatus request = PermissionStatus::granted;
        bool operator==(const Entry&) const = default;
    };

    std::map<ManagedApp::Case, Entry> entries;

    /// The entry of `app`, granted to both when the file leaves it out.
    Entry entry(ManagedApp app) const;

    /// Throws `DecodingError` for anything but an object of entries of scriptable apps, each with both
    /// states.
    static ScriptedPermissions decode(const nlohmann::json& json);
    /// The file in the fixture folder `fixtures`; no script (every app granted) when there is no such file.
    /// Throws `FixtureError::unreadable` naming the file when it cannot be read or decoded.
    static ScriptedPermissions load(const std::filesystem::path& fixtures);

    bool operator==(const ScriptedPermissions&) const = default;
};

std::string_view rawValue(PermissionStatus status);
/// Exact, case-sensitive.
std::optional<PermissionStatus> permissionStatusFromRawValue(std::string_view raw);

} // namespace quorvel
