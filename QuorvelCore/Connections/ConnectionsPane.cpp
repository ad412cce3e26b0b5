/*
 * Turns stored connections, live sessions and the state of the local address into one value, then
 * into the sentences the pane shows. `make` fills that value once. `line`, `stats` and
 * `summaryLine` then read its fields, so their results depend on the way `make` narrows the
 * invitation and counts sessions. The remaining functions are stateless: each picks a sentence
 * from its arguments, usually by mode, by the door's failure, or by whether a list names one
 * assistant or several. Nothing here opens the address, writes settings or revokes anything; the
 * sentences describe outcomes passed in by the caller.
 */
#include "QuorvelCore/Connections/ConnectionsPane.h"

#include "QuorvelCore/Support/InWords.h"

#include <set>

namespace quorvel {

// The view refers to a string literal, so a caller may keep it for as long as the program runs.
std::string_view ConnectionsPane::wayTitle(Way way) {
    return way == Way::direct ? "Direct" : "Local address";
}

std::string_view ConnectionsPane::waySymbol(Way way) {
    return way == Way::direct ? "arrow.left.arrow.right" : "network";
}

std::string_view ConnectionsPane::wayBody(Way way) {
    return way == Way::direct
               ? "Assistants talk to Quorvel straight through the app, on this computer. Nothing to "
                 "install, no ports, no terminal."
               : "One address on this computer for an assistant that cannot start a program: one in a "
                 "container, or on a page. Quorvel writes it into the assistant's own settings.";
}

std::string_view ConnectionsPane::modeTitle(EndpointAuth auth) {
    switch (auth) {
    case EndpointAuth::open:
        return "Open";
    case EndpointAuth::token:
        return "Token";
    case EndpointAuth::approval:
        return "Approval";
    }
    // Reached only by a value that no case names; without a return here such a value would run off
    // the end of the function. It gets the token mode's title, as `modeSymbol` gives it the token
    // mode's symbol.
    return "Token";
}

std::string_view ConnectionsPane::modeSymbol(EndpointAuth auth) {
    switch (auth) {
    case EndpointAuth::open:
        return "lock.open";
    case EndpointAuth::token:
        return "key.fill";
    case EndpointAuth::approval:
        return "person.crop.circle.badge.checkmark";
    }
    return "key.fill";
}

std::string_view ConnectionsPane::modeBody(EndpointAuth auth) {
    switch (auth) {
    case EndpointAuth::open:
        return "Anything running on this computer can ask Quorvel for your mail and messages, and send "
               "messages "
               "as "
               "you. Nothing is checked.";
    case EndpointAuth::token:
        return "One token for the address. Quorvel writes it into the settings of every assistant it can "
               "reach, "
               "and you can read it below for anything it cannot.";
    case EndpointAuth::approval:
        return "No token to hand around. An assistant asks for itself, you answer in a Quorvel window, and "
               "it "
               "gets its own, revocable on its own.";
    }
    // An unmatched value gets no text at all here, rather than the token mode's description.
    return "";
}

// Both credentials that Quorvel writes itself share one line, so a row does not tell an access key
// from the endpoint token. The result does not point into the row and outlives it.
std::string_view ConnectionsPane::Row::provenance() const {
    switch (credential) {
    case CredentialKind::accessKey:
    case CredentialKind::endpointToken:
        return setUpLine;
    case CredentialKind::oauthToken:
        return "approved by you";
    case CredentialKind::unkeyed:
        return "came in with nothing";
    }
    return setUpLine;
}

// Works in two passes: the sessions are first reduced to a set of connection ids and a count, then
// each stored connection becomes a row and looks its id up in that set. A session whose id matches
// no stored connection still adds to the count but marks no row.
ConnectionsPane ConnectionsPane::make(const std::vector<HTTPConnection>& connections,
                                      const std::vector<Session>& sessions, const std::string& url,
                                      const std::optional<std::string>& doorFailure, bool isInviting,
                                      bool isLocalOpen, EndpointAuth auth) {
    std::set<std::string> live;
    std::int64_t httpSessions = 0;
    for (const Session& session : sessions) {
        // Sessions that name no connection did not come over HTTP as far as the pane is concerned:
        // they add neither an id nor to the count.
        if (const auto id = session.via.connection()) {
            live.insert(*id);
            // Counted per session, while the set keeps each id once. Two sessions on connection
            // "a" and one on "b" give `httpSessions` 3 and two connected rows.
            ++httpSessions;
        }
    }
    ConnectionsPane pane;
    pane.rows.reserve(connections.size());
    for (const HTTPConnection& connection : connections) {
        const bool checked = connection.credential == CredentialKind::accessKey ||
                             connection.credential == CredentialKind::endpointToken;
        // The values are matched to the fields of `Row` by position. `nameChecked` and
        // `isConnected` are neighbours of the same type, so swapping them would still compile.
        pane.rows.push_back(Row{connection.id, connection.name.assistant(), connection.displayName(), checked,
                                live.contains(connection.id), connection.credential, connection.createdAt,
                                connection.lastUsedAt});
    }
    // Only approval mode lets an assistant register: in the others nobody is waited for.
    const bool inviting = isInviting && auth == EndpointAuth::approval;
    // Tests the narrowed flag, not the `isInviting` argument: in token mode with the address off,
    // a pending invitation leaves `address` empty.
    if (isLocalOpen || inviting) {
        pane.address = url;
    }
    // A failure shows wherever it is set, also with the address off: a port taken at start must be visible.
    pane.failure = doorFailure;
    // Storing the narrowed flag means `isEmpty` also sees no invitation outside approval mode.
    pane.isInviting = inviting;
    pane.isLocalOpen = isLocalOpen;
    pane.auth = auth;
    pane.httpSessions = httpSessions;
    return pane;
}

namespace {

// `nothingForNone` affects a count of 0 alone: false gives "0 using it", true gives "nothing using
// it". A count of 1 or 2 reads "1 using it" or "2 using it" either way.
std::string usingIt(std::int64_t count, bool nothingForNone) {
    if (count == 1) {
        return "1 using it";
    }
    if (count == 0 && nothingForNone) {
        return "nothing using it";
    }
    return std::to_string(count) + " using it";
}

} // namespace

// The order of the checks decides which state is shown when several hold: off, then failed, then
// open to anything, and the count of sessions last.
std::string ConnectionsPane::line(Way way, std::int64_t directSessions) const {
    if (way == Way::direct) {
        return "always on \u00b7 " + usingIt(directSessions, false);
    }
    // Has to come before the failure check, because `make` keeps a failure even while the address
    // is switched off; otherwise a switched-off address would read "on".
    if (!isLocalOpen) {
        return "off";
    }
    // Comes before the mode check, so an address in open mode that failed is not described as open
    // to anything.
    if (failure) {
        return "on \u00b7 could not open";
    }
    if (auth == EndpointAuth::open) {
        return "on \u00b7 open to anything";
    }
    // The live sessions the summary counts for the address, not the connections stored for it.
    return "on \u00b7 " + usingIt(httpSessions, true);
}

namespace {

/// The figure of the assistants a page lists, its label in the figure's number.
ConnectionsPane::Stat assistantsFigure(std::int64_t count) {
    // Only exactly 1 takes the singular, so none reads "0 assistants".
    return {std::to_string(count), count == 1 ? "assistant" : "assistants",
            ConnectionsPane::Stat::Tone::plain};
}

} // namespace

// The first figure differs in kind between the ways: the direct page shows the session count it is
// given, the local page the number of stored rows. With three stored connections and one live
// session, the local page says "3 assistants" while `line` says "1 using it".
std::vector<ConnectionsPane::Stat> ConnectionsPane::stats(Way way, std::int64_t directSessions,
                                                          std::int64_t port) const {
    if (way == Way::direct) {
        return {assistantsFigure(directSessions),
                {"Built in", "how it connects", Stat::Tone::plain},
                {"None", "setup needed", Stat::Tone::positive}};
    }
    // The local page lists every stored connection while the address is on, and none while it is off.
    return {assistantsFigure(isLocalOpen ? static_cast<std::int64_t>(rows.size()) : 0),
            {std::to_string(port), "port on this computer", Stat::Tone::plain},
            {std::string(modeTitle(auth)), "who gets in",
             auth == EndpointAuth::open ? Stat::Tone::attention : Stat::Tone::positive}};
}

// Uses `isServing` rather than `isOn`, so an address that is switched on but failed still reads
// "Direct only". With 2 direct and 1 HTTP session on a working address the result is "Direct +
// address · 3 connected now".
std::string ConnectionsPane::summaryLine(std::int64_t directSessions) const {
    return std::string(isServing(Way::local) ? "Direct + address" : "Direct only") + " \u00b7 " +
           std::to_string(directSessions + httpSessions) + " connected now";
}

std::string_view ConnectionsPane::pickerBody(EndpointAuth mode) {
    switch (mode) {
    case EndpointAuth::open:
        return "Nothing is checked, so there is nothing to set up: give any assistant the address and it "
               "will "
               "work.";
    case EndpointAuth::token:
        return addSheetBody;
    case EndpointAuth::approval:
        return "Quorvel writes the address, with no token, into the one you pick. The first time it "
               "connects, Quorvel asks you in a window.";
    }
    return addSheetBody;
}

std::string ConnectionsPane::doorNotOpenReason(const std::optional<std::string>& failure) {
    if (!failure) {
        return "Quorvel left its settings as they were, since the local address is switched off";
    }
    // The door's own sentences say what failed and what to do; the summary that quotes them ends them with
    // its own full stop.
    std::string_view why = *failure;
    // Strips a whole run of full stops and spaces, so "The port is taken. " becomes "The port is
    // taken". The empty check must come first: `back()` on an empty view is undefined, and a
    // sentence of nothing but stops and spaces is used up entirely.
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) {
        why.remove_suffix(1);
    }
    return std::string(why);
}

