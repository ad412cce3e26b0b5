#pragma once

#include "QuorvelApp/Mail/MailAdapter.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The mail adapter of fake runs: the messages of "mail/messages.json", grouped into mailboxes by their
/// `account` and `mailbox`, fixed at construction. Like the scripted adapter it keeps each mailbox's account:
/// a named account reaches that account's mailbox only, no account the mailbox of no account, and any account
/// the first account's mailbox of that name (accounts in order of first appearance in the file), else the one
/// of no account. Headers and messages carry the account as asked.
class FixtureMailAdapter final : public MailAdapter {
public:
    /// Reads the mail file under `fixtureDirectory`; throws `FixtureError`.
    explicit FixtureMailAdapter(const std::filesystem::path& fixtureDirectory);

    /// One summary per mailbox of each account, with its account, in the order a lookup in any account
    /// meets them (as Mail lists them): accounts in order of first appearance, then the mailboxes of no
    /// account.
    std::vector<MailboxSummary> mailboxes() override;
    /// The mailbox's messages in file order; `noSuchMailbox` when the scope has no mailbox of that name.
    std::vector<MailHeader> headers(const std::string& mailbox, const MailAccountScope& account) override;
    /// Id to body of the mailbox's messages, the first in file order winning for a repeated id.
    std::unordered_map<std::string, std::string> bodies(const std::string& mailbox,
                                                        const MailAccountScope& account) override;
    /// The mailbox's first message with that id; `noSuchMailbox` or `noSuchMessage`.
    MailMessage message(const std::string& id, const std::string& mailbox,
                        const MailAccountScope& account) override;

private:
    struct Mailbox {
        std::optional<std::string> account;
        std::string name;
        std::vector<MailMessage> messages;
    };

    /// The mailbox the scope reaches by that name; `noSuchMailbox` when there is none.
    const Mailbox& located(const std::string& name, const MailAccountScope& scope) const;

    /// Accounts in order of first appearance in the file, each account's mailboxes likewise; mailboxes of no
    /// account last.
    std::vector<Mailbox> mailboxes_;
};

} // namespace quorvel
