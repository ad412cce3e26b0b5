#pragma once

#include "QuorvelCore/Support/CaseError.h"

#include <string>

namespace quorvel {

enum class MessagesAccessCase {
    bookmarkUnusable,
    databaseUnreadable,
    noSuchConversation,
    queryFailed,
    noDatabaseChosen
};

/// The error of the messages side; `what()` is the sentence the assistant reads.
/// `detail()`: the reason, path, conversation id or message the case holds; empty for `noDatabaseChosen`.
class MessagesAccessError : public CaseError<MessagesAccessCase> {
public:
    /// How the user hands the database over again; ends the sentences that need it.
    static const std::string repickInstruction;

    static MessagesAccessError bookmarkUnusable(const std::string& reason);
    static MessagesAccessError databaseUnreadable(const std::string& path);
    static MessagesAccessError noSuchConversation(const std::string& id);
    static MessagesAccessError queryFailed(const std::string& message);
    static MessagesAccessError noDatabaseChosen();

    bool operator==(const MessagesAccessError& other) const { return sameCase(other); }

private:
    MessagesAccessError(Case kind, std::string value, std::string message)
        : CaseError(kind, std::move(value), std::move(message)) {}
};

} // namespace quorvel
