/*
 * Words mail failures as sentences that say what went wrong and, for unknown names and ids, which
 * tools list the valid ones. Each factory also stores the bare value in question as the detail,
 * except in the cases that hold none, so errors can be compared without parsing their text.
 */
#include "QuorvelCore/Mail/MailAccessError.h"

#include "QuorvelCore/Support/SystemReach.h"

namespace quorvel {

MailAccessError MailAccessError::noSuchMailbox(const std::string& name) {
    return {Case::noSuchMailbox, name,
            "There is no mailbox named \"" + name + "\". Mailbox names come from mail_mailboxes."};
}

MailAccessError MailAccessError::noSuchAccount(const std::string& account) {
    return {Case::noSuchAccount, account,
            "There is no mail account named \"" + account + "\". Account names come from mail_mailboxes."};
}

MailAccessError MailAccessError::noSuchMailboxInAccount(const std::string& name, const std::string& account) {
    MailAccessError error(Case::noSuchMailboxInAccount, name,
                          "The mail account \"" + account + "\" has no mailbox named \"" + name +
                              "\". Mailbox names come from mail_mailboxes.");
    // Set afterwards because the constructor takes only one value besides the sentence; equality
    // compares it, so the same missing mailbox in two accounts gives two different errors.
    error.account_ = account;
    return error;
}

MailAccessError MailAccessError::noSuchMessage(const std::string& id) {
    return {Case::noSuchMessage, id,
            "No message has the id \"" + id + "\". Ids come from mail_list and mail_search results."};
}

MailAccessError MailAccessError::messageElsewhere(const std::string& id,
                                                  const std::optional<std::string>& mailbox,
                                                  const std::optional<std::string>& account,
                                                  const MailboxSummary& holder) {
    // Words both the place asked for and the place found: a mailbox alone, an account alone, or
    // both, as in: the mailbox "Inbox" of the account "Work".
    const auto place = [](const std::optional<std::string>& box, const std::optional<std::string>& owner) {
        std::string text = box ? "the mailbox \"" + *box + "\"" : std::string();
        if (owner) {
            text += (box ? " of " : "") + std::string("the account \"") + *owner + "\"";
        }
        return text;
    };
    std::string asked = place(mailbox, account);
    // Either form begins with "the", which opens the sentence here. A mailbox or an account must
    // be given: with neither, `asked` is empty and has no first character to replace.
    asked.front() = 'T';
    return {Case::messageElsewhere, id,
            asked + " has no message with the id \"" + id + "\"; it is in " +
                place(holder.name, holder.account) + "."};
}

MailAccessError MailAccessError::scriptFailed(const std::string& message) {
    return {Case::scriptFailed, message, "Mail could not be reached: " + message};
}

MailAccessError MailAccessError::automationDenied() {
    return {Case::automationDenied,
            {},
            "Quorvel is not allowed to control Mail. " + SystemReach::askAgain("Mail") + " Then try again."};
}

MailAccessError MailAccessError::unreachable() {
    return {Case::unreachable, {}, SystemReach::cannotReach("Mail")};
}

} // namespace quorvel
