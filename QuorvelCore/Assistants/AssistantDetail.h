#pragma once

#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Assistants/AssistantHTTPOffer.h"
#include "QuorvelCore/Assistants/AssistantHolding.h"
#include "QuorvelCore/Assistants/AssistantSetup.h"
#include "QuorvelCore/Assistants/SetupAction.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"
#include "QuorvelCore/Connections/EndpointAuth.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// The display record of one assistant's page: what it says, what its buttons do, and the configurations the
/// user can copy, for the bridge ("direct") and for the local HTTP address. Performs nothing.
struct AssistantDetail {
    /// Where the assistant stands on this computer.
    struct State {
        enum class Case : std::uint8_t {
            setUp,
            connected,
            notSetUp,
            notInstalled,
            notUpdated,
            elsewhere,
            missing,
            unreadable,
            addressOff,
        };
        Case kind = Case::notInstalled;
        /// For `setUp`: whether it has an application to open.
        bool canOpen = false;
        /// For `missing`: Set up opened the assistant's own install link, which the person confirms there.
        bool confirming = false;

        static State setUp(bool canOpen) { return {Case::setUp, canOpen}; }
        static State connected() { return {Case::connected}; }
        static State notSetUp() { return {Case::notSetUp}; }
        static State notInstalled() { return {Case::notInstalled}; }
        /// On the local address with what the mode in force does not take.
        static State notUpdated() { return {Case::notUpdated}; }
        /// Its settings hold another entry under Quorvel's name.
        static State elsewhere() { return {Case::elsewhere}; }
        /// Set up once, but its settings hold no entry under Quorvel's name now; `confirming`: not yet,
        /// while the assistant asks the person to confirm the entry its install link brought.
        static State missing(bool confirming = false) { return {Case::missing, false, confirming}; }
        /// Its settings file does not parse, or could not be read.
        static State unreadable() { return {Case::unreadable}; }
        /// Its settings hold the local address, which is switched off.
        static State addressOff() { return {Case::addressOff}; }

        std::string_view accessibilityValue() const;

        bool operator==(const State&) const = default;
    };

    /// The local HTTP address as the page offers it.
    struct LocalOffer {
        std::string url;
        EndpointAuth auth = EndpointAuth::token;
        /// The endpoint token when there is one.
        std::optional<AccessKey> key;

        bool operator==(const LocalOffer&) const = default;
    };

    /// One configuration to copy.
    struct Way {
        ConnectionsPane::Way kind = ConnectionsPane::Way::direct;
        /// A file path with "~", or a place in the assistant.
        std::string destination;
        /// The exact text to copy.
        std::string configuration;
        SetupFormat format = SetupFormat::json;
        std::optional<std::string> note;
        /// What pressing Set up does on this way.
        std::string setUpLine;

        std::string_view id() const { return rawValue(kind); }
        std::string_view title() const {
            return kind == ConnectionsPane::Way::direct ? "Direct" : "Local address";
        }

        bool operator==(const Way&) const = default;
    };

    /// `none`: no button helps (its settings file must be mended first).
    enum class Action : std::uint8_t { setUp, setUpAgain, open, get, none };

    static constexpr std::string_view backTitle = "Assistants";
    static constexpr std::string_view setUpTitle = "What Set up does";
    static constexpr std::string_view afterTitle = "After setting up";
    static constexpr std::string_view configurationTitle = "The configuration";
    static constexpr std::string_view copyTitle = "Copy configuration";
    static constexpr std::string_view copiedTitle = "Copied";
    static constexpr std::string_view guideTitle = "Full instructions";
    /// Above what the assistant's settings hold under Quorvel's name, when that is someone else's entry.
    static constexpr std::string_view heldTitle = "Its settings hold now";
    /// Above the configuration then: what Set up writes in its place.
    static constexpr std::string_view writesTitle = "Set up again writes";
    /// Why an assistant whose settings hold someone else's entry under Quorvel's name is not set up.
    static constexpr std::string_view elsewhereLine =
        "Its settings hold another entry under Quorvel's name, which does not reach this Quorvel. Set up "
        "again puts Quorvel's entry back in its place.";
    /// The product's web site, before "/connect/" and an assistant's identifier.
    static constexpr std::string_view guideSite = "https://quorvel.orvantide.com";

    Assistant assistant = Assistant::claudeDesktop;
    State state;
    std::string blurb;
    AssistantHTTPOffer http = AssistantHTTPOffer::offered();
    std::string setUpLine;
    std::optional<std::string> restartNote;
    /// The direct way first when there is one, then the local-address way when there is one.
    std::vector<Way> ways;
    /// The way the assistant is set up with now, which its page shows first and Set up writes again: the
    /// local address when it holds a connection there and the page offers that way, else direct.
    ConnectionsPane::Way current = ConnectionsPane::Way::direct;
    std::string guideURL;
    std::string downloadURL;
    /// For `notUpdated`, `elsewhere`, `missing`, `unreadable` and `addressOff`: why, by what its file holds.
    std::optional<std::string> notUpdatedLine;
    /// For `elsewhere` and `addressOff`: the entry its settings hold under Quorvel's name, secrets masked.
    std::optional<std::string> heldEntry;

    /// The page: the direct way from `AssistantSetup::bridgeSnippet`, carrying `environment`; the local way
    /// only when `local` is given and the HTTP offer is not `unavailable`.
    static AssistantDetail make(Assistant assistant, State state, std::string_view pipePath,
                                const AssistantSetup::BridgeEnvironment& environment, AssistantHTTPOffer http,
                                const std::optional<LocalOffer>& local);

    /// What pressing Set up does, by the assistant's setup method.
    static std::string setUpLineFor(Assistant assistant);
    /// What pressing Set up does on the local address: the entry with the address (and the token, when
    /// `withToken`) written into its configuration file (`intoFile`), else put on the clipboard.
    static std::string localSetUpLine(Assistant assistant, bool intoFile, bool withToken);
    /// The product's web guide page for the assistant.
    static std::string guideURLFor(Assistant assistant);
    /// The note of the local way in the endpoint's mode; nothing in token mode.
    static std::optional<std::string> localNote(Assistant assistant, EndpointAuth auth);
    static std::string actionTitle(Action action, Assistant assistant);
    /// Why an assistant on the local address is not updated for `mode`, by what its file holds: a token
    /// that is not the one of now, no token, a token where none is taken, or, where the file says nothing of
    /// Quorvel's, a change of the address that Quorvel could not carry into it.
    static std::string notUpdatedReason(const AssistantHolding& holding, EndpointAuth mode);
    /// Why an assistant recorded set up does not reach Quorvel when its settings file (`file`, with "~")
    /// holds no entry under Quorvel's name; `confirming`: its install link was opened and waits for the
    /// person; `opensLink`: Set up opens that link again (rather than writing the file).
    static std::string missingReason(Assistant assistant, std::string_view file, bool confirming,
                                     bool opensLink);
    /// Why nothing can be said of an assistant whose settings file (`file`) is unreadable, and what to do.
    static std::string unreadableReason(Assistant assistant, std::string_view file,
                                        const AssistantHolding& holding);
    /// Why an assistant whose settings hold the local address cannot reach Quorvel while it is off.
    static std::string addressOffReason(Assistant assistant);

    /// The first direct way; nothing when there is none.
    const Way* direct() const;
    std::optional<std::string> destination() const;
    std::optional<std::string> configuration() const;
    std::optional<SetupFormat> format() const;

    std::string_view stateTitle() const;
    Action primaryAction() const;

    bool operator==(const AssistantDetail&) const = default;
};

} // namespace quorvel
