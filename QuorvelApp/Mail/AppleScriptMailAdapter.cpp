/*
 * Turns each mail request into one AppleScript text, runs it, and converts the reply descriptor
 * into plain records. A read operation builds the script and a parse callback, and `run` hands
 * both to the main queue, where `runOnMain` starts Mail if needed, runs the script, retries once
 * in one case and calls the callback. Exceptions thrown there travel back through a future to the
 * blocked caller. Replies are positional, so the item order in each script and the indexes in its
 * callback have to change together. Two marker texts report a missing mailbox or message.
 */
#include "QuorvelApp/Mail/AppleScriptMailAdapter.h"

#include "QuorvelCore/Mail/MailAccessError.h"
#include "QuorvelCore/Mail/MailScriptRecovery.h"

#include <charconv>
#include <future>
#include <limits>
#include <unordered_set>

namespace quorvel {

using platform::ScriptDescriptor;
using platform::ScriptOutcome;

namespace {

// Puts a newline between lines but not after the last: {"a", "b"} gives "a\nb", and an empty list
// gives an empty string.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) {
            text.push_back('\n');
        }
        text += lines[k];
    }
    return text;
}

// Built once, on first use, and shared by reference afterwards, since the text depends on no
// argument. The script returns a flat list of {account, name, message count, unread count} rows, a
// parent before its nested mailboxes. Mailboxes outside the accounts come first, with "" as their
// account. `my` directs the recursive call to the script's own handler instead of to Mail.
const std::string& mailboxListScript() {
    static const std::string script = joinedLines({
        "on walkMailboxes(boxList, acctName)",
        "    set collected to {}",
        "    tell application \"Mail\"",
        "        repeat with mb in boxList",
        "            set end of collected to {acctName, name of mb, count of messages of mb, unread count of "
        "mb}",
        "            set collected to collected & (my walkMailboxes(mailboxes of mb, acctName))",
        "        end repeat",
        "    end tell",
        "    return collected",
        "end walkMailboxes",
        "tell application \"Mail\"",
        "    set boxes to my walkMailboxes(mailboxes, \"\")",
        "    repeat with acct in accounts",
        "        set boxes to boxes & (my walkMailboxes(mailboxes of acct, name of acct))",
        "    end repeat",
        "end tell",
        "return boxes",
    });
    return script;
}

// Script lines that leave the wanted mailbox in `targetBox` or end the script with the marker text
// that `rejectMissingMailbox` looks for. They rely on the `findMailbox` handler and the open
// `tell` block that `mailboxScript` puts before them.
std::vector<std::string> locatorLines(const std::string& mailbox, const MailAccountScope& scope) {
    const std::string box = AppleScriptMailAdapter::quoted(mailbox);
    switch (scope.kind) {
    // The `missing value` test makes the first hit stay: when two accounts share the name, the
    // second is searched only if the first had no such mailbox.
    case MailAccountScope::Kind::account:
        return {
            "set targetBox to missing value",
            "repeat with acct in accounts",
            "    if (name of acct) is " + AppleScriptMailAdapter::quoted(scope.name) +
                " and targetBox is missing value then",
            "        set targetBox to my findMailbox(mailboxes of acct, " + box + ")",
            "    end if",
            "end repeat",
            "if targetBox is missing value then return \"quorvel-no-mailbox\"",
        };
    // Searches just the application's own top-level mailbox list and what is nested in it; no
    // account is visited.
    case MailAccountScope::Kind::noAccount:
        return {
            "set targetBox to my findMailbox(mailboxes, " + box + ")",
            "if targetBox is missing value then return \"quorvel-no-mailbox\"",
        };
    case MailAccountScope::Kind::anyAccount:
        break;
    }
    // With any account allowed, the accounts are tried in Mail's order and the mailboxes outside
    // them last, so an "Archive" inside an account wins over one outside.
    return {
        "set targetBox to missing value",
        "repeat with acct in accounts",
        "    if targetBox is missing value then",
        "        set targetBox to my findMailbox(mailboxes of acct, " + box + ")",
        "    end if",
        "end repeat",
        "if targetBox is missing value then",
        "    set targetBox to my findMailbox(mailboxes, " + box + ")",
        "end if",
        "if targetBox is missing value then return \"quorvel-no-mailbox\"",
    };
}

