#pragma once

#include "QuorvelCore/Mail/MailHeader.h"

#include <optional>
#include <string>

namespace quorvel {

/// Where a mail adapter looks for a mailbox by name: in every account and then among the mailboxes of no
/// account, in one named account, or only among the mailboxes of no account ("On My Mac"). The last lets a
/// mailbox of no account be addressed without being shadowed by an account's mailbox of the same name.
struct MailAccountScope {
    enum class Kind { anyAccount, account, noAccount };

    Kind kind = Kind::anyAccount;
    /// The account's name; empty unless `kind` is `account`.
    std::string name;

    static MailAccountScope any() { return {}; }
    static MailAccountScope account(std::string name) { return {Kind::account, std::move(name)}; }
    static MailAccountScope none() { return {Kind::noAccount, {}}; }
    /// The scope of a call's optional account argument: that account when given, any account when absent.
    static MailAccountScope fromArgument(const std::optional<std::string>& account) {
        return account ? MailAccountScope::account(*account) : any();
    }
    /// The scope that holds exactly this mailbox: its account, or no account.
    static MailAccountScope of(const MailboxSummary& mailbox) { return fromOwner(mailbox.account); }
    /// The scope of a mailbox owner as mailbox lists give it: an account, or none when absent.
    static MailAccountScope fromOwner(const std::optional<std::string>& owner) {
        return owner ? MailAccountScope::account(*owner) : none();
    }

    /// The account that records found in this scope carry: the name of a named account, absent otherwise.
    std::optional<std::string> recordedAccount() const {
        return kind == Kind::account ? std::optional<std::string>(name) : std::nullopt;
    }

    bool operator==(const MailAccountScope&) const = default;
};

} // namespace quorvel