// Keeps "could not open" from being said twice. "the port is taken" gets the full prefix, while
// "the door could not open" is returned as "The door could not open". The search is
// case-sensitive.
std::string ConnectionsPane::failureBody(std::string_view reason) {
    constexpr std::string_view couldNotOpen = "could not open";
    if (reason.find(couldNotOpen) == std::string_view::npos) {
        return "Quorvel could not open the local address: " + std::string(reason);
    }
    // The reason already says it: it stands alone, as a sentence.
    std::string sentence(reason);
    // Capitalises plain ASCII letters only. A first byte outside a to z, such as a capital, a
    // digit or the start of a multi-byte UTF-8 character, is left as it is.
    if (!sentence.empty() && sentence.front() >= 'a' && sentence.front() <= 'z') {
        sentence.front() = static_cast<char>(sentence.front() - 'a' + 'A');
    }
    return sentence;
}

std::optional<std::string_view> ConnectionsPane::useItForUnavailable(EndpointAuth mode) {
    switch (mode) {
    case EndpointAuth::open:
        return "There is nothing to set up: give any assistant the address above and it will work.";
    case EndpointAuth::token:
        return std::nullopt;
    case EndpointAuth::approval:
        // The mode's own text says how an assistant asks and what it gets.
        return "Add\u2026 writes the address into the assistant you pick; any other assistant can be given "
               "the address above.";
    }
    return std::nullopt;
}

