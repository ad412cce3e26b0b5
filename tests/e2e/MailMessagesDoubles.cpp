/*
 * Plays Mail for the adapter by recognising whole AppleScript texts. A script is known as one
 * locator's pieces joined to one operation's pieces, so its text is compared exactly and the names
 * and ids are read back from the quoted gaps. `run` logs the source, hands out a queued outcome if
 * there is one, and otherwise lets `answer` find the mailbox and build the reply as nested lists
 * of text. The mutex guards the log, the queue and the unrecognised list; the contents are const,
 * so answering needs no lock.
 */
#include "MailMessagesDoubles.h"

#include <optional>

namespace quorvel::e2e {
namespace {

using platform::ScriptDescriptor;
using platform::ScriptOutcome;

// The scripts as fixed texts around their text literals: a script's text is its pieces with one literal
// between each two.
using Pieces = std::vector<std::string>;

// The handler tests a mailbox's own name before going into its nested ones, and `find` below
// follows the same order. The text ends inside an open `tell` block, which the operation's closing
// `end tell` ends; a locator alone is therefore not a complete script.
const std::string finder = R"(on findMailbox(boxList, targetName)
    tell application "Mail"
        repeat with mb in boxList
            if (name of mb) is targetName then return contents of mb
            set nested to my findMailbox(mailboxes of mb, targetName)
            if nested is not missing value then return nested
        end repeat
    end tell
    return missing value
end findMailbox
tell application "Mail"
)";

// A mailbox that is not there is reported as an ordinary text reply, not as a script error.
// `answer` returns the same word when its lookup comes back empty, so the two must change
// together.
const std::string missingMailbox = R"(if targetBox is missing value then return "quorvel-no-mailbox"
)";

/// Locators: literals (mailbox) for no account, (account, mailbox) for a named one, (mailbox, mailbox) for
/// any account.
const Pieces noAccountLocator = {finder + "    set targetBox to my findMailbox(mailboxes, ",
                                 ")\n" + missingMailbox};

// The extra test on `targetBox` keeps the first hit when two accounts share a name, and lets the
// second be tried when the first has no such mailbox. `answer` repeats this with its null check.
const Pieces accountLocator = {finder + R"(    set targetBox to missing value
repeat with acct in accounts
    if (name of acct) is )",
                               R"( and targetBox is missing value then
        set targetBox to my findMailbox(mailboxes of acct, )",
                               R"()
    end if
end repeat
)" + missingMailbox};

// The mailbox name is written twice, once for the accounts and once for the mailboxes of no
// account, so one name yields two literals.
const Pieces anyAccountLocator = {finder + R"(    set targetBox to missing value
repeat with acct in accounts
    if targetBox is missing value then
        set targetBox to my findMailbox(mailboxes of acct, )",
                                  R"()
    end if
end repeat
if targetBox is missing value then
    set targetBox to my findMailbox(mailboxes, )",
                                  R"()
end if
)" + missingMailbox};

// The reply is five parallel lists rather than one record per message. Their order (id, subject,
// sender, date, read) is the order in which `answer` builds its columns.
const Pieces headersOperation = {
    R"(    return {message id of every message of targetBox, subject of every message of targetBox, sender of every message of targetBox, date received of every message of targetBox, read status of every message of targetBox}
end tell)"};

const Pieces bodiesOperation = {
    R"(    return {message id of every message of targetBox, content of every message of targetBox}
end tell)"};

/// Literal: the message id.
const Pieces messageOperation = {R"(    set idList to message id of every message of targetBox
    set foundAt to 0
    repeat with i from 1 to count of idList
        if (item i of idList) is )",
                                 R"( then
            set foundAt to i
            exit repeat
        end if
    end repeat
    if foundAt is 0 then return "quorvel-no-message"
    set theMessage to message foundAt of targetBox
    return {sender of theMessage, subject of theMessage, content of theMessage, date received of theMessage, read status of theMessage, address of every to recipient of theMessage}
end tell)"};

// The last piece of `first` and the first of `second` become one piece, because no literal stands
// at the seam. Three account pieces and two message pieces give 3 + 2 - 1 = 4 pieces, hence three
// literals: account, mailbox, id. Both lists must be non-empty.
Pieces joined(const Pieces& first, const Pieces& second) {
    Pieces all(first.begin(), first.end() - 1);
    all.push_back(first.back() + second.front());
    all.insert(all.end(), second.begin() + 1, second.end());
    return all;
}

/// The text literal at `at`: its value and the position after its closing quote. Only the two escapes a
/// well-quoted value needs (\\ and \") are accepted.
std::optional<std::pair<std::string, std::size_t>> literalAt(std::string_view source, std::size_t at) {
    if (at >= source.size() || source[at] != '"') {
        return std::nullopt;
    }
    std::string value;
    for (std::size_t k = at + 1; k < source.size(); ++k) {
        const char c = source[k];
        // An escaped quote does not get here, since the branch below steps over it. For the source
        // "a\"b" with its quotes, six characters after unescaping one, the value is a"b and the
        // position returned is 6, just past the closing quote.
        if (c == '"') {
            return std::make_pair(std::move(value), k + 1);
        }
        if (c == '\\') {
            // The length is tested first, so a backslash at the very end is rejected without
            // reading past the text.
            if (k + 1 >= source.size() || (source[k + 1] != '\\' && source[k + 1] != '"')) {
                return std::nullopt;
            }
            // Advancing `k` here consumes the escaped character, so the loop does not take it for
            // a closing quote or a new escape.
            value.push_back(source[++k]);
            continue;
        }
        value.push_back(c);
    }
    // The text ran out before a closing quote.
    return std::nullopt;
}

