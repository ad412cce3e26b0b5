#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// The error of the mail adapters and the mail service; `what()` is the sentence the assistant reads.
class MailAccessError : public Error {
public:
    enum class Case { noSuchMailbox, noSuchMessage, scriptFailed, automationDenied };

    static MailAccessError noSuchMailbox(const std::string& name);
    static MailAccessError noSuchMessage(const std::string& id);
    static MailAccessError scriptFailed(const std::string& message);
    static MailAccessError automationDenied();

    Case kind() const { return kind_; }
    /// The mailbox name, message id or script message the case holds; empty for `automationDenied`.
    const std::string& value() const { return value_; }

    bool operator==(const MailAccessError& other) const {
        return kind_ == other.kind_ && value_ == other.value_;
    }

private:
    MailAccessError(Case kind, std::string value, std::string message)
        : Error(std::move(message))
        , kind_(kind)
        , value_(std::move(value)) {}

    Case kind_;
    std::string value_;
};

} // namespace quorvel
