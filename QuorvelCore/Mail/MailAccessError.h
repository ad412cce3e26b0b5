#pragma once

#include "QuorvelCore/Mail/MailHeader.h"
#include "QuorvelCore/Support/CaseError.h"

#include <optional>

#include <string>

namespace quorvel {

enum class MailAccessCase {
    noSuchMailbox,
    noSuchAccount,
    noSuchMailboxInAccount,
    noSuchMessage,
    messageElsewhere,
    scriptFailed,
    automationDenied,
    unreachable
};

/// The error of the mail adapters and the mail service; `what()` is the sentence the assistant reads.
/// `detail()`: the mailbox name, account name, message id or script message the case holds; empty for
/// `automationDenied` and `unreachable`.
class MailAccessError : public CaseError<MailAccessCase> {
public:
    static MailAccessError noSuchMailbox(const std::string& name);
    /// No mailbox belongs to the account `account`.
    static MailAccessError noSuchAccount(const std::string& account);
    /// The account `account` has mailboxes, but none named `name`; `detail()` is the mailbox's name.
    static MailAccessError noSuchMailboxInAccount(const std::string& name, const std::string& account);
    static MailAccessError noSuchMessage(const std::string& id);
    /// The mailbox `mailbox` (of `account`, when named), or with no mailbox the account `account`, has no
    /// message `id`, which `holder` has; `detail()` is the id.
    static MailAccessError messageElsewhere(const std::string& id, const std::optional<std::string>& mailbox,
                                            const std::optional<std::string>& account,
                                            const MailboxSummary& holder);
    static MailAccessError scriptFailed(const std::string& message);
    static MailAccessError automationDenied();
    /// This system has no Mail application Quorvel can reach.
    static MailAccessError unreachable();

    /// The account of `noSuchMailboxInAccount`; empty otherwise.
    const std::string& account() const { return account_; }

    bool operator==(const MailAccessError& other) const {
        return sameCase(other) && account_ == other.account_;
    }

private:
    MailAccessError(Case kind, std::string value, std::string message)
        : CaseError(kind, std::move(value), std::move(message)) {}

    std::string account_;
};

} // namespace quorvel