/// The literals of `source` when it is exactly `pieces` with a literal between each two.
std::optional<std::vector<std::string>> match(std::string_view source, const Pieces& pieces) {
    std::vector<std::string> values;
    std::size_t at = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        // `at` stays within the source, as it moves only over matched text, so `substr` cannot
        // throw. A remainder shorter than the piece simply compares unequal.
        if (source.substr(at, pieces[k].size()) != pieces[k]) {
            return std::nullopt;
        }
        at += pieces[k].size();
        if (k + 1 < pieces.size()) {
            auto literal = literalAt(source, at);
            if (!literal) {
                return std::nullopt;
            }
            values.push_back(std::move(literal->first));
            at = literal->second;
        }
    }
    // Text left over after the last piece makes it a different script, even if everything before
    // it matched.
    if (at != source.size()) {
        return std::nullopt;
    }
    return values;
}

ScriptDescriptor text(std::string value) {
    return ScriptDescriptor::text(std::move(value));
}

ScriptDescriptor flag(bool value) {
    return text(value ? "true" : "false");
}

// One item per message in mailbox order, so the same index in two columns of a mailbox means the
// same message. An empty mailbox gives an empty list, not a missing one.
template <typename Field> ScriptDescriptor column(const ScriptedMailbox& box, Field field) {
    std::vector<ScriptDescriptor> items;
    for (const ScriptedMailMessage& message : box.messages) {
        items.push_back(field(message));
    }
    return ScriptDescriptor::list(std::move(items));
}

/// `findMailbox`: the first mailbox of that name, each mailbox before the ones inside it.
const ScriptedMailbox* find(const std::vector<ScriptedMailbox>& boxes, const std::string& name) {
    for (const ScriptedMailbox& box : boxes) {
        if (box.name == name) {
            return &box;
        }
        // The nested mailboxes are searched before the next sibling, so a nested match wins over a
        // later one at this level. The pointer refers into the caller's vector.
        if (const ScriptedMailbox* nested = find(box.mailboxes, name)) {
            return nested;
        }
    }
    return nullptr;
}

// Appends one entry per mailbox, a parent before its nested ones, in a single flat list as the
// script's `walkMailboxes` does. The four fields are account, name, message count and unread
// count, with the numbers as decimal text.
void walk(const std::vector<ScriptedMailbox>& boxes, const std::string& account,
          std::vector<ScriptDescriptor>& out) {
    for (const ScriptedMailbox& box : boxes) {
        std::int64_t unread = 0;
        for (const ScriptedMailMessage& message : box.messages) {
            unread += message.read ? 0 : 1;
        }
        out.push_back(
            ScriptDescriptor::list({text(account), text(box.name), text(std::to_string(box.messages.size())),
                                    text(std::to_string(unread))}));
        walk(box.mailboxes, account, out);
    }
}

enum class Operation { headers, bodies, message };

} // namespace

ScriptedMail::ScriptedMail(ScriptedMailContents contents)
    : contents_(std::move(contents)) {}

// The script carries no names, so it has no literals and is compared as a whole. It asks for the
// mailboxes of no account first, with an empty account name, and `answer` walks the contents in
// that order.
const std::string& ScriptedMail::mailboxListScript() {
    static const std::string script = R"(on walkMailboxes(boxList, acctName)
    set collected to {}
    tell application "Mail"
        repeat with mb in boxList
            set end of collected to {acctName, name of mb, count of messages of mb, unread count of mb}
            set collected to collected & (my walkMailboxes(mailboxes of mb, acctName))
        end repeat
    end tell
    return collected
end walkMailboxes
tell application "Mail"
    set boxes to my walkMailboxes(mailboxes, "")
    repeat with acct in accounts
        set boxes to boxes & (my walkMailboxes(mailboxes of acct, name of acct))
    end repeat
end tell
return boxes)";
    return script;
}

// Outcomes are added behind those still waiting, so leftovers from an earlier call are served
// first.
void ScriptedMail::interpose(std::vector<ScriptOutcome> outcomes) {
    std::lock_guard lock(mutex_);
    interposed_.insert(interposed_.end(), outcomes.begin(), outcomes.end());
}

std::vector<std::string> ScriptedMail::sources() const {
    std::lock_guard lock(mutex_);
    return sources_;
}

std::vector<std::string> ScriptedMail::unrecognized() const {
    std::lock_guard lock(mutex_);
    return unrecognized_;
}