/// The mailbox finder, the locator and then the operation's own lines.
std::string mailboxScript(const std::string& mailbox, const MailAccountScope& scope,
                          const std::vector<std::string>& operation) {
    // The handler stands ahead of the `tell` block because AppleScript takes handlers only at the
    // top level of a script. `contents of mb` returns the mailbox itself instead of a reference to
    // the loop variable's place in `boxList`. The last line opens a block that the operation's
    // lines must close, which is why each operation ends with "end tell".
    std::vector<std::string> lines = {
        "on findMailbox(boxList, targetName)",
        "    tell application \"Mail\"",
        "        repeat with mb in boxList",
        "            if (name of mb) is targetName then return contents of mb",
        "            set nested to my findMailbox(mailboxes of mb, targetName)",
        "            if nested is not missing value then return nested",
        "        end repeat",
        "    end tell",
        "    return missing value",
        "end findMailbox",
        "tell application \"Mail\"",
    };
    // `front()` and `begin() + 1` need a locator that is not empty; each branch of `locatorLines`
    // returns at least two lines.
    const std::vector<std::string> locator = locatorLines(mailbox, scope);
    lines.push_back("    " + locator.front());
    lines.insert(lines.end(), locator.begin() + 1, locator.end());
    lines.insert(lines.end(), operation.begin(), operation.end());
    return joinedLines(lines);
}

// Scalar replies reach the adapter in their text form: counts in decimal, dates as ISO 8601 date-times, flags
// as "true" or "false". The text "missing value" stands for no value.

std::string textOf(const ScriptDescriptor* descriptor) {
    // A null descriptor, one without text and the "missing value" text all become an empty string,
    // so callers may pass the result of `itemAt` on without a null check.
    if (descriptor == nullptr || !descriptor->stringValue || *descriptor->stringValue == "missing value") {
        return {};
    }
    return *descriptor->stringValue;
}

// The whole text has to be a decimal number that fits 32 bits. "42" gives 42, while "", "42
// messages" and "2147483648" give 0 rather than an error.
std::int64_t countOf(const ScriptDescriptor* descriptor) {
    const std::string text = textOf(descriptor);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return 0;
    }
    return value;
}

// Text that does not parse, an absent date included, becomes the Unix epoch, so one undated
// message does not make the whole reply fail.
Instant dateOf(const ScriptDescriptor* descriptor) {
    return iso8601::parse(textOf(descriptor)).value_or(instantFromUnixSeconds(0));
}

// Only the exact text "true" counts; an absent flag reads as false, which for the read status
// means unread.
bool flagOf(const ScriptDescriptor* descriptor) {
    return textOf(descriptor) == "true";
}

// Runs before `requiredLists` in the mailbox operations, because the marker arrives as plain text
// where a result would be a list.
void rejectMissingMailbox(const ScriptDescriptor& reply, const std::string& mailbox) {
    if (reply.stringValue && *reply.stringValue == "quorvel-no-mailbox") {
        throw MailAccessError::noSuchMailbox(mailbox);
    }
}

/// The lists at positions 1...count of the reply, or `scriptFailed` when one is missing.
std::vector<const ScriptDescriptor*> requiredLists(const ScriptDescriptor& reply, std::int64_t count) {
    // Positions are one-based as in AppleScript, while the returned vector is zero-based: position
    // 1 of the reply is `lists[0]`. The pointers come from the reply and are used only inside the
    // parse callback that received it.
    std::vector<const ScriptDescriptor*> lists;
    for (std::int64_t position = 1; position <= count; ++position) {
        const ScriptDescriptor* item = reply.itemAt(position);
        if (item == nullptr) {
            throw MailAccessError::scriptFailed("unexpected reply shape");
        }
        lists.push_back(item);
    }
    return lists;
}

/// A script that did not end with a reply: its error number, when there is one, and its message.
struct ScriptFailure {
    // Empty for a script that failed to compile, and then never equal to `automationDeniedNumber`.
    std::optional<std::int64_t> number;
    std::string message;
};

// Call this only for an outcome that is not a reply. An execution error without a message gets one
// made from its number, such as "AppleScript error -1728", or "AppleScript error unknown" when
// there is no number either.
ScriptFailure failureOf(const ScriptOutcome& outcome) {
    if (outcome.kind == ScriptOutcome::Kind::compileFailure) {
        return {std::nullopt, "script failed to compile"};
    }
    ScriptFailure failure{outcome.error.number, {}};
    if (outcome.error.message) {
        failure.message = *outcome.error.message;
    } else {
        failure.message = "AppleScript error " +
                          (failure.number ? std::to_string(*failure.number) : std::string("unknown"));
    }
    return failure;
}

// The Apple event error for a user who has not allowed this application to control the other one.
// Starting Mail again cannot change that, so `runOnMain` reports it without a retry.
constexpr std::int64_t automationDeniedNumber = -1743;

} // namespace

