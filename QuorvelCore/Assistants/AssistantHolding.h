#pragma once

#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Assistants/AssistantSetupMark.h"
#include "QuorvelCore/Assistants/SetupAction.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"
#include "QuorvelCore/Connections/EndpointAuth.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// What an assistant's own settings file holds under Quorvel's name, as read from the file itself.
struct AssistantHolding {
    enum class Case : std::uint8_t {
        /// Not read: Quorvel knows no settings file of the assistant, or has not read it yet.
        unknown,
        /// No file, a blank one, or no entry under Quorvel's name.
        nothing,
        /// The bridge program's entry.
        bridge,
        /// The local address with a token.
        token,
        /// The local address without a token.
        bareAddress,
        /// An entry under Quorvel's name that is neither: another program, or another address.
        otherEntry,
        /// The file could not be read, or does not parse.
        unreadable,
    };
    Case kind = Case::unknown;
    /// For `token`: it is the endpoint token of now.
    bool currentToken = false;
    /// For an entry under Quorvel's name (`bridge`, `token`, `bareAddress`, `otherEntry`): the entry as its
    /// file holds it, its "Authorization" header's secret masked.
    std::string entry;
    /// For `unreadable`: why, as a setup's refusal says it ("the file is not valid JSON (…)"); empty when the
    /// file could not be read at all.
    std::string problem;
    /// What stands for someone else's secret in `entry`, after its scheme ("Bearer ") when it has one.
    static constexpr std::string_view maskedSecret = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

    /// What `text`, the file's (nothing when there is none), holds in the entry that `file` names: the bridge
    /// when the entry's command is a program named as `pipePath`'s; the address when the entry names `url`,
    /// with a token when it carries an "Authorization" header, which is the current one when it is "Bearer "
    /// and `token`.
    static AssistantHolding read(const ConfigFileEdit& file, const std::optional<std::string>& text,
                                 std::string_view pipePath, std::string_view url,
                                 const std::optional<AccessKey>& token);

    /// The local address, with or without a token.
    bool holdsAddress() const { return kind == Case::token || kind == Case::bareAddress; }
    /// What lets the assistant in under `mode`: anything on the address (open); the token of now (token);
    /// the bare address, whose first connection asks (approval).
    bool isTakenBy(EndpointAuth mode) const;
    /// The way its entry reaches Quorvel; nothing when it holds no entry of Quorvel's.
    std::optional<ConnectionsPane::Way> way() const;

    bool operator==(const AssistantHolding&) const = default;
};

/// What each assistant's file holds; an assistant not read holds what is `unknown`.
class AssistantHoldings {
public:
    AssistantHolding of(Assistant assistant) const;
    void set(Assistant assistant, AssistantHolding holding) {
        holdings_.insert_or_assign(assistant.value(), holding);
    }
    bool empty() const { return holdings_.empty(); }

    bool operator==(const AssistantHoldings&) const = default;

private:
    std::map<Assistant::Case, AssistantHolding> holdings_;
};

/// Where an assistant stands, for every pane that shows it: from what its file holds when Quorvel reads one,
/// else from the record Quorvel keeps (its mark and its way).
struct AssistantStanding {
    enum class Case : std::uint8_t {
        /// Its entry lets it in, on `way`.
        setUp,
        /// Its configuration was copied for the person to paste.
        copied,
        /// On the local address with what the mode in force does not take (an old token, no token where one
        /// is asked, a token where none is taken), or left so by a rewrite that missed it: set it up again.
        notUpdated,
        /// Its file's entry under Quorvel's name is another program's, or points at another address: it is
        /// not set up, whatever was recorded, and setting it up puts Quorvel's entry back.
        elsewhere,
        /// Recorded set up (or copied, or on the address), but its file holds no entry under Quorvel's name:
        /// something took it out, or it was never put in; setting it up puts it in.
        missing,
        /// Its file does not parse (or could not be read): nothing can be said of its entry, and nothing can
        /// be written into it until it is mended.
        unreadable,
        /// Its file holds the local address, which is switched off: it cannot reach Quorvel until the
        /// address is on again.
        addressOff,
        /// Not set up.
        none,
    };
    Case kind = Case::none;
    /// The way it is on: its entry's, else the recorded one.
    ConnectionsPane::Way way = ConnectionsPane::Way::direct;

    /// What the record says of the assistant: its way and whether that was stored (rather than inferred from
    /// the stored connections), and its mark.
    struct Record {
        ConnectionsPane::Way way = ConnectionsPane::Way::direct;
        bool wayStored = false;
        std::optional<AssistantSetupMark> mark;
    };

    /// `addressOn`: the local address is switched on.
    static AssistantStanding of(const AssistantHolding& holding, const Record& record, EndpointAuth mode,
                                bool addressOn);

    bool isSetUp() const { return kind == Case::setUp; }
    /// What its file holds does not let it in, and setting it up again is the way (its file mended first,
    /// where it is unreadable).
    bool wantsSetUpAgain() const {
        return kind == Case::notUpdated || kind == Case::missing || kind == Case::unreadable;
    }
    /// Its file or its record puts it on the local address.
    bool isOnAddress() const {
        return way == ConnectionsPane::Way::local && kind != Case::none && kind != Case::elsewhere;
    }

    bool operator==(const AssistantStanding&) const = default;
};

} // namespace quorvel
