#pragma once

#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Sessions/Session.h"
#include "QuorvelCore/Tools/ManagedApp.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvel {

/// Everything the status item's panel shows, as a plain value: the header, one row per app, one row per
/// installed assistant and per other live session, and the footer. The panel model builds a fresh one each
/// time its views read it; the views draw it unchanged. The same type holds the panel's fixed wording and the
/// text functions the settings window and onboarding reuse.
struct StatusPanel {
    /// The top bar.
    struct Header {
        /// The top bar's status: the number of tools served once any answer was delivered, else waiting.
        class Status {
        public:
            static constexpr Status serving(std::int64_t toolCount) { return Status(toolCount); }
            static constexpr Status waitingForFirstAnswer() { return Status(std::nullopt); }

            constexpr bool isServing() const { return toolCount_.has_value(); }
            /// The tools offered while serving; nothing while waiting.
            constexpr std::optional<std::int64_t> toolCount() const { return toolCount_; }

            constexpr bool operator==(const Status&) const = default;

        private:
            constexpr explicit Status(std::optional<std::int64_t> toolCount)
                : toolCount_(toolCount) {}
            std::optional<std::int64_t> toolCount_;
        };

        Status status;
        bool operator==(const Header&) const = default;
    };

    /// One app; identified by `app`.
    struct AppRow {
        ManagedApp app;
        /// The app's catalogue tools.
        std::int64_t toolCount = 0;
        bool isOn = false;
        /// Switched on, but macOS refuses it the permission it needs.
        bool needsAttention = false;

        bool operator==(const AppRow&) const = default;
    };

    /// One installed assistant, or one live session of a client that is not an installed assistant;
    /// identified by `id`.
    struct AssistantRow {
        class State {
        public:
            enum class Kind : std::uint8_t { setUp, connected, notSetUp };

            /// Set up in the assistant and no session of it is live; `canOpen` when it has an application.
            static constexpr State setUp(bool canOpen) { return State(Kind::setUp, canOpen); }
            /// A live session of the assistant (or the row's own session) exists.
            static constexpr State connected() { return State(Kind::connected, false); }
            /// Installed, never set up, no live session.
            static constexpr State notSetUp() { return State(Kind::notSetUp, false); }

            constexpr Kind kind() const { return kind_; }
            /// False unless the state is `setUp` with an application to open.
            constexpr bool canOpen() const { return canOpen_; }

            constexpr bool operator==(const State&) const = default;

        private:
            constexpr State(Kind kind, bool canOpen)
                : kind_(kind)
                , canOpen_(canOpen) {}
            Kind kind_;
            bool canOpen_;
        };

        /// The assistant's raw value, or "session-" and the session's number for a session row.
        std::string id;
        /// Absent for a session whose client is not a known assistant.
        std::optional<Assistant> assistant;
        /// The assistant's display name, or the session's label.
        std::string label;
        State state = State::notSetUp();
        /// The live session the row shows came in over the HTTP endpoint.
        bool overHTTP = false;

        bool operator==(const AssistantRow&) const = default;
    };

    /// The settings window's panes, in sidebar order. The panel, the settings window and the application
    /// name a pane by it.
    class Pane {
    public:
        enum class Case : std::uint8_t { general, apps, assistants, connections };
        using enum Case;

        constexpr Pane(Case value)
            : value_(value) {}
        /// Exact, case-sensitive match of the raw value.
        static std::optional<Pane> fromRawValue(std::string_view raw);
        static const std::array<Pane, 4>& allCases();

        constexpr Case value() const { return value_; }
        /// Also the pane's id.
        std::string_view rawValue() const;

        constexpr bool operator==(const Pane&) const = default;

    private:
        Case value_;
    };

    /// The footer's buttons.
    class FooterItem {
    public:
        enum class Case : std::uint8_t { settings, quit };
        using enum Case;

        constexpr FooterItem(Case value)
            : value_(value) {}
        static const std::array<FooterItem, 2>& allCases();

        constexpr Case value() const { return value_; }
        std::string_view title() const;
        /// The symbol shown beside the title.
        std::optional<std::string_view> systemImage() const;
        /// The settings pane the item opens; nothing for Quit.
        std::optional<Pane> pane() const;