// The queue is held by reference and must outlive the adapter; the runner and the application are
// kept alive by shared ownership.
AppleScriptMailAdapter::AppleScriptMailAdapter(MainQueue& mainQueue,
                                               std::shared_ptr<platform::ScriptRunner> runner,
                                               std::shared_ptr<MailApplication> application)
    : mainQueue_(mainQueue)
    , runner_(std::move(runner))
    , application_(std::move(application)) {}

// Every caller-supplied name or id placed in a script goes through here, so that a quote in it
// cannot end the literal early. The input a"b\c comes out as "a\"b\\c", outer quotes included.
std::string AppleScriptMailAdapter::quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// Reachability is checked on the calling thread, so an unreachable system costs no trip to the
// main queue.
void AppleScriptMailAdapter::run(const std::string& script, const Parse& parse) {
    if (!runner_->reachable()) {
        throw MailAccessError::unreachable();
    }
    // The task may capture `script` and `parse` by reference because `done.get()` keeps this frame
    // alive until the task has finished. The shared pointer makes the posted lambda copyable,
    // which a `packaged_task` is not.
    auto task =
        std::make_shared<std::packaged_task<void()>>([this, &script, &parse] { runOnMain(script, parse); });
    std::future<void> done = task->get_future();
    mainQueue_.post([task] { (*task)(); });
    // Waits for the task and rethrows here whatever it threw, whether a script failure or an error
    // raised by `parse`.
    done.get();
}

// `parse` is called at most once, and only for a reply, so callbacks can append to the caller's
// containers without clearing them. An exception from `parse` leaves directly and causes no retry.
// The caller is blocked meanwhile, so its locals need no lock.
void AppleScriptMailAdapter::runOnMain(const std::string& script, const Parse& parse) {
    if (!application_->isRunning()) {
        application_->launchHidden();
    }
    const ScriptOutcome first = runner_->run(script);
    if (first.kind == ScriptOutcome::Kind::reply) {
        parse(first.reply);
        return;
    }
    const ScriptFailure failure = failureOf(first);
    if (failure.number == automationDeniedNumber) {
        throw MailAccessError::automationDenied();
    }
    // Mail can quit between the `isRunning` check and the script. Only an error number that says
    // so earns a second attempt; any other failure would be reported with its message at once.
    if (!MailScriptRecovery::meansMailIsNotRunning(failure.number)) {
        throw MailAccessError::scriptFailed(failure.message);
    }
    application_->launchHidden();
    const ScriptOutcome second = runner_->run(script);
    if (second.kind == ScriptOutcome::Kind::reply) {
        parse(second.reply);
        return;
    }
    // The second outcome is final. Permission is checked again because the first attempt may have
    // failed before macOS got to that question; a repeated not-running error ends as
    // `scriptFailed`.
    const ScriptFailure retryFailure = failureOf(second);
    if (retryFailure.number == automationDeniedNumber) {
        throw MailAccessError::automationDenied();
    }
    throw MailAccessError::scriptFailed(retryFailure.message);
}

std::vector<MailboxSummary> AppleScriptMailAdapter::mailboxes() {
    std::vector<MailboxSummary> boxes;
    run(mailboxListScript(), [&](const ScriptDescriptor& reply) {
        // Keys are account and name joined by a separator character, so account "ab" with mailbox
        // "c" stays distinct from account "a" with mailbox "bc". Nested mailboxes that repeat a
        // name within one account collapse into the first, as later operations address a mailbox
        // by just these two values.
        std::unordered_set<std::string> seen;
        for (std::int64_t n = 1; n <= reply.numberOfItems(); ++n) {
            const ScriptDescriptor* entry = reply.itemAt(n);
            const std::string name = textOf(entry->itemAt(2));
            if (name.empty()) {
                continue;
            }
            const std::string account = textOf(entry->itemAt(1));
            if (!seen.insert(account + '\x1F' + name).second) {
                continue;
            }
            // The script's "" for a mailbox outside the accounts becomes an absent account here.
            boxes.push_back(
                MailboxSummary{account.empty() ? std::nullopt : std::optional<std::string>(account), name,
                               countOf(entry->itemAt(3)), countOf(entry->itemAt(4))});
        }
    });
    return boxes;
}

