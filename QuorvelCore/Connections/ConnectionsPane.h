#pragma once

#include "QuorvelCore/Access/CredentialKind.h"
#include "QuorvelCore/Access/HTTPConnection.h"
#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Connections/EndpointAuth.h"
#include "QuorvelCore/Connections/EndpointToken.h"
#include "QuorvelCore/Sessions/Session.h"
#include "QuorvelCore/Support/Instant.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// What the settings window's Connections pane is drawn from: the stored HTTP connections as rows, whether
/// the local address is on, who gets in, its address and why it failed, and whether an invitation waits;
/// beside it the rules and the whole wording of the pane. Built afresh from the registries on every read.
struct ConnectionsPane {
    using EndpointAuth = quorvel::EndpointAuth;
    using EndpointToken = quorvel::EndpointToken;

    /// How an assistant reaches Quorvel: through the bridge program, or over the local HTTP address.
    enum class Way : std::uint8_t { direct, local };
    static constexpr std::array<Way, 2> allWays{Way::direct, Way::local};

    static constexpr std::string_view rawValue(Way way) { return way == Way::direct ? "direct" : "local"; }
    /// Exact, case-sensitive.
    static constexpr std::optional<Way> wayFromRawValue(std::string_view raw) {
        if (raw == "direct") {
            return Way::direct;
        }
        if (raw == "local") {
            return Way::local;
        }
        return std::nullopt;
    }
    static std::string_view wayTitle(Way way);
    /// A system symbol name.
    static std::string_view waySymbol(Way way);
    static std::string_view wayBody(Way way);
    static bool isAlwaysOn(Way way) { return way == Way::direct; }

    /// A mode's title, which is also its pill.
    static std::string_view modeTitle(EndpointAuth auth);
    /// A system symbol name.
    static std::string_view modeSymbol(EndpointAuth auth);
    static std::string_view modeBody(EndpointAuth auth);

    /// One stored connection as shown.
    struct Row {
        std::string id;
        /// The known assistant that holds it; none for another client.
        std::optional<Assistant> assistant;
        std::string name;
        /// Quorvel set the name itself (access key, endpoint token), rather than the client.
        bool nameChecked = false;
        /// A live HTTP session belongs to this connection.
        bool isConnected = false;
        CredentialKind credential = CredentialKind::accessKey;
        Instant createdAt{};
        std::optional<Instant> lastUsedAt;

        /// Where the connection came from, in lower case.
        std::string_view provenance() const;
        bool operator==(const Row&) const = default;
    };

    /// One figure of a way's page.
    struct Stat {
        enum class Tone : std::uint8_t { plain, positive, attention };
        std::string value;
        std::string label;
        Tone tone = Tone::plain;
        bool operator==(const Stat&) const = default;
    };

    std::vector<Row> rows;
    /// The local address; only while the address is on or an invitation waits.
    std::optional<std::string> address;
    /// Why the endpoint could not be prepared or opened, whenever that is so.
    std::optional<std::string> failure;
    bool isInviting = false;
    bool isLocalOpen = false;
    EndpointAuth auth = defaultEndpointAuth;
    /// Live sessions over HTTP, on any connection (the open and token modes' built-in ones too).
    std::int64_t httpSessions = 0;

    /// Rows in the order of `connections`; a row is connected when a live HTTP session names its id.
    static ConnectionsPane make(const std::vector<HTTPConnection>& connections,
                                const std::vector<Session>& sessions, const std::string& url,
                                const std::optional<std::string>& doorFailure, bool isInviting,
                                bool isLocalOpen, EndpointAuth auth);

    /// No rows and no invitation waiting.
    bool isEmpty() const { return rows.empty() && !isInviting; }
    /// Every row on the local page; none on the direct one.
    std::vector<Row> rowsOn(Way way) const { return way == Way::local ? rows : std::vector<Row>{}; }
    bool isOn(Way way) const { return way == Way::direct || isLocalOpen; }
    /// The local address is switched on but its door did not open.
    bool isLocalFailing() const { return isLocalOpen && failure.has_value(); }
    /// The way is switched on and taking connections.
    bool isServing(Way way) const { return way == Way::direct || (isLocalOpen && !failure); }
    /// The way's state in the list of ways.
    std::string line(Way way, std::int64_t directSessions) const;
    /// The three figures of the way's page; the first counts what the page lists.
    std::vector<Stat> stats(Way way, std::int64_t directSessions, std::int64_t port) const;
    /// The line under the pane's title: the bridge sessions and every live HTTP session count.
    std::string summaryLine(std::int64_t directSessions) const;

    bool operator==(const ConnectionsPane&) const = default;

    // The pane's wording.
    static constexpr std::string_view title = "Connections";
    static constexpr std::string_view subtitle = "Every way in, and what is using it.";
    static constexpr std::string_view waysInTitle = "Ways in";
    static constexpr std::string_view alwaysOnTitle = "Always on";
    static constexpr std::string_view offTitle = "Off";