std::string ConnectionsPane::addedLine(std::string_view added, const std::optional<std::string>& lastUsed) {
    return "Added " + std::string(added) + " \u00b7 last used " + lastUsed.value_or("never");
}

// The list of rewritten assistants takes precedence: `anyMissed` matters only when that list is
// empty, where it drops the claim that nothing was configured.
std::string ConnectionsPane::reissuedBody(const std::vector<std::string>& rewritten, bool anyMissed) {
    if (rewritten.empty()) {
        // Those left on the old token are named after this, in the warning.
        return anyMissed
                   ? "A new token is set."
                   : "A new token is set. Nothing was configured for it, so there was nothing to update.";
    }
    return "A new token is set, and Quorvel updated " + InWords::list(rewritten) + ".";
}

// The number of names sets the verb and the possessives together. There is no wording for an empty
// list, so callers need at least one name.
std::string ConnectionsPane::backOnDirectBody(const std::vector<std::string>& names) {
    const bool one = names.size() == 1;
    return InWords::list(names) + (one ? " is" : " are") + " back on the direct way: Quorvel wrote " +
           (one ? "its" : "their") + " direct entry back into " + (one ? "its" : "their") + " settings.";
}

std::string ConnectionsPane::notBackOnDirectBody(const std::vector<std::string>& names) {
    const bool one = names.size() == 1;
    return "Quorvel could not write the direct entry back into the settings of " + InWords::list(names) +
           ". Set " + (one ? "it" : "each one") + " up again from " + (one ? "its" : "its own") +
           " page under Assistants.";
}