std::vector<MailHeader> AppleScriptMailAdapter::headers(const std::string& mailbox,
                                                        const MailAccountScope& account) {
    // Asks for one property of every message at a time, which gives five parallel lists: ids,
    // subjects, senders, dates and read flags. Position n in each describes the same message.
    const std::string script = mailboxScript(mailbox, account,
                                             {"    return {message id of every message of targetBox, subject "
                                              "of every message of targetBox, sender of "
                                              "every message of targetBox, date received of every message of "
                                              "targetBox, read status of every message of "
                                              "targetBox}",
                                              "end tell"});
    std::vector<MailHeader> headers;
    run(script, [&](const ScriptDescriptor& reply) {
        rejectMissingMailbox(reply, mailbox);
        const auto lists = requiredLists(reply, 5);
        const ScriptDescriptor& ids = *lists[0];
        for (std::int64_t n = 1; n <= ids.numberOfItems(); ++n) {
            // The id list drives the loop, and a message without an id is dropped because nothing
            // could ask for it later. The other lists are still read at the same n, so a skipped
            // id does not shift them.
            std::string id = textOf(ids.itemAt(n));
            if (id.empty()) {
                continue;
            }
            // The sender is `lists[2]` and the subject `lists[1]`: the record takes them in the
            // opposite order to the script.
            headers.push_back(MailHeader{std::move(id), account.recordedAccount(), mailbox,
                                         textOf(lists[2]->itemAt(n)), textOf(lists[1]->itemAt(n)),
                                         dateOf(lists[3]->itemAt(n)), flagOf(lists[4]->itemAt(n))});
        }
    });
    return headers;
}

std::unordered_map<std::string, std::string> AppleScriptMailAdapter::bodies(const std::string& mailbox,
                                                                            const MailAccountScope& account) {
    const std::string script = mailboxScript(
        mailbox, account,
        {"    return {message id of every message of targetBox, content of every message of targetBox}",
         "end tell"});
    std::unordered_map<std::string, std::string> bodies;
    run(script, [&](const ScriptDescriptor& reply) {
        rejectMissingMailbox(reply, mailbox);
        const auto lists = requiredLists(reply, 2);
        for (std::int64_t n = 1; n <= lists[0]->numberOfItems(); ++n) {
            std::string id = textOf(lists[0]->itemAt(n));
            if (id.empty()) {
                continue;
            }
            // `try_emplace` leaves an existing entry alone: ids {A, B, A} with bodies {x, y, z}
            // give A to x and B to y.
            bodies.try_emplace(std::move(id), textOf(lists[1]->itemAt(n)));
        }
    });
    return bodies;
}

MailMessage AppleScriptMailAdapter::message(const std::string& id, const std::string& mailbox,
                                            const MailAccountScope& account) {
    // Looks for the id's position first and then reads the properties of that single message, so
    // no other body is fetched. Positions start at 1, which leaves 0 free to mean not found.
    const std::string script =
        mailboxScript(mailbox, account,
                      {
                          "    set idList to message id of every message of targetBox",
                          "    set foundAt to 0",
                          "    repeat with i from 1 to count of idList",
                          "        if (item i of idList) is " + quoted(id) + " then",
                          "            set foundAt to i",
                          "            exit repeat",
                          "        end if",
                          "    end repeat",
                          "    if foundAt is 0 then return \"quorvel-no-message\"",
                          "    set theMessage to message foundAt of targetBox",
                          "    return {sender of theMessage, subject of theMessage, content of "
                          "theMessage, date received of theMessage, read status of "
                          "theMessage, address of every to recipient of theMessage}",
                          "end tell",
                      });
    MailMessage message;
    run(script, [&](const ScriptDescriptor& reply) {
        rejectMissingMailbox(reply, mailbox);
        // This marker is tested after the mailbox one and before the list check, as both are text
        // replies.
        if (reply.stringValue && *reply.stringValue == "quorvel-no-message") {
            throw MailAccessError::noSuchMessage(id);
        }
        const auto lists = requiredLists(reply, 6);
        // The sixth item is itself a list, one address for each "to" recipient; entries without
        // text are left out.
        std::vector<std::string> recipients;
        for (std::int64_t n = 1; n <= lists[5]->numberOfItems(); ++n) {
            std::string address = textOf(lists[5]->itemAt(n));
            if (!address.empty()) {
                recipients.push_back(std::move(address));
            }
        }
        message = MailMessage{id,
                              account.recordedAccount(),
                              mailbox,
                              textOf(lists[0]),
                              std::move(recipients),
                              textOf(lists[1]),
                              textOf(lists[2]),
                              dateOf(lists[3]),
                              flagOf(lists[4])};
    });
    return message;
}

std::optional<std::string> AppleScriptMailAdapter::unreachable() const {
    if (runner_->reachable()) {
        return std::nullopt;
    }
    // Gives the same words that `run` would throw, copied into the result before the temporary
    // error goes away.
    return MailAccessError::unreachable().what();
}

} // namespace quorvel