        constexpr bool operator==(const FooterItem&) const = default;

    private:
        Case value_;
    };

    /// The panel's screens.
    class Route {
    public:
        enum class Case : std::uint8_t { home, apps, assistants };
        using enum Case;

        constexpr Route(Case value)
            : value_(value) {}
        static const std::array<Route, 3>& allCases();

        constexpr Case value() const { return value_; }
        /// The screen's title; nothing for home.
        std::optional<std::string_view> title() const;
        /// The screen the back button leads to; nothing for home.
        std::optional<Route> back() const;
        /// The back button's title; nothing for home.
        std::optional<std::string_view> backTitle() const;

        constexpr bool operator==(const Route&) const = default;

    private:
        Case value_;
    };

    /// Whether an assistant has an application to open (its detection data lists a bundle identifier).
    using CanOpen = std::function<bool(Assistant)>;

    static constexpr std::string_view title = "Quorvel";
    static constexpr std::string_view appsTitle = "Apps";
    static constexpr std::string_view assistantsTitle = "Assistants";
    static constexpr std::string_view settingsTitle = "Settings";
    static constexpr std::string_view quitTitle = "Quit";
    static constexpr std::string_view setUpTitle = "Set up";
    static constexpr std::string_view openTitle = "Open";
    static constexpr std::string_view connectedTitle = "Connected";
    static constexpr std::string_view overHTTPCaption = "over HTTP";
    static constexpr std::string_view otherAssistantsTitle = "Other assistants\u2026";
    static constexpr std::string_view connectionsTitle = "Connections\u2026";
    static constexpr std::string_view waitingTitle = "Waiting for a first answer";
    static constexpr std::string_view needsAttentionHelp =
        "Switched on, but Quorvel has no access to it yet. Open Settings \u2192 Apps to fix it.";

    Header header;
    /// In `ManagedApp` order.
    std::vector<AppRow> apps;
    /// Installed assistants in catalogue order, then the other live sessions by number.
    std::vector<AssistantRow> assistants;
    /// Always settings, then quit.
    std::vector<FooterItem> footer;

    bool operator==(const StatusPanel&) const = default;

    /// The panel for the given state. `answersDelivered`: answers delivered so far; `enabled`: apps switched
    /// on; `denied`: apps whose macOS permission was refused; `installed`: assistants found on this machine;
    /// `setUp`: assistants Quorvel was set up in (not merely copied); `sessions`: the live sessions in
    /// opening order; `canOpen`: asked for set-up assistants only.
    static StatusPanel make(std::int64_t answersDelivered, const std::unordered_set<ManagedApp>& enabled,
                            const std::unordered_set<ManagedApp>& denied,
                            std::span<const Assistant> installed, std::span<const Assistant> setUp,
                            std::span<const Session> sessions, const CanOpen& canOpen);

    /// The tools the ten apps offer together, whatever is switched on.
    static std::int64_t servedToolCount();

    /// "1 tool", else the count and " tools".
    static std::string toolsTitle(std::int64_t count);
    /// The accessibility label of a row that opens a settings page.
    static std::string openInSettings(std::string_view text);
    /// "None switched on", "All N switched on" or "K of N switched on".
    static std::string appsSummary(std::int64_t on, std::int64_t total);
    /// Connected rows first, then set-up rows, then "None found on this computer yet", then the rows found.
    static std::string assistantsSummary(std::span<const AssistantRow> rows);
};

} // namespace quorvel

template <> struct std::hash<quorvel::StatusPanel::Pane> {
    std::size_t operator()(quorvel::StatusPanel::Pane pane) const noexcept {
        return static_cast<std::size_t>(pane.value());
    }
};

template <> struct std::hash<quorvel::StatusPanel::Route> {
    std::size_t operator()(quorvel::StatusPanel::Route route) const noexcept {
        return static_cast<std::size_t>(route.value());
    }
};

template <> struct std::hash<quorvel::StatusPanel::FooterItem> {
    std::size_t operator()(quorvel::StatusPanel::FooterItem item) const noexcept {
        return static_cast<std::size_t>(item.value());
    }
};
