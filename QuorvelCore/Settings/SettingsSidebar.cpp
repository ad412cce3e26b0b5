#include "QuorvelCore/Settings/SettingsSidebar.h"

#include "QuorvelCore/Settings/PaneHeading.h"
#include "QuorvelCore/Tools/ManagedApp.h"

namespace quorvel::SettingsSidebar {

namespace {

std::int64_t allApps() {
    return static_cast<std::int64_t>(ManagedApp::allCases().size());
}

} // namespace

std::string_view title(StatusPanel::Pane pane) {
    switch (pane.value()) {
    case StatusPanel::Pane::general:
        return "General";
    case StatusPanel::Pane::apps:
        return "Apps";
    case StatusPanel::Pane::assistants:
        return "Assistants";
    case StatusPanel::Pane::connections:
        return "Connections";
    }
    return "";
}

std::string_view symbol(StatusPanel::Pane pane) {
    switch (pane.value()) {
    case StatusPanel::Pane::general:
        return "gearshape";
    case StatusPanel::Pane::apps:
        return "square.grid.2x2";
    case StatusPanel::Pane::assistants:
        return "bubble.left.and.bubble.right";
    case StatusPanel::Pane::connections:
        return "point.3.connected.trianglepath.dotted";
    }
    return "";
}

std::optional<std::string> count(StatusPanel::Pane pane, const Counts& counts) {
    switch (pane.value()) {
    case StatusPanel::Pane::apps:
        return std::to_string(counts.appsOn) + "/" + std::to_string(allApps());
    case StatusPanel::Pane::assistants:
        return std::to_string(counts.connected);
    case StatusPanel::Pane::general:
    case StatusPanel::Pane::connections:
        break;
    }
    return std::nullopt;
}

std::string summary(StatusPanel::Pane pane, const Counts& counts) {
    switch (pane.value()) {
    case StatusPanel::Pane::general:
        return std::string(PaneHeading::generalSummary);
    case StatusPanel::Pane::apps:
        return StatusPanel::appsSummary(counts.appsOn, allApps());
    case StatusPanel::Pane::assistants:
        return PaneHeading::assistantsSummary(counts.connected);
    case StatusPanel::Pane::connections:
        return std::string(PaneHeading::connectionsSummary);
    }
    return {};
}

std::string accessibilityLabel(StatusPanel::Pane pane, const Counts& counts) {
    return std::string(title(pane)) + ". " + summary(pane, counts);
}

} // namespace quorvel::SettingsSidebar
