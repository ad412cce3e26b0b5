#pragma once

#include "QuorvelApp/Messages/MessagesAdapter.h"
#include "QuorvelApp/Messages/MessagesDatabaseBookmark.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

class ReadOnlyDatabase;

/// Reads the Messages database the user handed over, strictly read-only: each call resolves the bookmark,
/// opens its own connection, runs its statements and closes the connection again, so calls may run at once.
/// Every failure is a `MessagesAccessError`.
class SQLiteMessagesAdapter final : public MessagesAdapter {
public:
    /// Whether the process may read the file at a path (POSIX `access` with R_OK by default).
    using ReadAccess = std::function<bool(const std::string& path)>;

    explicit SQLiteMessagesAdapter(std::shared_ptr<MessagesDatabaseBookmark> bookmark,
                                   ReadAccess canRead = {});

    MessagesConversationsResult conversations(std::int64_t limit) override;
    MessagesSearchResult search(const std::string& query, std::int64_t limit) override;
    MessagesReadResult messages(const std::string& conversationID, std::int64_t limit) override;

    /// The statements, as run.
    static const std::string participantsStatement;
    static const std::string conversationListStatement;
    static const std::string conversationCountStatement;
    static const std::string oneConversationStatement;
    static const std::string conversationMessagesStatement;
    static const std::string searchStatement;
    /// The SQL function the search statement filters with: (text, attributedBody, query) gives 1 when the
    /// text, or else the decoded attributed body, holds the query by the messages text match.
    static constexpr const char* matchFunctionName = "quorvel_message_matches";

private:
    template <typename Body> auto withDatabase(Body&& body);

    std::shared_ptr<MessagesDatabaseBookmark> bookmark_;
    ReadAccess canRead_;
};

} // namespace quorvel
