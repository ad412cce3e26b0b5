#pragma once

#include "QuorvelApp/Mail/MailAdapter.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorvel {

/// The mail adapter of fake runs: the messages of "mail/messages.json", grouped by their `mailbox` into
/// mailboxes of no account, fixed at construction. Account arguments are not used; headers and messages keep
/// the account their file record names.
class FixtureMailAdapter final : public MailAdapter {
public:
    /// Reads the mail file under `fixtureDirectory`; throws `FixtureError`.
    explicit FixtureMailAdapter(const std::filesystem::path& fixtureDirectory);

    /// One summary per mailbox, without an account, in ascending order of the names' scalar values.
    std::vector<MailboxSummary> mailboxes() override;
    /// The mailbox's messages in file order; `noSuchMailbox` for a name no message carries.
    std::vector<MailHeader> headers(const std::string& mailbox, const MailAccountScope& account) override;
    /// Id to body of the mailbox's messages, the first in file order winning for a repeated id.
    std::unordered_map<std::string, std::string> bodies(const std::string& mailbox,
                                                        const MailAccountScope& account) override;
    /// The mailbox's first message with that id; `noSuchMailbox` or `noSuchMessage`.
    MailMessage message(const std::string& id, const std::string& mailbox,
                        const MailAccountScope& account) override;

private:
    struct Mailbox {
        std::string name;
        std::vector<MailMessage> messages;
    };

    const Mailbox& mailboxNamed(const std::string& name) const;

    /// In order of first appearance in the file.
    std::vector<Mailbox> byMailbox_;
    /// The composed form of each mailbox name to its place in `byMailbox_`.
    std::map<std::string, std::size_t> index_;
};

} // namespace quorvel
