/*
 * Puts together what is shown about one assistant: the ways to set it up, the sentences that
 * explain its state, and the action to offer. `make` fills the structure, asking `directWay` and
 * `localWay` for the entry text of each way and choosing the set-up line. The static functions
 * word a single situation from their arguments alone and share no state. The const methods read a
 * finished detail: `direct` searches `ways`, and `stateTitle` and `primaryAction` follow `state`.
 */
#include "QuorvelCore/Assistants/AssistantDetail.h"

#include "QuorvelCore/Assistants/AssistantSetup.h"
#include "QuorvelCore/Support/InWords.h"

namespace quorvel {

namespace {

std::optional<AssistantDetail::Way> directWay(Assistant assistant, std::string_view pipePath,
                                              const AssistantSetup::BridgeEnvironment& environment) {
    // The way is filled by position, so the order of the fields of `Way` matters here. Its set-up
    // line is left out because `make` adds it, and no snippet means no direct way.
    if (auto snippet = AssistantSetup::bridgeSnippet(assistant, pipePath, environment)) {
        return AssistantDetail::Way{ConnectionsPane::Way::direct, std::move(snippet->destination),
                                    std::move(snippet->text), snippet->format, std::nullopt};
    }
    return std::nullopt;
}

// A configuration file that can be edited comes first, text to copy second, and with neither there
// is no local way. The flag given to `localSetUpLine` has to match the branch, as it decides
// whether the sentence speaks of a file or of the clipboard.
std::optional<AssistantDetail::Way> localWay(Assistant assistant, const AssistantDetail::LocalOffer& offer) {
    std::optional<std::string> note = AssistantDetail::localNote(assistant, offer.auth);
    // The set-up line goes by whether a key is present, while the note goes by `offer.auth`, so
    // the offer has to keep the two in step for the texts to agree.
    const bool withToken = offer.key.has_value();
    if (auto edit = AssistantSetup::httpConfigFileEdit(assistant, offer.url, offer.key)) {
        return AssistantDetail::Way{ConnectionsPane::Way::local,
                                    std::move(edit->path),
                                    std::move(edit->snippet),
                                    edit->format,
                                    std::move(note),
                                    AssistantDetail::localSetUpLine(assistant, true, withToken)};
    }
    CopySnippet snippet = AssistantSetup::httpCopySnippet(assistant, offer.url, offer.key);
    if (!snippet.isEmpty()) {
        return AssistantDetail::Way{ConnectionsPane::Way::local,
                                    std::move(snippet.destination),
                                    std::move(snippet.text),
                                    snippet.format,
                                    std::move(note),
                                    AssistantDetail::localSetUpLine(assistant, false, withToken)};
    }
    return std::nullopt;
}

/// What Set up does when the assistant's link or command cannot carry the entry's variables.
std::string carryingSetUpLine(Assistant assistant, const AssistantSetup::BridgeEnvironment& environment) {
    const std::string name(assistant.displayName());
    std::vector<std::string> variables;
    // Only the variables' names reach the sentence; their values are left out of it.
    for (const auto& [variable, value] : environment) {
        variables.push_back(variable);
    }
    const std::string names = InWords::list(variables);
    // Any method other than the command line is worded as an install link, so this sentence suits
    // only assistants that register by one of the two.
    const std::string way =
        assistant.setupMethod() == AssistantSetupMethod::commandLine ? "command" : "install link";
    // The edit itself is thrown away. The call only finds out whether this assistant has a
    // configuration file to write, which decides between the file sentence and the clipboard
    // sentence.
    if (AssistantSetup::configFileEdit(assistant, {})) {
        return "Quorvel adds one entry to " + name +
               "'s MCP configuration file, leaving every other server in " +
               "it as it was. The entry carries " + names + " in \"env\", which " + name + "'s own " + way +
               " cannot.";
    }
    return name + "'s own " + way + " cannot carry " + names +
           ", so Set up puts the exact text, carrying them, on your clipboard and says where it goes.";
}

} // namespace

std::string_view AssistantDetail::State::accessibilityValue() const {
    // The cases mirror those of `stateTitle` in shorter words, so a new state needs a text in
    // both. There is no default label, which lets a compiler warn about a case left out; the last
    // case breaks to the final return so that every path gives a text.
    switch (kind) {
    case Case::setUp:
        return "set up";
    case Case::connected:
        return "connected";
    case Case::notSetUp:
        return "not set up";
    case Case::notUpdated:
        return "not updated";
    case Case::elsewhere:
        return "another entry under Quorvel's name";
    case Case::missing:
        // `confirming` changes the words for this state alone.
        return confirming ? "not in its settings yet" : "not in its settings";
    case Case::unreadable:
        return "its settings file cannot be read";
    case Case::addressOff:
        return "the local address is off";
    case Case::notInstalled:
        break;
    }
    return "not installed";
}

AssistantDetail AssistantDetail::make(Assistant assistant, State state, std::string_view pipePath,
                                      const AssistantSetup::BridgeEnvironment& environment,
                                      AssistantHTTPOffer http, const std::optional<LocalOffer>& local) {
    AssistantDetail detail;
    detail.assistant = assistant;
    detail.state = state;
    detail.blurb = std::string(assistant.blurb());
    // The usual line holds when there are no variables, or when the assistant's own registration
    // does not leave them out. With one variable and an assistant that
    // `registersWithoutEnvironment`, the line from `carryingSetUpLine` is used instead.
    detail.setUpLine = environment.empty() || !AssistantSetup::registersWithoutEnvironment(assistant)
                           ? setUpLineFor(assistant)
                           : carryingSetUpLine(assistant, environment);
    detail.restartNote = assistant.restartNote();
    // The direct way goes in ahead of the local one, so `ways` holds none, one or two elements in
    // that order. It takes the line chosen above, which therefore has to be set first.
    if (auto way = directWay(assistant, pipePath, environment)) {
        way->setUpLine = detail.setUpLine;
        detail.ways.push_back(std::move(*way));
    }
    // Both are needed: an offer to build the entry from, and an HTTP offer that is available.
    if (local && http.isAvailable()) {
        if (auto way = localWay(assistant, *local)) {
            detail.ways.push_back(std::move(*way));
        }
    }
    // Moved only here, after `isAvailable` has been asked.
    detail.http = std::move(http);
    detail.guideURL = guideURLFor(assistant);
    detail.downloadURL = std::string(assistant.downloadURL());
    return detail;
}

std::string AssistantDetail::setUpLineFor(Assistant assistant) {
    const std::string name(assistant.displayName());
    // Each sentence promises what Set up does for that method, so a change in how a method sets up
    // has to be carried over to its text. `copy` breaks out to the clipboard sentence at the end.
    switch (assistant.setupMethod()) {
    case AssistantSetupMethod::claudeExtension:
        return "Quorvel opens the Claude extension it ships with, and " + name +
               " shows its own install prompt. Nothing is written to " + name + "'s configuration file.";
    case AssistantSetupMethod::deeplink:
        return "Quorvel opens " + name + "'s own install link. " + name +
               " shows the command it is about to add and asks you to confirm.";
    case AssistantSetupMethod::commandLine:
        return "Quorvel runs " + name +
               "'s own command to register Quorvel, so the assistant's own tool writes its own "
               "configuration.";
    case AssistantSetupMethod::configFile:
        return "Quorvel adds one entry to " + name +
               "'s MCP configuration file, leaving every other server in it as it was.";
    case AssistantSetupMethod::copy:
        break;
    }
    return name + " has no configuration Quorvel can safely write, so Set up puts the exact text on your "
                  "clipboard and says where it goes.";
}

std::string AssistantDetail::localSetUpLine(Assistant assistant, bool intoFile, bool withToken) {
    const std::string name(assistant.displayName());
    // The phrase is worded to fit the middle of either sentence below, after "entry with".
    const std::string entry = withToken ? "the local address and the token" : "the local address";
    if (intoFile) {
        return "Quorvel adds one entry with " + entry + " to " + name +
               "'s MCP configuration file, leaving every other server in it as it was.";
    }
    return name + " has no configuration Quorvel can safely write, so Set up puts the entry with " + entry +
           " on your clipboard and says where it goes.";
}

std::string AssistantDetail::guideURLFor(Assistant assistant) {
    // The last segment is the raw value, not the display name, so changing a raw value changes the
    // guide's address. `guideSite` has to come without a final slash, or the address would hold
    // two.
    return std::string(guideSite) + "/connect/" + std::string(assistant.rawValue());
}

std::optional<std::string> AssistantDetail::localNote(Assistant assistant, EndpointAuth auth) {
    // Token mode has no note, which is why the result is optional. The other two modes each
    // explain why the entry carries no token.
    switch (auth) {
    case EndpointAuth::open:
        return "Nothing is checked right now, so this carries no token. Anything on this computer that "
               "reaches "
               "the "
               "address gets in.";
    case EndpointAuth::token:
        return std::nullopt;
    case EndpointAuth::approval:
        break;
    }
    return "No token here, on purpose. " + std::string(assistant.displayName()) +
           " will ask to connect the first time it reaches Quorvel, and you answer in a window Quorvel "
           "opens.";
}

std::string AssistantDetail::notUpdatedReason(const AssistantHolding& holding, EndpointAuth mode) {
    using Case = AssistantHolding::Case;
    // The order matters: a held token in token mode is an outdated one, and only after this test
    // does the next one, for any held token, mean that the mode takes none. A token held while the
    // mode is approval therefore gets the second text.
    if (holding.kind == Case::token && mode == EndpointAuth::token) {
        return "Its settings hold a token that no longer lets it in. Set it up again for the token of now.";
    }
    if (holding.kind == Case::token) {
        return "Its settings hold a token, which " + std::string(ConnectionsPane::modeTitle(mode)) +
               " does not take. Set it up again for the address alone.";
    }
    // `mode` is not looked at here, so the text fits only while the address asks for a token. Any
    // holding not named above gets the general sentence at the end.
    if (holding.kind == Case::bareAddress) {
        return "Its settings hold the address without the token that Token asks for. Set it up again to "
               "write the token in.";
    }
    return "Quorvel could not carry the last change of the local address into its settings. Set it up again.";
}

std::string AssistantDetail::missingReason(Assistant assistant, std::string_view file, bool confirming,
                                           bool opensLink) {
    const std::string name(assistant.displayName());
    // Waiting for the user's confirmation wins over `opensLink`, which is not looked at in that
    // case.
    if (confirming) {
        return name +
               " asks you to confirm the entry its install link brings. Once you have, its settings file, " +
               std::string(file) + ", holds it and this page says so; until then " + name +
               " does not reach Quorvel.";
    }
    // Ends with a space because one of the two endings below is joined straight on.
    const std::string held = "Its settings file, " + std::string(file) +
                             ", holds no entry under Quorvel's name, so " + name +
                             " does not reach Quorvel. ";
    if (opensLink) {
        return held + "Set up again opens " + name + "'s install link, and " + name +
               " asks you to confirm it.";
    }
    return held + "Set up again puts Quorvel's entry back.";
}

std::string AssistantDetail::unreadableReason(Assistant assistant, std::string_view file,
                                              const AssistantHolding& holding) {
    const std::string name(assistant.displayName());
    // The problem lands after a colon and before a full stop, so it should read as a fragment
    // without its own full stop. An empty one is replaced, or the sentence would have a gap there.
    const std::string why = holding.problem.empty() ? "it could not be read" : holding.problem;
    return "Quorvel cannot read its settings file, " + std::string(file) + ": " + why +
           ". Until the file is " + "mended, " + name +
           " may not load Quorvel, and Set up cannot add it. This page reads the file " +
           "again when you come back to it.";
}

std::string AssistantDetail::addressOffReason(Assistant assistant) {
    // The promise of the direct way goes with `primaryAction`, which offers Set up again for this
    // state.
    const std::string name(assistant.displayName());
    return "Its settings reach Quorvel at the local address, which is switched off, so " + name +
           " cannot reach Quorvel until the local address is on again in Connections. Set up again puts it "
           "on the direct way instead.";
}

std::string AssistantDetail::actionTitle(Action action, Assistant assistant) {
    // `none` gives an empty title, so a caller has to treat it as no button. It is what
    // `primaryAction` returns for an unreadable settings file.
    switch (action) {
    case Action::setUp:
        return "Set up";
    case Action::setUpAgain:
        return "Set up again";
    case Action::open:
        return "Open " + std::string(assistant.displayName());
    case Action::none:
        return {};
    case Action::get:
        break;
    }
    return "Get " + std::string(assistant.displayName());
}

const AssistantDetail::Way* AssistantDetail::direct() const {
    // The pointer leads into `ways`, so it holds only as long as the detail lives and that list is
    // not changed. It is null when no direct way was found, and a local way is not taken in its
    // place.
    for (const Way& way : ways) {
        if (way.kind == ConnectionsPane::Way::direct) {
            return &way;
        }
    }
    return nullptr;
}

std::optional<std::string> AssistantDetail::destination() const {
    // This and the two methods below speak of the direct way only. An assistant with just a local
    // way gives nothing here, though `ways` is not empty.
    const Way* way = direct();
    return way != nullptr ? std::optional<std::string>(way->destination) : std::nullopt;
}

std::optional<std::string> AssistantDetail::configuration() const {
    const Way* way = direct();
    return way != nullptr ? std::optional<std::string>(way->configuration) : std::nullopt;
}

std::optional<SetupFormat> AssistantDetail::format() const {
    const Way* way = direct();
    return way != nullptr ? std::optional<SetupFormat>(way->format) : std::nullopt;
}

std::string_view AssistantDetail::stateTitle() const {
    // The longer counterpart of `accessibilityValue`; the two should tell the same thing about
    // each state.
    switch (state.kind) {
    case State::Case::setUp:
        return "Set up on this computer";
    case State::Case::connected:
        return "Connected now";
    case State::Case::notSetUp:
        return "On this computer, not set up yet";
    case State::Case::notUpdated:
        return "Not updated, set it up again";
    case State::Case::elsewhere:
        return "Its entry points elsewhere";
    case State::Case::missing:
        return state.confirming ? "Not in its settings yet" : "Not in its settings";
    case State::Case::unreadable:
        return "Its settings file cannot be read";
    case State::Case::addressOff:
        return "The local address is off";
    case State::Case::notInstalled:
        break;
    }
    return "Not on this computer";
}

AssistantDetail::Action AssistantDetail::primaryAction() const {
    switch (state.kind) {
    case State::Case::setUp:
        // Opening is offered only where `canOpen` allows it, and setting up again is the fallback.
        // A connected assistant gets Set up again without a look at `canOpen`.
        return state.canOpen ? Action::open : Action::setUpAgain;
    case State::Case::connected:
        return Action::setUpAgain;
    case State::Case::notSetUp:
        return Action::setUp;
    case State::Case::notUpdated:
    case State::Case::elsewhere:
    case State::Case::missing:
    case State::Case::addressOff:
        return Action::setUpAgain;
    case State::Case::unreadable:
        // No action is offered because, as `unreadableReason` tells the user, Set up cannot add
        // the entry until the file is mended.
        return Action::none;
    case State::Case::notInstalled:
        break;
    }
    return Action::get;
}

} // namespace quorvel
