#include "QuorvelCore/StatusPanel/StatusPanel.h"

#include "QuorvelCore/Tools/ToolCatalog.h"

#include <algorithm>

namespace quorvel {
namespace {

bool contains(std::span<const Assistant> assistants, Assistant assistant) {
    return std::find(assistants.begin(), assistants.end(), assistant) != assistants.end();
}

/// Installed assistants in catalogue order, each with the first live session that belongs to it; then the
/// sessions of no installed assistant, by number.
std::vector<StatusPanel::AssistantRow> assistantRows(std::span<const Assistant> installed,
                                                     std::span<const Assistant> setUp,
                                                     std::span<const Session> sessions,
                                                     const StatusPanel::CanOpen& canOpen) {
    using Row = StatusPanel::AssistantRow;
    using State = Row::State;

    // Each session's assistant, worked out once.
    std::vector<std::optional<Assistant>> owners;
    owners.reserve(sessions.size());
    for (const Session& session : sessions) {
        owners.push_back(session.assistant());
    }

    std::vector<Row> rows;
    for (Assistant assistant : Assistant::allCases()) {
        if (!contains(installed, assistant)) {
            continue;
        }
        Row row{std::string(assistant.rawValue()), assistant, std::string(assistant.displayName()),
                State::notSetUp(), false};
        const auto live = std::find(owners.begin(), owners.end(), std::optional<Assistant>(assistant));
        if (live != owners.end()) {
            // Only the first live session decides; a later one of the same assistant gets no row.
            row.state = State::connected();
            row.overHTTP = sessions[static_cast<std::size_t>(live - owners.begin())].via.isHTTP();
        } else if (contains(setUp, assistant)) {
            row.state = State::setUp(canOpen && canOpen(assistant));
        }
        rows.push_back(std::move(row));
    }

    std::vector<std::size_t> others;
    for (std::size_t index = 0; index < sessions.size(); ++index) {
        if (!owners[index] || !contains(installed, *owners[index])) {
            others.push_back(index);
        }
    }
    std::stable_sort(others.begin(), others.end(),
                     [&](std::size_t a, std::size_t b) { return sessions[a].id < sessions[b].id; });
    for (std::size_t index : others) {
        const Session& session = sessions[index];
        rows.push_back(Row{"session-" + std::to_string(session.id), owners[index], session.label(),
                           State::connected(), session.via.isHTTP()});
    }
    return rows;
}

} // namespace

// MARK: Pane, footer items, routes

std::optional<StatusPanel::Pane> StatusPanel::Pane::fromRawValue(std::string_view raw) {
    for (Pane pane : allCases()) {
        if (pane.rawValue() == raw) {
            return pane;
        }
    }
    return std::nullopt;
}

const std::array<StatusPanel::Pane, 4>& StatusPanel::Pane::allCases() {
    static const std::array<Pane, 4> cases{general, apps, assistants, connections};
    return cases;
}

std::string_view StatusPanel::Pane::rawValue() const {
    switch (value_) {
    case general:
        return "general";
    case apps:
        return "apps";
    case assistants:
        return "assistants";
    case connections:
        return "connections";
    }
    return {};
}

const std::array<StatusPanel::FooterItem, 2>& StatusPanel::FooterItem::allCases() {
    static const std::array<FooterItem, 2> cases{settings, quit};
    return cases;
}

std::string_view StatusPanel::FooterItem::title() const {
    return value_ == settings ? settingsTitle : quitTitle;
}

std::optional<std::string_view> StatusPanel::FooterItem::systemImage() const {
    return value_ == settings ? "gearshape" : "power";
}

std::optional<StatusPanel::Pane> StatusPanel::FooterItem::pane() const {
    if (value_ == settings) {
        return Pane::general;
    }
    return std::nullopt;
}

const std::array<StatusPanel::Route, 3>& StatusPanel::Route::allCases() {
    static const std::array<Route, 3> cases{home, apps, assistants};
    return cases;
}

std::optional<std::string_view> StatusPanel::Route::title() const {
    switch (value_) {
    case home:
        return std::nullopt;
    case apps:
        return appsTitle;
    case assistants:
        return assistantsTitle;
    }
    return std::nullopt;
}

std::optional<StatusPanel::Route> StatusPanel::Route::back() const {
    if (value_ == home) {
        return std::nullopt;
    }
    return Route(home);
}

std::optional<std::string_view> StatusPanel::Route::backTitle() const {
    if (value_ == home) {
        return std::nullopt;
    }
    return StatusPanel::title;
}

// MARK: the record

StatusPanel StatusPanel::make(std::int64_t answersDelivered, const std::unordered_set<ManagedApp>& enabled,
                              const std::unordered_set<ManagedApp>& denied,
                              std::span<const Assistant> installed, std::span<const Assistant> setUp,
                              std::span<const Session> sessions, const CanOpen& canOpen) {
    StatusPanel panel{
        Header{answersDelivered != 0 ? Header::Status::serving(servedToolCount())
                                     : Header::Status::waitingForFirstAnswer()},
        {},
        assistantRows(installed, setUp, sessions, canOpen),
        {FooterItem::settings, FooterItem::quit},
    };
    panel.apps.reserve(ManagedApp::allCases().size());
    for (ManagedApp app : ManagedApp::allCases()) {
        const bool isOn = enabled.contains(app);
        panel.apps.push_back(AppRow{app, app.toolCount(), isOn, isOn && denied.contains(app)});
    }
    return panel;
}

std::int64_t StatusPanel::servedToolCount() {
    std::int64_t count = 0;
    for (ManagedApp app : ManagedApp::allCases()) {
        count += static_cast<std::int64_t>(ToolCatalog::toolsFor(app).size());
    }
    return count;
}

// MARK: texts

std::string StatusPanel::toolsTitle(std::int64_t count) {
    if (count == 1) {
        return "1 tool";
    }
    return std::to_string(count) + " tools";
}

std::string StatusPanel::openInSettings(std::string_view text) {
    return std::string(text) + " \u2014 opens in Settings";
}

std::string StatusPanel::appsSummary(std::int64_t on, std::int64_t total) {
    if (on == 0) {
        return "None switched on";
    }
    if (on == total) {
        return "All " + std::to_string(total) + " switched on";
    }
    return std::to_string(on) + " of " + std::to_string(total) + " switched on";
}

std::string StatusPanel::assistantsSummary(std::span<const AssistantRow> rows) {
    const auto count = [&](AssistantRow::State::Kind kind) {
        return std::count_if(rows.begin(), rows.end(),
                             [&](const AssistantRow& row) { return row.state.kind() == kind; });
    };
    if (const auto connected = count(AssistantRow::State::Kind::connected); connected > 0) {
        return connected == 1 ? "1 connected now" : std::to_string(connected) + " connected now";
    }
    if (const auto setUp = count(AssistantRow::State::Kind::setUp); setUp > 0) {
        return setUp == 1 ? "1 set up" : std::to_string(setUp) + " set up";
    }
    if (rows.empty()) {
        return "None found on this computer yet";
    }
    return rows.size() == 1 ? "1 found, not set up" : std::to_string(rows.size()) + " found, not set up";
}

} // namespace quorvel
