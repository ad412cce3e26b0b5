#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// The error of the messages side; `what()` is the sentence the assistant reads.
class MessagesAccessError : public Error {
public:
    enum class Case {
        bookmarkUnusable,
        databaseUnreadable,
        noSuchConversation,
        queryFailed,
        noDatabaseChosen
    };

    /// How the user hands the database over again; ends the sentences that need it.
    static const std::string repickInstruction;

    static MessagesAccessError bookmarkUnusable(const std::string& reason);
    static MessagesAccessError databaseUnreadable(const std::string& path);
    static MessagesAccessError noSuchConversation(const std::string& id);
    static MessagesAccessError queryFailed(const std::string& message);
    static MessagesAccessError noDatabaseChosen();

    Case kind() const { return kind_; }
    /// The reason, path, conversation id or message the case holds; empty for `noDatabaseChosen`.
    const std::string& value() const { return value_; }

    bool operator==(const MessagesAccessError& other) const {
        return kind_ == other.kind_ && value_ == other.value_;
    }

private:
    MessagesAccessError(Case kind, std::string value, std::string message)
        : Error(std::move(message))
        , kind_(kind)
        , value_(std::move(value)) {}

    Case kind_;
    std::string value_;
};

} // namespace quorvel
