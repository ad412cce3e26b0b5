#include "QuorvelCore/Mail/MailAccessError.h"

namespace quorvel {

MailAccessError MailAccessError::noSuchMailbox(const std::string& name) {
    return {Case::noSuchMailbox, name,
            "There is no mailbox named \"" + name + "\". Mailbox names come from mail_mailboxes."};
}

MailAccessError MailAccessError::noSuchMessage(const std::string& id) {
    return {Case::noSuchMessage, id,
            "No message has the id \"" + id + "\". Ids come from mail_list and mail_search results."};
}

MailAccessError MailAccessError::scriptFailed(const std::string& message) {
    return {Case::scriptFailed, message, "Mail could not be reached: " + message};
}

MailAccessError MailAccessError::automationDenied() {
    return {Case::automationDenied,
            {},
            "Quorvel is not allowed to control Mail. Open System Settings \u2192 Privacy & Security \u2192 "
            "Automation, "
            "find Quorvel, and allow Mail, then try again."};
}

} // namespace quorvel
