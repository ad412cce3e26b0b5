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
    /// How the user of the windowed application hands the database over again; ends the sentences that need
    /// it, unless they are given the hand-over of another run.
    static const std::string repickInstruction;
    /// How the user of a headless run hands the database over: in `defaultsFile`, the user-defaults file that
    /// run reads.
    static std::string headlessHandOver(const std::string& defaultsFile);

    static MessagesAccessError bookmarkUnusable(const std::string& reason,
                                                const std::string& handOver = repickInstruction);
    static MessagesAccessError databaseUnreadable(const std::string& path,
                                                  const std::string& handOver = repickInstruction);
    static MessagesAccessError noSuchConversation(const std::string& id);
    static MessagesAccessError queryFailed(const std::string& message);
    static MessagesAccessError noDatabaseChosen(const std::string& handOver = repickInstruction);

    bool operator==(const MessagesAccessError& other) const { return sameCase(other); }

private:
    MessagesAccessError(Case kind, std::string value, std::string message)
        : CaseError(kind, std::move(value), std::move(message)) {}
};

} // namespace quorvel