    static constexpr std::string_view setUpAssistantTitle = "Set up an assistant\u2026";
    static constexpr std::string_view directPledge =
        "This is how Quorvel works out of the box and it cannot be switched off: if every other way in is "
        "revoked, your assistants still work.";
    static constexpr std::string_view usingNowTitle = "Using it right now";
    static constexpr std::string_view nothingToConfigure = "always on \u00b7 nothing to configure";
    static constexpr std::string_view directEmptyBody = "No assistant is talking to Quorvel right now.";

    static constexpr std::string_view localOffBody = "Switched off. Turn it on and Quorvel opens one address "
                                                     "on this computer that you can point an assistant at.";
    static constexpr std::string_view endpointTitle = "The endpoint";
    static constexpr std::string_view thisMacOnly = "this computer only";
    static constexpr std::string_view copyTitle = "Copy";
    static constexpr std::string_view copiedTitle = "Copied";
    /// The sentence shown for a door that could not open or be prepared; it says "could not open" once.
    static std::string failureBody(std::string_view reason);
    static constexpr std::string_view authTitle = "Who gets in";
    static constexpr std::string_view tokenTitle = "The token";
    static constexpr std::string_view tokenBody =
        "One token for the address. Quorvel has already put it in the settings of every assistant below that "
        "is "
        "switched on. You need it only for something Quorvel cannot configure.";
    static constexpr std::string_view revealTitle = "Reveal";
    static constexpr std::string_view hideTitle = "Hide";
    static constexpr std::string_view reissueTitle = "Issue a new token";
    /// After the mode's text, which says that nothing is checked.
    static constexpr std::string_view openNoTokenBody = "There is no token to hand out.";
    /// After the mode's text, which says that each assistant asks and gets its own: where those are.
    static constexpr std::string_view approvalNoTokenBody =
        "What you approve is listed below, where you can withdraw it.";

    static constexpr std::string_view useItForTitle = "Use it for";
    /// What switching an assistant's line off leaves: the revoke writes its direct entry back where Quorvel
    /// knows its settings file.
    static constexpr std::string_view useItForNote =
        "Switching an assistant off revokes its connection, and Quorvel puts it back on the direct way where "
        "it can write its settings.";
    /// The use-it-for card's explanation in the modes where nothing is set up per assistant.
    static std::optional<std::string_view> useItForUnavailable(EndpointAuth mode);
    static constexpr std::string_view addTitle = "Add\u2026";
    static constexpr std::string_view addBody =
        "Quorvel writes the address into the assistant's own settings. You will not have to copy anything.";
    static constexpr std::string_view addedTitle = "Added";
    static constexpr std::string_view emptyBody = "Nothing added. Most computers never need this.";
    static constexpr std::string_view unkeyedTitle = "Came in with no credential";
    static constexpr std::string_view unkeyedEmptyBody = "Nothing has come in this way yet.";
    static constexpr std::string_view askBeforeTitle = "Ask me before a new assistant connects";
    static constexpr std::string_view askBeforeBody =
        "Quorvel always asks for an assistant it did not set up itself.";
    static constexpr std::string_view invitationTitle = "Waiting for an assistant";
    static constexpr std::string_view invitationBody =
        "Quorvel is listening at the address above. When an assistant asks to connect, you will be asked to "
        "approve it.";
    /// The invitation's line while the address is switched on but could not open.
    static constexpr std::string_view invitationNotOpenBody =
        "Quorvel listens at the address above once it opens. When an assistant asks to connect, you will be "
        "asked to approve it.";
    static constexpr std::string_view invitationCancelTitle = "Stop waiting";

    static constexpr std::string_view connectedTitle = "Connected";
    /// The origin of what Quorvel set up: an access key or the endpoint token written by it.
    static constexpr std::string_view setUpLine = "set up by Quorvel";
    /// The line under an assistant of "Use it for" that is on the direct way, whatever it holds.
    static constexpr std::string_view onDirectLine = "on the direct way";
    /// The line under one on the address that the last rewrite could not reach.
    static constexpr std::string_view notUpdatedLine = "not updated, set it up again";
    /// The line under an assistant set up on the address with no connection stored for it, by what `mode`
    /// makes of its entry.
    static std::string_view onAddressLine(EndpointAuth mode);
    /// "Added <added> · last used <lastUsed or never>", the days already formatted.
    static std::string addedLine(std::string_view added, const std::optional<std::string>& lastUsed);
    static constexpr std::string_view nameNotCheckedTag = "name not checked";
    static constexpr std::string_view nameNotCheckedHelp =
        "This is the name it gave when it asked to connect. Quorvel cannot check a name.";
    static constexpr std::string_view revokeTitle = "Revoke";