std::string ConnectionsPane::reissueMissedBody(const std::vector<std::string>& missed) {
    const bool one = missed.size() == 1;
    return "Quorvel could not update " + InWords::list(missed) + (one ? ". Open it" : ". Open each one") +
           " and paste the new token in yourself.";
}

std::string_view ConnectionsPane::onAddressLine(EndpointAuth mode) {
    switch (mode) {
    case EndpointAuth::open:
        return "set up by Quorvel \u00b7 gets in unchecked";
    case EndpointAuth::approval:
        return "set up by Quorvel \u00b7 asks you the first time it connects";
    case EndpointAuth::token:
        // Leaves the switch for the shared return below, which also covers a value that no case
        // names.
        break;
    }
    return setUpLine;
}

// Splits on `doorClosed` first. With the door open, the sentence depends on `rewrite` and `held`
// is not looked at; with it closed, the sentence is assembled from what the files hold.
std::string ConnectionsPane::missedBody(const std::vector<std::string>& missed, Held held, Rewrite rewrite,
                                        bool doorClosed) {
    const bool one = missed.size() == 1;
    const std::string names = InWords::list(missed);
    if (!doorClosed) {
        switch (rewrite) {
        case Rewrite::reissue:
            return reissueMissedBody(missed);
        case Rewrite::toToken:
            return modeChangedMissedBody(missed, EndpointAuth::token);
        case Rewrite::toBareAddress:
            break;
        }
        // Approval stands for open mode here too: `modeChangedMissedBody` only tells token mode
        // from the rest, so both changes to the bare address get the same sentence.
        return modeChangedMissedBody(missed, EndpointAuth::approval);
    }
    // Nothing was written: each is named by what its file still holds.
    std::string holds;
    switch (held) {
    case Held::oldToken:
        // A reissue has just replaced one particular token, hence "the old token"; after a change
        // of mode it is "an old token".
        holds = names + (one ? " still holds " : " still hold ") +
                (rewrite == Rewrite::reissue ? "the old token" : "an old token");
        break;
    case Held::noToken:
        holds = names + (one ? " holds" : " hold") + " the address without a token";
        break;
    case Held::other:
        holds = "Quorvel left " + names + (one ? " as it was" : " as they were");
        break;
    }
    if (rewrite == Rewrite::toBareAddress && held != Held::other) {
        holds += ", which this mode does not take";
    }
    // The joint depends on how `holds` began. "A still holds the old token" continues with ":
    // Quorvel writes neither", while "Quorvel left A as it was" already has Quorvel as its subject
    // and continues with ", since it writes neither".
    return holds + (held == Held::other ? ", since it" : ": Quorvel") +
           " writes neither the address nor a token while the local address is not open. Once it is, set " +
           (one ? "it" : "each one") + " up again.";
}

// Any mode other than token takes the second sentence. Both endings offer the same two ways out,
// in the singular or the plural.
std::string ConnectionsPane::modeChangedMissedBody(const std::vector<std::string>& missed,
                                                   EndpointAuth mode) {
    const bool one = missed.size() == 1;
    const std::string again = one ? " Set it up again from the address above, or switch back."
                                  : " Set each one up again from the address above, or switch back.";
    if (mode == EndpointAuth::token) {
        return InWords::list(missed) + (one ? " has" : " have") +
               " no token for this mode, and Quorvel could not write it in for you." + again;
    }
    return "This mode does not take the token " + InWords::list(missed) +
           " was set up with, and Quorvel could not change that for you." + again;
}

std::string ConnectionsPane::revokedTitle(std::string_view name) {
    return std::string(name) + " is revoked";
}

std::string ConnectionsPane::revokedBody(std::string_view name, EndpointAuth mode) {
    // Left without closing punctuation because each branch continues it. The open mode's ending
    // does not mention closed sessions; the other two do.
    const std::string forgot = "Quorvel forgot " + std::string(name) + "'s connection";
    switch (mode) {
    case EndpointAuth::open:
        // Nothing is checked: a connection removed keeps nothing out.
        return forgot + ", but while anything on this computer gets in, so does " + std::string(name) + ".";
    case EndpointAuth::approval:
        return forgot + " and closed its sessions. If it asks to connect again, Quorvel asks you first.";
    case EndpointAuth::token:
        break;
    }
    return forgot + " and closed its sessions: it stops working until you add it again.";
}

