// Detecting, setting up and opening assistants as the setup actions describe.
#include "QuorvelApp/Assistants/AssistantLauncher.h"

#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelCore/Assistants/AssistantConfigFile.h"
#include "QuorvelCore/Assistants/AssistantSetup.h"
#include "QuorvelCore/Assistants/ClaudeDesktop.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"
#include "QuorvelCore/Support/InWords.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>
#include <filesystem>

namespace quorvel {

namespace {

/// A scheme ("https", "cursor", "vscode-insiders") and a colon, and no white space.
bool formsURL(std::string_view text) {
    // Only the part before the first colon is checked letter by letter: "a+b:" passes with nothing
    // after the colon, while ":x" and "1a:x" fail.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        text.find_first_of(" \t\r\n") != std::string_view::npos) {
        return false;
    }
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(text.front())) {
        return false;
    }
    for (char c : text.substr(0, colon)) {
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// Puts the reason an earlier way failed before the reason of the one tried after it, as in "first;
// second". Without an earlier reason the new one stands alone.
std::string joinedReasons(const std::optional<std::string>& earlier, const std::string& reason) {
    return earlier ? *earlier + "; " + reason : reason;
}

} // namespace

AssistantLauncher::AssistantLauncher(Parts parts)
    : parts_(std::move(parts)) {}

std::string AssistantLauncher::expandedPath(std::string_view path) const {
    constexpr std::string_view configFolder = "~/.config";
    // This test has to precede the one for "~/", which would match the same paths and ignore
    // configHome. The equality check comes first, so the path is longer than the prefix when the
    // character after it is read. "~/.configs/x" fails here and ends up under home.
    if (path == configFolder || (path.starts_with(configFolder) && path[configFolder.size()] == '/')) {
        return parts_.configHome + std::string(path.substr(configFolder.size()));
    }
    if (path == "~" || path.starts_with("~/")) {
        return parts_.home + std::string(path.substr(1));
    }
    return std::string(path);
}

// One sign is enough. Applications are looked for first, then commands, then support paths, and
// the first one found ends the search.
bool AssistantLauncher::isInstalled(Assistant assistant) const {
    const AssistantDetection& detection = assistant.detection();
    for (std::string_view identifier : detection.bundleIdentifiers) {
        if (parts_.effects->applicationPath(identifier)) {
            return true;
        }
    }
    for (std::string_view command : detection.commandNames) {
        if (parts_.effects->executablePath(command)) {
            return true;
        }
    }
    for (std::string_view path : detection.supportPaths) {
        // The overload that takes an error code does not throw for a path that cannot be examined;
        // such a path counts as absent.
        std::error_code ignored;
        if (std::filesystem::exists(expandedPath(path), ignored)) {
            return true;
        }
    }
    return false;
}

// Shared by copyConfiguration, setUp and fallBack, so that all three offer the same bridge entry
// to paste, with the variables of this run handed to it.
std::optional<CopySnippet> AssistantLauncher::snippet(Assistant assistant) const {
    return AssistantSetup::bridgeSnippet(assistant, parts_.pipePath, parts_.bridgeEnvironment);
}

AssistantSetupResult AssistantLauncher::copyConfiguration(Assistant assistant) const {
    if (const std::optional<CopySnippet> found = snippet(assistant)) {
        return copy(*found, Entry::bridge, std::nullopt);
    }
    return AssistantSetupResult::failed("Quorvel has no configuration for " +
                                        std::string(assistant.displayName()));
}

// Tries the assistant's own way of setup first, and turns to fallBack when a link, a command or
// the extension does not work out. The actions that write a file or copy an entry go straight to
// write and copy, which report their own failures.
AssistantSetupResult AssistantLauncher::setUp(Assistant assistant) const {
    const std::string name(assistant.displayName());
    const SetupAction action = AssistantSetup::action(assistant, parts_.pipePath);
    if (!parts_.bridgeEnvironment.empty() && AssistantSetup::registersWithoutEnvironment(assistant)) {
        // A link or a command would register the bridge without the variables it needs here: the entry in
        // the assistant's file, or the one to paste, carries them.
        if (auto edit = AssistantSetup::configFileEdit(assistant, parts_.pipePath)) {
            return write(AssistantSetup::withEnvironment(std::move(*edit), parts_.bridgeEnvironment),
                         Entry::bridge, snippet(assistant), std::nullopt);
        }
        // Reached when there is no settings file to edit, so the entry goes to the clipboard;
        // setup fails only when there is no entry to paste either.
        if (auto own = snippet(assistant)) {
            return copy(*own, Entry::bridge, std::nullopt);
        }
        return AssistantSetupResult::failed("Quorvel has no entry for " + name + " that can carry " +
                                            environmentNames());
    }
    if (const auto* open = action.as<SetupAction::OpenURL>()) {
        // Tested before the link is handed to the system, so a malformed one takes the fallback
        // with a reason of its own.
        if (!formsURL(open->url)) {
            return fallBack(assistant, "its install link is not a URL");
        }
        if (!parts_.effects->open(open->url)) {
            return fallBack(assistant, "nothing on this computer answered " + name + "'s install link");
        }
        return AssistantSetupResult::openedURL(open->url);
    }
    if (const auto* run = action.as<SetupAction::RunCommand>()) {
        const AssistantCommandOutcome outcome = parts_.effects->run(run->command);
        if (outcome.kind == AssistantCommandOutcome::Case::succeeded) {
            return AssistantSetupResult::ranCommand(run->command);
        }
        return fallBack(assistant, commandReason(run->command, outcome));
    }
    if (const auto* write = action.as<SetupAction::WriteConfigFile>()) {
        // The local pointer hides the method of the same name, hence the explicit this; the copy
        // branch below needs it too.
        return this->write(AssistantSetup::withEnvironment(write->edit, parts_.bridgeEnvironment),
                           Entry::bridge, snippet(assistant), std::nullopt);
    }
    if (const auto* copy = action.as<SetupAction::CopyConfiguration>()) {
        return this->copy(AssistantSetup::withEnvironment(copy->snippet, parts_.bridgeEnvironment),
                          Entry::bridge, std::nullopt);
    }
    // Whatever matched none of the branches above is treated as the Claude extension, so a new
    // kind of action needs its own branch before this line.
    if (!parts_.claudeExtensionPath) {
        return fallBack(assistant,
                        "this build of Quorvel carries no " + std::string(ClaudeExtension::fileName));
    }
    if (!parts_.effects->open(*parts_.claudeExtensionPath)) {
        return fallBack(assistant, std::string(ClaudeExtension::fileName) + " would not open");
    }
    return AssistantSetupResult::openedClaudeExtension();
}

// Turns the outcome of a command into a clause that can stand in a message. Both the bridge setup
// and the HTTP setup use it; it does not take out a key, so runOverHTTP redacts what it returns.
std::string AssistantLauncher::commandReason(const std::vector<std::string>& command,
                                             const AssistantCommandOutcome& outcome) const {
    // An empty command has no first word to read, so its name stays empty.
    const std::string name = command.empty() ? std::string() : command.front();
    switch (outcome.kind) {
    case AssistantCommandOutcome::Case::failed:
        // A command that failed without printing anything is told by its status, as in "tool said:
        // exit 2".
        return name + " said: " +
               (outcome.output.empty() ? "exit " + std::to_string(outcome.status) : outcome.output);
    case AssistantCommandOutcome::Case::timedOut:
        return "the " + name + " command did not finish within " + InWords::duration(outcome.limit);
    case AssistantCommandOutcome::Case::couldNotRun:
        // One outcome covers two situations, told apart by looking the command up: a name that is
        // found gets the wording below, and one that is not leaves the switch for the last
        // sentence.
        if (parts_.effects->executablePath(name)) {
            // Found, yet it did not start (or this run starts no command).
            return "the " + name + " command could not be run";
        }
        break;
    case AssistantCommandOutcome::Case::succeeded:
        break;
    }
    return "the " + name + " command is not on this computer";
}

// Takes the next best way after the assistant's own one failed: the settings file, then the
// clipboard, then a plain failure. The reason travels along in each case, and write is given the
// snippet too, so a file that cannot be written still leads to the clipboard.
AssistantSetupResult AssistantLauncher::fallBack(Assistant assistant, std::string reason) const {
    if (auto edit = AssistantSetup::configFileEdit(assistant, parts_.pipePath)) {
        return write(AssistantSetup::withEnvironment(std::move(*edit), parts_.bridgeEnvironment),
                     Entry::bridge, snippet(assistant), std::move(reason));
    }
    if (auto own = snippet(assistant)) {
        return copy(*own, Entry::bridge, std::move(reason));
    }
    return AssistantSetupResult::failed(std::move(reason));
}

// A clipboard that does not take the text is not reported as failed: the result then holds the
// text itself, so that it can be shown. setUpOverHTTP depends on this difference when it decides
// whether to take a new connection back.
AssistantSetupResult AssistantLauncher::copy(const CopySnippet& snippet, Entry entry,
                                             std::optional<std::string> insteadOf) const {
    if (parts_.effects->copyToClipboard(snippet.text)) {
        return carried(AssistantSetupResult::copiedConfiguration(snippet.destination, std::move(insteadOf)),
                       snippet.format, entry);
    }
    return carried(
        AssistantSetupResult::configurationNotCopied(snippet.destination, std::move(insteadOf), snippet.text),
        snippet.format, entry);
}

// Notes on the result which variables the entry was given. Results for HTTP entries pass
// unchanged, since the HTTP methods here add no variables to what they write or copy.
AssistantSetupResult AssistantLauncher::carried(AssistantSetupResult result, SetupFormat format,
                                                Entry entry) const {
    // Only JSON and TOML entries take the variables (`AssistantSetup::withEnvironment`).
    if (entry == Entry::bridge && (format == SetupFormat::json || format == SetupFormat::toml)) {
        return std::move(result).carrying(parts_.bridgeEnvironment);
    }
    return result;
}

// Lists the names alone, so the values of the variables do not show up in a message.
std::string AssistantLauncher::environmentNames() const {
    std::vector<std::string> names;
    for (const auto& [variable, value] : parts_.bridgeEnvironment) {
        names.push_back(variable);
    }
    return InWords::list(names);
}

// Returns the reason the file was not written, and nullopt on success, so a result that holds
// something means failure. The new text is built completely in memory before replace is called; a
// refusal before that call leaves the file as it was.
std::optional<std::string> AssistantLauncher::merge(const ConfigFileEdit& edit, Entry entry) const {
    const std::string path = expandedPath(edit.path);
    std::optional<std::string> present;
    try {
        present = platform::ConfigurationFile::readIfPresent(path);
    } catch (const platform::FileIOError& error) {
        return edit.path + " was left alone: it could not be read (" + error.reason() + ")";
    }
    // An absent file skips this test and reaches upsert as nullopt. Text that is not UTF-8 is
    // refused before anything tries to merge into it.
    if (present && !unicode::isValidUtf8(*present)) {
        return edit.path + " was left alone: it is not UTF-8 text";
    }
    std::string text;
    try {
        text = AssistantConfigFile::upsert(edit, present);
    } catch (const ConfigFileRefusal& refusal) {
        return edit.path + " was left alone: " + refusal.what();
    }
    // An HTTP entry may hold the access token, so its file is to be readable by the owner alone. A
    // bridge entry asks for the file's mode to be kept.
    const auto privacy = entry == Entry::http ? platform::ConfigurationFile::Privacy::ownerOnly
                                              : platform::ConfigurationFile::Privacy::keepMode;
    try {
        platform::ConfigurationFile::replace(path, text, privacy, parts_.setMode);
    } catch (const platform::FileIOError& error) {
        // Told apart by the action named in the error, so the message can say that the permissions
        // were the trouble and not the writing.
        if (error.action() == platform::ConfigurationFile::cannotMakePrivate) {
            return edit.path + " was not written: it could not be made readable by you alone";
        }
        return edit.path + " could not be written";
    } catch (const std::exception&) {
        // Other standard exceptions become a reason as well, so write and rewrite need no handlers
        // of their own.
        return edit.path + " could not be written";
    }
    return std::nullopt;
}

// Writes the entry, and if that fails copies the fallback when there is one. The earlier reason
// says why a preceding way was given up; it goes into the result on success too, so the user
// learns why the file was used instead.
AssistantSetupResult AssistantLauncher::write(const ConfigFileEdit& edit, Entry entry,
                                              const std::optional<CopySnippet>& fallback,
                                              std::optional<std::string> earlier) const {
    const std::optional<std::string> failure = merge(edit, entry);
    if (!failure) {
        return carried(AssistantSetupResult::wroteConfigFile(expandedPath(edit.path), std::move(earlier)),
                       edit.format, entry);
    }
    // The earlier reason is still whole here, because it is moved from only on the branch above,
    // which returns. The joined text reads, for example, "its install link is not a URL; the file
    // could not be written".
    std::string reason = joinedReasons(earlier, *failure);
    if (fallback) {
        return copy(*fallback, entry, std::move(reason));
    }
    return AssistantSetupResult::failed(std::move(reason));
}

// Gives write no fallback, so a settings file that cannot be changed is reported as a failure and
// nothing is put on the clipboard.
AssistantSetupResult AssistantLauncher::putBackOnBridge(Assistant assistant) const {
    std::optional<ConfigFileEdit> edit = AssistantSetup::configFileEdit(assistant, parts_.pipePath);
    if (!edit) {
        return AssistantSetupResult::failed("Quorvel knows no settings file of " +
                                            std::string(assistant.displayName()));
    }
    return write(AssistantSetup::withEnvironment(std::move(*edit), parts_.bridgeEnvironment), Entry::bridge,
                 std::nullopt, std::nullopt);
}

// The edit built here is thrown away and only its existence counts, which is why an empty pipe
// path will do.
bool AssistantLauncher::canPutBackOnBridge(Assistant assistant) {
    return AssistantSetup::configFileEdit(assistant, "").has_value();
}

// Tells three cases apart: no known settings file gives the default holding, a file that cannot be
// read gives unreadable, and anything else, an absent file included, is judged by read.
AssistantHolding AssistantLauncher::holding(Assistant assistant,
                                            const std::optional<AccessKey>& token) const {
    const std::optional<ConfigFileEdit> file = AssistantSetup::configFileEdit(assistant, parts_.pipePath);
    if (!file) {
        return {};
    }
    std::optional<std::string> text;
    try {
        text = platform::ConfigurationFile::readIfPresent(expandedPath(file->path));
    } catch (const std::exception&) {
        return {AssistantHolding::Case::unreadable};
    }
    return AssistantHolding::read(*file, text, parts_.pipePath, parts_.httpURL, token);
}

AssistantHoldings AssistantLauncher::holdings(const std::optional<AccessKey>& token) const {
    AssistantHoldings read;
    for (Assistant assistant : Assistant::allCases()) {
        // An assistant without a known settings file gets no holding at all, instead of a default
        // one.
        if (canPutBackOnBridge(assistant)) {
            read.set(assistant, holding(assistant, token));
        }
    }
    return read;
}

// Checks everything that can refuse before changing anything: HTTP support, the registry, the
// token and the port. Only then is a connection found or recorded and the assistant set up, and
// the result joins the two.
AssistantHTTPSetupResult AssistantLauncher::setUpOverHTTP(Assistant assistant) const {
    const std::string name(assistant.displayName());
    if (!isOffered(assistant.httpSupport())) {
        return AssistantHTTPSetupResult::refused(name +
                                                 " has no documented way to reach a server over HTTP on "
                                                 "this computer");
    }
    AccessKeyRegistry* registry = parts_.accessKeys();
    if (registry == nullptr) {
        return AssistantHTTPSetupResult::refused("this build of Quorvel has no local address");
    }
    const std::optional<AccessKey> key = parts_.endpointKey();
    if (!key) {
        return AssistantHTTPSetupResult::refused(std::string(ConnectionsPane::noTokenToWriteReason));
    }
    // Another program may hold the port: neither the address nor the token goes anywhere, and the entry
    // that works stays.
    if (std::optional<std::string> closed = parts_.doorClosed()) {
        return AssistantHTTPSetupResult::refused(std::move(*closed));
    }
    // Set up again: the assistant keeps the endpoint-token connection it holds, and its settings are written
    // anew.
    std::optional<HTTPConnection> connection;
    // Separates a connection recorded by this call from one that was there before. If the setup
    // fails, only the new one is revoked, so a second attempt cannot cost the assistant the
    // connection it already had.
    bool recorded = false;
    for (const HTTPConnection& held : registry->connections()) {
        // Both the kind of credential and the assistant must match. A connection the assistant
        // holds under another kind is passed over, and one for the endpoint token is recorded
        // beside it.
        if (held.credential == CredentialKind::endpointToken && held.name.assistant() == assistant) {
            connection = held;
            break;
        }
    }
    if (!connection) {
        // Recorded before the settings are touched: if the connection cannot be saved, the setup
        // stops here and the assistant's settings stay as they are.
        try {
            connection =
                registry->record(ConnectionName::assistant(assistant), CredentialKind::endpointToken, *key);
            recorded = true;
        } catch (const std::exception& error) {
            return AssistantHTTPSetupResult::refused("the connection could not be saved (" +
                                                     std::string(error.what()) + ")");
        }
    }
    AssistantSetupResult result = runOverHTTP(assistant, *key);
    // Only a failed result takes the connection back. When the clipboard did not take the entry,
    // the user can still paste it from the result, so its connection has to stay.
    if (result.kind() == AssistantSetupResult::Case::failed) {
        if (recorded) {
            try {
                registry->revoke(connection->id);
            } catch (const std::exception&) {
                // The row stays; the user can revoke it in the Connections pane.
            }
        }
        return AssistantHTTPSetupResult::refused(result.reason());
    }
    std::optional<CopySnippet> showOnce;
    // In these two cases the user has to paste the entry by hand, so it is returned once with the
    // token in it. After a command or a written file there is nothing left to paste.
    if (result.kind() == AssistantSetupResult::Case::copiedConfiguration ||
        result.kind() == AssistantSetupResult::Case::configurationNotCopied) {
        CopySnippet snippet = AssistantSetup::httpCopySnippet(assistant, parts_.httpURL, key);
        if (!snippet.isEmpty()) {
            showOnce = std::move(snippet);
        }
    }
    return AssistantHTTPSetupResult::added(
        AddedConnection{std::move(*connection), std::move(result), std::move(showOnce)});
}

// Sets the assistant up with the bare address: the entry is built without a token, and no
// connection is recorded. The registry is asked for only to learn whether there is a local address
// at all.
AssistantSetupResult AssistantLauncher::setUpAddress(Assistant assistant) const {
    const std::string name(assistant.displayName());
    if (!isOffered(assistant.httpSupport())) {
        return AssistantSetupResult::failed(name + " has no documented way to reach a server over HTTP on "
                                                   "this computer");
    }
    if (parts_.accessKeys() == nullptr) {
        return AssistantSetupResult::failed("this build of Quorvel has no local address");
    }
    if (std::optional<std::string> closed = parts_.doorClosed()) {
        return AssistantSetupResult::failed(std::move(*closed));
    }
    CopySnippet snippet = AssistantSetup::httpCopySnippet(assistant, parts_.httpURL, std::nullopt);
    // An empty snippet has nothing to paste and becomes nullopt, so that the tests for a fallback
    // here and in write do not copy an empty text.
    std::optional<CopySnippet> fallback =
        snippet.isEmpty() ? std::nullopt : std::optional<CopySnippet>(std::move(snippet));
    if (auto edit = AssistantSetup::httpConfigFileEdit(assistant, parts_.httpURL, std::nullopt)) {
        return write(*edit, Entry::http, fallback, std::nullopt);
    }
    if (fallback) {
        return copy(*fallback, Entry::http, std::nullopt);
    }
    return AssistantSetupResult::failed("Quorvel has no HTTP configuration for " + name);
}

// Carries out the HTTP action with the token in it. The command and its output are redacted before
// they enter a result, while snippets keep the token because the user needs it to paste.
AssistantSetupResult AssistantLauncher::runOverHTTP(Assistant assistant, const AccessKey& key) const {
    const std::string name(assistant.displayName());
    const std::optional<SetupAction> action = AssistantSetup::httpAction(assistant, parts_.httpURL, key);
    if (!action) {
        return AssistantSetupResult::failed("Quorvel has no HTTP configuration for " + name);
    }
    if (action->as<SetupAction::OpenURL>() != nullptr ||
        action->as<SetupAction::OpenClaudeExtension>() != nullptr) {
        return AssistantSetupResult::failed(name + " cannot be set up over HTTP by a link");
    }
    if (const auto* run = action->as<SetupAction::RunCommand>()) {
        const AssistantCommandOutcome outcome = parts_.effects->run(run->command);
        if (outcome.kind == AssistantCommandOutcome::Case::succeeded) {
            // The command has already run with the real token; only the words kept for display are
            // redacted.
            std::vector<std::string> shown;
            for (const std::string& word : run->command) {
                shown.push_back(AssistantSetup::redactingKey(key, word));
            }
            return AssistantSetupResult::ranCommand(std::move(shown));
        }
        // A command's output may repeat its arguments, the token among them, so the whole reason
        // is redacted before it goes on into a message.
        return fallBackOverHTTP(assistant, key,
                                AssistantSetup::redactingKey(key, commandReason(run->command, outcome)));
    }
    if (const auto* write = action->as<SetupAction::WriteConfigFile>()) {
        CopySnippet fallback = AssistantSetup::httpCopySnippet(assistant, parts_.httpURL, key);
        return this->write(write->edit, Entry::http,
                           fallback.isEmpty() ? std::nullopt
                                              : std::optional<CopySnippet>(std::move(fallback)),
                           std::nullopt);
    }
    // The branches above leave only the copy action, and this line relies on that: a new kind of
    // action must get its branch before it.
    return copy(action->as<SetupAction::CopyConfiguration>()->snippet, Entry::http, std::nullopt);
}

// Follows the order of fallBack with the HTTP entry: the settings file, then the clipboard, then a
// plain failure, each with the reason. The reason is used as given, so a caller has to redact it
// first.
AssistantSetupResult AssistantLauncher::fallBackOverHTTP(Assistant assistant, const AccessKey& key,
                                                         std::string reason) const {
    CopySnippet snippet = AssistantSetup::httpCopySnippet(assistant, parts_.httpURL, key);
    std::optional<CopySnippet> fallback =
        snippet.isEmpty() ? std::nullopt : std::optional<CopySnippet>(std::move(snippet));
    if (auto edit = AssistantSetup::httpConfigFileEdit(assistant, parts_.httpURL, key)) {
        return write(*edit, Entry::http, fallback, std::move(reason));
    }
    if (fallback) {
        return copy(*fallback, Entry::http, std::move(reason));
    }
    return AssistantSetupResult::failed(std::move(reason));
}

// Takes the token as it is now; the overload lets a caller name the token to write, or nullopt for
// the bare address.
AssistantLauncher::RewriteOutcome AssistantLauncher::rewriteHTTPConfigurations() const {
    return rewriteHTTPConfigurations(parts_.endpointKey());
}

// Collects the assistants concerned, asks once whether the port can be trusted to be ours, then
// keeps or rewrites each and finally reads their files again. Each collected assistant ends up in
// exactly one of kept, rewritten and failed.
AssistantLauncher::RewriteOutcome
AssistantLauncher::rewriteHTTPConfigurations(const std::optional<AccessKey>& key) const {
    RewriteOutcome outcome;
    AccessKeyRegistry* registry = parts_.accessKeys();
    if (registry == nullptr) {
        return outcome;
    }
    // A copy from before the pass, so rows that holdTokenRow records meanwhile do not show in it.
    // That is enough, because each assistant is handled once.
    const std::vector<HTTPConnection> rows = registry->connections();
    std::vector<Assistant> assistants;
    // Both loops below may offer the same assistant, and the search keeps it from being rewritten
    // twice. Where onAddress is set it has the last word, even over a token row.
    const auto take = [&](Assistant assistant) {
        if (std::ranges::find(assistants, assistant) == assistants.end() &&
            (!parts_.onAddress || parts_.onAddress(assistant))) {
            assistants.push_back(assistant);
        }
    };
    // Without a token only the recorded way says who is on the address: a token row alone is a dead one.
    if (key) {
        for (const HTTPConnection& row : rows) {
            if (row.isEndpointToken()) {
                if (const auto assistant = row.name.assistant()) {
                    take(*assistant);
                }
            }
        }
    }
    // Adds those that are on the address without a token row, as setUpAddress leaves them.
    if (parts_.onAddress) {
        for (Assistant assistant : Assistant::allCases()) {
            if (isOffered(assistant.httpSupport())) {
                take(assistant);
            }
        }
    }
    // Nothing is written while another program may hold the port: each is missed, for the person to see,
    // but for one whose file holds what would be written already.
    if (!assistants.empty()) {
        // Asked only when there is someone to write for, and once, so that the whole pass goes by
        // the same answer.
        outcome.doorClosed = parts_.doorClosed();
    }
    const EndpointAuth wanted = key ? EndpointAuth::token : EndpointAuth::approval;
    for (Assistant assistant : assistants) {
        if (holding(assistant, key).isTakenBy(wanted)) {
            outcome.kept.push_back(assistant);
        } else {
            // While the port is in doubt rewrite is not called at all, and the assistant counts as
            // failed.
            const bool written = !outcome.doorClosed && rewrite(assistant, key);
            (written ? outcome.rewritten : outcome.failed).push_back(assistant);
            if (!written) {
                continue;
            }
        }
        // Reached by the kept and the rewritten alike, so an assistant whose file already held the
        // token gets its missing row as well. A failed one has left the loop body before this.
        if (key) {
            holdTokenRow(*registry, rows, assistant, *key);
        }
    }
    // Read after all the writing, so the holdings show what each file contains now, those of the
    // failed included.
    for (Assistant assistant : assistants) {
        outcome.holdings.set(assistant, holding(assistant, key));
    }
    return outcome;
}

void AssistantLauncher::holdTokenRow(AccessKeyRegistry& registry, const std::vector<HTTPConnection>& rows,
                                     Assistant assistant, const AccessKey& key) const {
    // One set up on the bare address now holds the token, as a setup with the token would have recorded.
    const bool held = std::ranges::any_of(rows, [assistant](const HTTPConnection& row) {
        return row.isEndpointToken() && row.name.assistant() == assistant;
    });
    if (held) {
        return;
    }
    try {
        registry.record(ConnectionName::assistant(assistant), CredentialKind::endpointToken, key);
    } catch (const std::exception&) {
        // Its settings hold the token all the same; it is listed once a row can be saved.
    }
}

// Brings one assistant's settings up to the given token without involving the user: of the actions
// only a command is carried out, and otherwise the settings file is edited. Nothing is opened or
// copied to the clipboard.
bool AssistantLauncher::rewrite(Assistant assistant, const std::optional<AccessKey>& key) const {
    if (key) {
        const std::optional<SetupAction> action = AssistantSetup::httpAction(assistant, parts_.httpURL, *key);
        if (action) {
            if (const auto* run = action->as<SetupAction::RunCommand>()) {
                // A command that does not succeed is not the end: control goes on to the file edit
                // below.
                if (parts_.effects->run(run->command).kind == AssistantCommandOutcome::Case::succeeded) {
                    return true;
                }
            }
        }
    }
    // Without a token the entry is the bare address, written where Quorvel knows the file.
    const std::optional<ConfigFileEdit> edit =
        AssistantSetup::httpConfigFileEdit(assistant, parts_.httpURL, key);
    // merge returns a reason on failure, so its negation means the file was written. Without a
    // known file the answer is false.
    return edit && !merge(*edit, Entry::http);
}

bool AssistantLauncher::open(Assistant assistant, AssistantEffects& effects) {
    for (std::string_view identifier : assistant.detection().bundleIdentifiers) {
        if (const auto path = effects.applicationPath(identifier)) {
            // An application that is found but does not open does not end the search; the next
            // identifier is tried.
            if (effects.openApplication(*path)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace quorvel
