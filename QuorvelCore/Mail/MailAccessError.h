#pragma once

#include "QuorvelCore/Support/CaseError.h"

#include <string>

namespace quorvel {

enum class MailAccessCase { noSuchMailbox, noSuchMessage, scriptFailed, automationDenied };

/// The error of the mail adapters and the mail service; `what()` is the sentence the assistant reads.
/// `detail()`: the mailbox name, message id or script message the case holds; empty for `automationDenied`.
class MailAccessError : public CaseError<MailAccessCase> {
public:
    static MailAccessError noSuchMailbox(const std::string& name);
    static MailAccessError noSuchMessage(const std::string& id);
    static MailAccessError scriptFailed(const std::string& message);
    static MailAccessError automationDenied();

    bool operator==(const MailAccessError& other) const { return sameCase(other); }

private:
    MailAccessError(Case kind, std::string value, std::string message)
        : CaseError(kind, std::move(value), std::move(message)) {}
};

} // namespace quorvel
