#pragma once

#include "QuorvelCore/Mail/MailAccountScope.h"
#include "QuorvelCore/Mail/MailHeader.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

/// A source of mail. Mailboxes are named by their name and the account scope to look for them in. Adapters
/// throw `MailAccessError` (`noSuchMailbox` for a mailbox they do not find, `noSuchMessage` for an id they do
/// not find; the scripted adapter also `scriptFailed` and `automationDenied`). Every operation may be called
/// from several threads at once.
class MailAdapter {
public:
    virtual ~MailAdapter() = default;
    /// Why this system gives no way to reach the app, in the words its tools answer with; nothing when it may
    /// be reached. Quick, and safe to call from any thread.
    virtual std::optional<std::string> unreachable() const { return std::nullopt; }

    /// Every mailbox, nested ones included.
    virtual std::vector<MailboxSummary> mailboxes() = 0;
    /// The header of every message of the mailbox; headers carry the mailbox name and the scope's account as
    /// asked (`MailAccountScope::recordedAccount`).
    virtual std::vector<MailHeader> headers(const std::string& mailbox, const MailAccountScope& account) = 0;
    /// Message id to body text, for the messages of the mailbox (the first body of a repeated id).
    virtual std::unordered_map<std::string, std::string> bodies(const std::string& mailbox,
                                                                const MailAccountScope& account) = 0;
    /// The message with that id in the mailbox.
    virtual MailMessage message(const std::string& id, const std::string& mailbox,
                                const MailAccountScope& account) = 0;
};

} // namespace quorvel
