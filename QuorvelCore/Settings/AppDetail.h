#pragma once

#include "QuorvelCore/Permissions/Permission.h"
#include "QuorvelCore/Permissions/PermissionStatus.h"
#include "QuorvelCore/Tools/ManagedApp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// One app's page: its tools, the permission it needs and where that stands, and what Quorvel will not do.
struct AppDetail {
    enum class Access { readOnly, writes };
    enum class GrantBadge { granted, required, denied, notChecked };

    struct ToolRow {
        std::string name;
        std::string title;
        /// The description's first sentence (`oneLine`).
        std::string description;
        Access access;

        /// The text up to its first "." or ":" (a final ":" written as "."), line breaks joined with spaces
        /// and spaces and tabs trimmed; the whole trimmed text when it has neither.
        static std::string oneLine(std::string_view description);

        bool operator==(const ToolRow&) const = default;
    };

    struct PermissionRow {
        Permission permission;
        GrantBadge badge;
        std::optional<std::string> note;
        std::optional<std::string> settingsURL;

        bool operator==(const PermissionRow&) const = default;
    };

    ManagedApp app;
    std::int64_t toolCount = 0;
    bool isOn = false;
    std::string blurb;
    std::vector<ToolRow> tools;
    std::vector<PermissionRow> permissions;
    /// Only for an app that needs no permission.
    std::optional<std::string> noPermissionsLine;
    std::vector<std::string> refusals;

    /// Every permission row takes `status` (none: never found). `blurb` is what an assistant gains from the
    /// app, as onboarding words it.
    static AppDetail make(ManagedApp app, bool isOn, std::optional<PermissionStatus> status,
                          std::string blurb);

    static std::string_view title(Access access);
    static std::string_view title(GrantBadge badge);

    static constexpr std::string_view toolsTitle = "Tools";
    static constexpr std::string_view permissionsTitle = "Permissions";
    static constexpr std::string_view refusalsTitle = "Quorvel will not";
    static constexpr std::string_view backTitle = "Apps";
    static constexpr std::string_view openSystemSettingsTitle = "Open the system's settings";

    bool operator==(const AppDetail&) const = default;
};

} // namespace quorvel