    static constexpr std::string_view addSheetTitle = "Which assistant?";
    static constexpr std::string_view addSheetBody =
        "Quorvel writes the address into the one you pick, and switches the local address on.";
    static constexpr std::string_view addSheetCancel = "Cancel";
    /// What the picker says of the mode in force, over what that mode lets it offer: the assistants Quorvel
    /// writes the token into (token), another client to wait for (approval), nothing to set up (open).
    static std::string_view pickerBody(EndpointAuth mode);
    /// Whether the picker offers the assistants of the catalogue: Quorvel writes the token into them (token),
    /// or the bare address, their first connection asking the person (approval).
    static bool offersAssistants(EndpointAuth mode) { return mode != EndpointAuth::open; }
    /// Whether the picker offers another client, which only approval mode's registration lets in.
    static bool offersOther(EndpointAuth mode) { return mode == EndpointAuth::approval; }
    static constexpr std::string_view otherTitle = "Other assistant\u2026";
    static constexpr std::string_view otherBody = "Give the assistant this address. It will ask to connect, "
                                                  "and Quorvel will check with you before it does.";
    static constexpr std::string_view addressLabel = "Assistants reach Quorvel at";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view reissueQuestion = "Issue a new token?";
    static constexpr std::string_view reissueBody =
        "Everything using the old one stops immediately. Quorvel will put the new one into the settings of "
        "every "
        "assistant it can reach; anywhere you put it yourself, you will have to put it again.";
    static constexpr std::string_view reissueConfirm = "Issue a new one";
    static constexpr std::string_view reissueCancel = "Cancel";
    /// `anyMissed`: the report goes on to name those left on the old token.
    static std::string reissuedBody(const std::vector<std::string>& rewritten, bool anyMissed = false);
    static std::string reissueMissedBody(const std::vector<std::string>& missed);
    /// Those the change to `mode` could not rewrite.
    static std::string modeChangedMissedBody(const std::vector<std::string>& missed, EndpointAuth mode);
    /// What the files of those a rewrite missed hold: a token that is not the one of now, the address
    /// without a token, or anything else (nothing Quorvel can read, another entry, a file it does not know).
    enum class Held : std::uint8_t { oldToken, noToken, other };
    /// What a rewrite was for: a new token, the token of a change to token mode, or the bare address of a
    /// change to approval or open mode.
    enum class Rewrite : std::uint8_t { reissue, toToken, toBareAddress };
    /// The warning for those a rewrite missed, all holding `held`; `doorClosed`: nothing was written because
    /// the local address is not open.
    static std::string missedBody(const std::vector<std::string>& missed, Held held, Rewrite rewrite,
                                  bool doorClosed);
    /// The title of the report after a revoke.
    static std::string revokedTitle(std::string_view name);
    /// What the revoke report says of a connection whose revoke wrote nothing anywhere (no new token, no
    /// entry put back), in the mode in force.
    static std::string revokedBody(std::string_view name, EndpointAuth mode);
    /// What the revoke report says of the assistants whose direct entry Quorvel wrote back.
    static std::string backOnDirectBody(const std::vector<std::string>& names);
    /// What it says of those whose direct entry it could not write back.
    static std::string notBackOnDirectBody(const std::vector<std::string>& names);
    static constexpr std::string_view openDoorTitle = "Let anything on this computer in?";
    static constexpr std::string_view openDoorBody =
        "A connection from this computer carries nothing the system can identify, so what an assistant "
        "presents is the "
        "only thing that tells it apart from any other program. With this off, anything running on this "
        "computer "
        "can "
        "ask Quorvel for your mail and messages, and send messages as you.";
    static constexpr std::string_view openDoorConfirm = "Turn it off";
    static constexpr std::string_view openDoorCancel = "Keep it on";
    static std::string revokeQuestion(std::string_view name);
    /// What revoking a connection does, in the mode in force.
    struct Revoking {
        std::string_view name;
        CredentialKind credential = CredentialKind::accessKey;
        EndpointAuth mode = EndpointAuth::token;
        /// Quorvel writes the assistant's direct entry back into its settings in place of the address.
        bool backToDirect = false;
        /// The connection holds the endpoint token of now: revoking it issues a new one.
        bool reissues = false;
        /// The local address is open, so the new token is written into the other assistants.
        bool addressOpen = true;
    };
    static std::string revokeBody(const Revoking& revoking);
    /// What taking an assistant with no stored connection off the address does; `backToDirect` as above.
    static std::string takeOffBody(std::string_view name, bool backToDirect);

    /// The message of the door's refusal on an OAuth path outside approval mode, and of inviting without an
    /// authorization server.
    static constexpr std::string_view doorUnavailableBody =
        "Quorvel has no local address on this computer. Settings \u2192 Connections says why.";
    /// Why an assistant's setup wrote nothing while the local address is not open: `failure` is the door's
    /// sentence when it failed to open, nothing when it is switched off.
    static std::string doorNotOpenRefusal(std::string_view name, const std::optional<std::string>& failure);
    /// Why there is no address to give another client, the same way.
    static std::string noAddressBody(const std::optional<std::string>& failure);
    /// Why nothing was written into an assistant while the local address is not open: the door's own
    /// sentences
    /// (`failure`, which say what failed and what to do) without their last full stop, or that it is switched
    /// off (no `failure`).
    static std::string doorNotOpenReason(const std::optional<std::string>& failure);
    /// Why an assistant cannot be set up over the local address when there is no endpoint token to write.
    static constexpr std::string_view noTokenToWriteReason =
        "Quorvel has no token for this address yet. Choose Token under Who gets in and try again.";
};

constexpr std::string_view rawValue(ConnectionsPane::Way way) {
    return ConnectionsPane::rawValue(way);
}

} // namespace quorvel