namespace {

/// "switched off." or "not open. " followed by the door's sentence, as sentences of their own.
std::string addressState(const std::optional<std::string>& failure) {
    // The result completes a sentence ending in "the local address is", as both callers write it.
    // With the failure "the port is taken" it gives "not open. The port is taken."
    if (!failure) {
        return "switched off.";
    }
    std::string why = *failure;
    if (!why.empty() && why.front() >= 'a' && why.front() <= 'z') {
        why.front() = static_cast<char>(why.front() - 'a' + 'A');
    }
    // Adds a full stop only where the sentence lacks one, so one that already ends in a stop does
    // not get a second.
    if (!why.empty() && why.back() != '.') {
        why += '.';
    }
    return "not open. " + why;
}

} // namespace

std::string ConnectionsPane::doorNotOpenRefusal(std::string_view name,
                                                const std::optional<std::string>& failure) {
    return std::string(name) + "'s settings were left as they were, because the local address is " +
           addressState(failure);
}

std::string ConnectionsPane::noAddressBody(const std::optional<std::string>& failure) {
    return "There is no address to give out, because the local address is " + addressState(failure);
}

std::string ConnectionsPane::revokeQuestion(std::string_view name) {
    return "Revoke " + std::string(name) + "?";
}

// Checks the most far-reaching effects first: going back to the direct way, with or without a new
// token, then a new token alone, and only then the mode and the credential. Moving the later
// checks up would hide that other assistants are affected.
std::string ConnectionsPane::revokeBody(const Revoking& revoking) {
    // Copied because the sentences are built with `+`, which joins a `std::string` to literals but
    // not a `std::string_view`.
    const std::string name(revoking.name);
    constexpr std::string_view nothingElse = "Nothing else changes: your apps stay switched on.";
    // After "one token serves the whole address, so Quorvel".
    const std::string_view newToken =
        revoking.addressOpen
            ? " issues a new token and puts it into the settings of every other assistant it can reach. "
              "Anywhere you put the token yourself, you will have to put the new one."
            : " issues a new token. While the local address is not open it writes the new one nowhere: set "
              "up again each other assistant you want on the address once it is open.";
    if (revoking.backToDirect) {
        const std::string direct =
            name + " goes back to the direct way: Quorvel writes it back into its settings.";
        if (revoking.reissues) {
            // `newToken` opens with a space and a verb, so it fits directly after "Quorvel also"
            // here and after "Quorvel" below. `nothingElse` is left out wherever a token is
            // reissued, since the other assistants are then affected.
            return direct + " One token serves the whole address, so Quorvel also" + std::string(newToken);
        }
        return direct + " " + std::string(nothingElse);
    }
    if (revoking.reissues) {
        return name + " stops working now: one token serves the whole address, so Quorvel" +
               std::string(newToken);
    }
    // Must precede the credential check: a connection holding the endpoint token would otherwise
    // be told in open mode that it gets in nowhere, while that mode checks nothing.
    if (revoking.mode == EndpointAuth::open) {
        // Nothing is checked: a connection removed keeps nothing out.
        return "Quorvel forgets " + name + "'s connection, but while anything on this computer gets in, so " +
               "does " + name + ". " + std::string(nothingElse);
    }
    if (revoking.credential == CredentialKind::endpointToken) {
        // Outside token mode the token it holds lets it in nowhere already.
        return "Quorvel forgets " + name + "'s connection; the token in its settings lets it in nowhere in " +
               "this mode. " + std::string(nothingElse);
    }
    return name + " stops working until you add it again. " + std::string(nothingElse);
}

// A false `backToDirect` is worded as settings that Quorvel cannot write, so pass false only in
// that case. The closing sentence of the first branch repeats `nothingElse` from `revokeBody`;
// change the two together.
std::string ConnectionsPane::takeOffBody(std::string_view name, bool backToDirect) {
    if (backToDirect) {
        return std::string(name) + " goes back to the direct way: Quorvel writes it back into its settings. "
                                   "Nothing else changes: "
                                   "your apps stay switched on.";
    }
    return "Quorvel cannot write " + std::string(name) +
           "'s settings, so the address stays in them until you take it out; Quorvel no longer counts it as "
           "set up.";
}

} // namespace quorvel
