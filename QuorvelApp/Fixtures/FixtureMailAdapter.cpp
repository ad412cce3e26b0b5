/*
 * Sorts a flat list of mail messages into mailboxes once, at construction, and answers requests
 * from them. The constructor groups messages by account and mailbox name, then orders the groups;
 * `located` depends on that order because it returns the first mailbox that fits. Headers, bodies
 * and single messages all go through `located`, so they agree on which mailbox a name and scope
 * mean.
 */
#include "QuorvelApp/Fixtures/FixtureMailAdapter.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"
#include "QuorvelApp/Fixtures/FixtureText.h"
#include "QuorvelCore/Mail/MailAccessError.h"
#include "QuorvelCore/Support/AnswerMeter.h"

#include <algorithm>

namespace quorvel {

namespace {

// Two absent accounts are the same owner, and an absent one differs from any named one. Presence
// is compared first, so `*b` is read only when both hold a value.
bool sameOwner(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a.has_value() == b.has_value() && (!a || FixtureText::same(*a, *b));
}

} // namespace

FixtureMailAdapter::FixtureMailAdapter(const std::filesystem::path& fixtureDirectory) {
    std::vector<std::optional<std::string>> accounts;
    std::vector<Mailbox> found;
    // The loaded vector lives until the loop ends and belongs to nothing else, so its messages can
    // be moved out.
    for (MailMessage& message :
         loadFixture<std::vector<MailMessage>>(fixtureDirectory, "mail", "messages.json")) {
        if (std::none_of(accounts.begin(), accounts.end(),
                         [&](const auto& account) { return sameOwner(account, message.account); })) {
            accounts.push_back(message.account);
        }
        // Account and name together identify a mailbox: an "Inbox" in two accounts makes two
        // entries.
        auto box = std::find_if(found.begin(), found.end(), [&](const Mailbox& mailbox) {
            return sameOwner(mailbox.account, message.account) &&
                   FixtureText::same(mailbox.name, message.mailbox);
        });
        if (box == found.end()) {
            found.push_back(Mailbox{message.account, message.mailbox, {}});
            // The `push_back` invalidated `box`, so it is pointed at the new entry.
            box = std::prev(found.end());
        }
        // Moved last, because the account and mailbox name are still read above.
        box->messages.push_back(std::move(message));
    }
    // Named accounts first, in the order they appear, then the mailboxes of no account.
    std::stable_partition(accounts.begin(), accounts.end(),
                          [](const auto& account) { return account.has_value(); });
    // Messages in A/Inbox, none/Inbox, B/Inbox and A/Sent give the accounts A, B, none and the
    // mailboxes A/Inbox, A/Sent, B/Inbox, none/Inbox.
    for (const auto& account : accounts) {
        for (Mailbox& mailbox : found) {
            if (sameOwner(mailbox.account, account)) {
                mailboxes_.push_back(std::move(mailbox));
            }
        }
    }
}

const FixtureMailAdapter::Mailbox& FixtureMailAdapter::located(const std::string& name,
                                                               const MailAccountScope& scope) const {
    for (const Mailbox& mailbox : mailboxes_) {
        if (!FixtureText::same(mailbox.name, name)) {
            continue;
        }
        // Any account accepts the first mailbox of that name, which is a named account's if one
        // has it, since those are stored first.
        const bool reached = scope.kind == MailAccountScope::Kind::anyAccount ||
                             sameOwner(mailbox.account, scope.recordedAccount());
        if (reached) {
            return mailbox;
        }
    }
    throw MailAccessError::noSuchMailbox(name);
}

std::vector<MailboxSummary> FixtureMailAdapter::mailboxes() {
    std::vector<MailboxSummary> summaries;
    summaries.reserve(mailboxes_.size());
    for (const Mailbox& mailbox : mailboxes_) {
        const auto unread = std::count_if(mailbox.messages.begin(), mailbox.messages.end(),
                                          [](const MailMessage& message) { return !message.read; });
        summaries.push_back(MailboxSummary{mailbox.account, mailbox.name,
                                           static_cast<std::int64_t>(mailbox.messages.size()),
                                           static_cast<std::int64_t>(unread)});
    }
    return summaries;
}

std::vector<MailHeader> FixtureMailAdapter::headers(const std::string& mailbox,
                                                    const MailAccountScope& account) {
    std::vector<MailHeader> headers;
    for (const MailMessage& message : located(mailbox, account).messages) {
        // The account comes from the scope asked for, the mailbox name from the message itself.
        headers.push_back(MailHeader{message.id, account.recordedAccount(), message.mailbox, message.from,
                                     message.subject, message.date, message.read});
    }
    return headers;
}

std::unordered_map<std::string, std::string> FixtureMailAdapter::bodies(const std::string& mailbox,
                                                                        const MailAccountScope& account) {
    std::unordered_map<std::string, std::string> bodies;
    for (const MailMessage& message : located(mailbox, account).messages) {
        // Metered before the copy, so a body that makes the meter unwind is not added to the map.
        AnswerMeter::grows(message.body.size()); // may unwind: the answer parks or stops
        // `try_emplace` leaves an existing entry alone, which keeps the first body of a repeated
        // id.
        bodies.try_emplace(message.id, message.body);
    }
    return bodies;
}

MailMessage FixtureMailAdapter::message(const std::string& id, const std::string& mailbox,
                                        const MailAccountScope& account) {
    for (const MailMessage& message : located(mailbox, account).messages) {
        if (FixtureText::same(message.id, id)) {
            AnswerMeter::copies(message.body.size()); // may unwind: the answer parks or stops
            MailMessage found = message;
            // Only the copy is relabelled; the stored message keeps the account it was grouped by.
            found.account = account.recordedAccount();
            return found;
        }
    }
    throw MailAccessError::noSuchMessage(id);
}

} // namespace quorvel
