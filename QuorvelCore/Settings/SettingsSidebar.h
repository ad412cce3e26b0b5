#pragma once

#include "QuorvelCore/StatusPanel/StatusPanel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The settings window's sidebar and title bar: each pane's title, symbol, short count, one-line summary and
/// the row's accessibility label, from the apps switched on and the assistants connected now.
namespace SettingsSidebar {

/// What the counts and summaries are made of.
struct Counts {
    /// Apps switched on.
    std::int64_t appsOn = 0;
    /// Assistants with at least one live session.
    std::int64_t connected = 0;

    bool operator==(const Counts&) const = default;
};

/// "General", "Apps", "Assistants", "Connections".
std::string_view title(StatusPanel::Pane pane);
/// The symbol shown beside the title (an image name of the interface).
std::string_view symbol(StatusPanel::Pane pane);
/// Apps: on + "/" + all apps; Assistants: the connected count, 0 included; nothing for the other two.
std::optional<std::string> count(StatusPanel::Pane pane, const Counts& counts);
std::string summary(StatusPanel::Pane pane, const Counts& counts);
/// The title, ". " and the summary; the count itself is not read out.
std::string accessibilityLabel(StatusPanel::Pane pane, const Counts& counts);

} // namespace SettingsSidebar
} // namespace quorvel
