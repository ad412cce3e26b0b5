#pragma once

#include "QuorvelApp/Messages/MessagesConversationsResult.h"
#include "QuorvelApp/Messages/MessagesReadResult.h"
#include "QuorvelApp/Messages/MessagesSearchResult.h"

#include <cstdint>
#include <string>

namespace quorvel {

/// A source of Messages conversations. The service passes limits of 1 to 100. Failures are
/// `MessagesAccessError`. Every operation may be called from several threads at once.
class MessagesAdapter {
public:
    virtual ~MessagesAdapter() = default;

    /// At most `limit` conversations, most recently active first, and how many there are.
    virtual MessagesConversationsResult conversations(std::int64_t limit) = 0;
    /// At most `limit` messages whose text holds `query`, newest first, and how many match.
    virtual MessagesSearchResult search(const std::string& query, std::int64_t limit) = 0;
    /// The conversation with that id, its message count and its newest `limit` messages; `noSuchConversation`
    /// when there is none.
    virtual MessagesReadResult messages(const std::string& conversationID, std::int64_t limit) = 0;
};

} // namespace quorvel