ScriptOutcome ScriptedMail::run(const std::string& source) {
    {
        std::lock_guard lock(mutex_);
        // Logged before the queue is looked at, so scripts that get an interposed outcome also
        // show up in `sources()`.
        sources_.push_back(source);
        // An interposed outcome skips recognition, so a queued compile failure is not counted as
        // an unrecognised script.
        if (!interposed_.empty()) {
            ScriptOutcome next = std::move(interposed_.front());
            interposed_.pop_front();
            return next;
        }
    }
    ScriptOutcome outcome = answer(source);
    // `answer` gives a compile failure only when no script matched, which makes it the mark of an
    // unknown text. The lock is taken anew because it was released while answering.
    if (outcome.kind == ScriptOutcome::Kind::compileFailure) {
        std::lock_guard lock(mutex_);
        unrecognized_.push_back(source);
    }
    return outcome;
}

ScriptOutcome ScriptedMail::answer(const std::string& source) const {
    if (source == mailboxListScript()) {
        std::vector<ScriptDescriptor> entries;
        walk(contents_.localMailboxes, "", entries);
        for (const ScriptedMailAccount& account : contents_.accounts) {
            walk(account.mailboxes, account.name, entries);
        }
        return ScriptOutcome::replied(ScriptDescriptor::list(std::move(entries)));
    }

    enum class Scope { none, account, any };
    // Three locators and three operations make nine scripts. The locators differ before their
    // first literal, so a source can match at most one of them and the order of trying does not
    // matter.
    const std::pair<Scope, const Pieces*> locators[] = {{Scope::none, &noAccountLocator},
                                                        {Scope::account, &accountLocator},
                                                        {Scope::any, &anyAccountLocator}};
    const std::pair<Operation, const Pieces*> operations[] = {{Operation::headers, &headersOperation},
                                                              {Operation::bodies, &bodiesOperation},
                                                              {Operation::message, &messageOperation}};
    for (const auto& [scope, locator] : locators) {
        for (const auto& [operation, lines] : operations) {
            const auto literals = match(source, joined(*locator, *lines));
            if (!literals) {
                continue;
            }
            // Where the locator looks, as Mail runs it.
            const ScriptedMailbox* box = nullptr;
            // Index of the first literal that belongs to the operation rather than the locator.
            // With no account the literals are mailbox, id and it becomes 1; with an account they
            // are account, mailbox, id and it becomes 2.
            std::size_t next = 0;
            switch (scope) {
            case Scope::none:
                box = find(contents_.localMailboxes, (*literals)[0]);
                next = 1;
                break;
            case Scope::account:
                for (const ScriptedMailAccount& account : contents_.accounts) {
                    if (account.name == (*literals)[0] && box == nullptr) {
                        box = find(account.mailboxes, (*literals)[1]);
                    }
                }
                next = 2;
                break;
            case Scope::any:
                // Both literals come from one mailbox name. If they differ, this moves on to the
                // next operation, and the script ends up unrecognised.
                if ((*literals)[0] != (*literals)[1]) {
                    continue;
                }
                for (const ScriptedMailAccount& account : contents_.accounts) {
                    if (box == nullptr) {
                        box = find(account.mailboxes, (*literals)[0]);
                    }
                }
                // Mailboxes of no account are a fallback here, consulted after the accounts have
                // been searched without a hit.
                if (box == nullptr) {
                    box = find(contents_.localMailboxes, (*literals)[0]);
                }
                next = 2;
                break;
            }
            if (box == nullptr) {
                return ScriptOutcome::replied(text("quorvel-no-mailbox"));
            }
            switch (operation) {
            case Operation::headers:
                return ScriptOutcome::replied(ScriptDescriptor::list({
                    column(*box, [](const ScriptedMailMessage& m) { return text(m.id); }),
                    column(*box, [](const ScriptedMailMessage& m) { return text(m.subject); }),
                    column(*box, [](const ScriptedMailMessage& m) { return text(m.sender); }),
                    column(*box, [](const ScriptedMailMessage& m) { return text(m.dateReceived); }),
                    column(*box, [](const ScriptedMailMessage& m) { return flag(m.read); }),
                }));
            case Operation::bodies:
                return ScriptOutcome::replied(ScriptDescriptor::list({
                    column(*box, [](const ScriptedMailMessage& m) { return text(m.id); }),
                    column(*box, [](const ScriptedMailMessage& m) { return text(m.content); }),
                }));
            case Operation::message:
                for (const ScriptedMailMessage& m : box->messages) {
                    // The first message with the id wins if a mailbox holds it twice. Running
                    // through the loop without a hit is a normal reply with a marker text, not a
                    // script failure.
                    if (m.id != (*literals)[next]) {
                        continue;
                    }
                    std::vector<ScriptDescriptor> to;
                    for (const std::string& address : m.to) {
                        to.push_back(text(address));
                    }
                    return ScriptOutcome::replied(ScriptDescriptor::list(
                        {text(m.sender), text(m.subject), text(m.content), text(m.dateReceived), flag(m.read),
                         ScriptDescriptor::list(std::move(to))}));
                }
                return ScriptOutcome::replied(text("quorvel-no-message"));
            }
        }
    }
    // Not one of the adapter's scripts: as if it had not compiled.
    return ScriptOutcome::compileFailure();
}

} // namespace quorvel::e2e
